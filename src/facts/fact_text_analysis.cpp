/*
 * Cuts text into segments, reads each one as subject, relation and object, and returns the
 * readings either as statements or as approved facts. Control runs from split_fact_segments
 * through analyse_fact_statement, which two callers share: analyse_fact_text keeps a refused
 * segment as a bare statement, normalize_fact_segments leaves it out. Inside the analysis, folded
 * words and their stems are two lists with the same positions; the relation is looked up by word,
 * stop words by stem. No state is kept between calls.
 */
#include "facts/fact_text_analysis.h"

#include <algorithm>
#include <ranges>

#include "facts/fact_words.h"
#include "facts/match_text.h"
#include "support/text.h"

namespace tovik::facts {

namespace {

bool is_markdown_mark(char c) { return c == '#' || c == '*' || c == '-' || c == '>'; }

// `line` without white space and Markdown marks at either end, in any mix.
std::string_view trim_line(std::string_view line) {
    // One pass is not enough, because removing a mark can uncover white space and the reverse. "##
    // - Tea" becomes " - Tea", then " Tea", then "Tea", and a fourth pass that changes nothing
    // ends the loop.
    for (;;) {
        std::string_view trimmed = support::trim_white_space(line);
        while (!trimmed.empty() && is_markdown_mark(trimmed.front()))
            trimmed.remove_prefix(1);
        while (!trimmed.empty() && is_markdown_mark(trimmed.back()))
            trimmed.remove_suffix(1);
        if (trimmed.size() == line.size())
            return trimmed;
        line = trimmed;
    }
}

// Stores a copy, so a segment outlives the text it was cut from. The piece is trimmed here because
// what follows a sentence mark usually begins with a space.
void emit_segment(std::string_view buffer, std::vector<std::string>& segments) {
    std::string_view trimmed = support::trim_white_space(buffer);
    if (!trimmed.empty())
        segments.emplace_back(trimmed);
}

// Folds first and splits at single spaces afterwards. Empty pieces from repeated or outer spaces
// are skipped, so a position in the result always counts a real word.
std::vector<std::string> words_of(std::string_view segment) {
    std::vector<std::string> words;
    const std::string folded = normalize_match_text(segment);
    for (auto piece : folded | std::views::split(' '))
        if (!std::ranges::empty(piece))
            words.emplace_back(std::ranges::begin(piece), std::ranges::end(piece));
    return words;
}

std::string joined(const std::vector<std::string>& words) {
    std::string text;
    for (const std::string& word : words) {
        if (!text.empty())
            text.push_back(' ');
        text += word;
    }
    return text;
}

// True for an empty list too, which the no_content tests rely on. Expects stems, since
// is_stop_word compares with stems.
bool all_stop_words(const std::vector<std::string>& words) { return std::ranges::all_of(words, is_stop_word); }

bool any_word(const std::vector<std::string>& words, bool (*test)(std::string_view)) {
    return std::ranges::any_of(words, test);
}

bool has_ascii_digit(std::string_view text) {
    return std::ranges::any_of(text, [](char c) { return c >= '0' && c <= '9'; });
}

// Each word with a digit gives one figure; its unit is "dollar" after a "$", else the next
// stem that is neither a stop word nor a qualifier, so a figure may be the unit of the one
// before it ("2-3 days" gives 2 of 3 and 3 of day).
std::vector<records::Quantity> quantities_of(const std::vector<std::string>& words,
                                             const std::vector<std::string>& stems) {
    std::vector<records::Quantity> quantities;
    // Both lists must have the same length, as position i has to mean the same word in each.
    for (std::size_t i = 0; i < words.size(); ++i) {
        std::string_view rest = words[i];
        while (rest.starts_with('$'))
            rest.remove_prefix(1);
        if (!has_ascii_digit(rest))
            continue;
        records::Quantity quantity;
        // Digits and points are kept and the rest is dropped, so a word "24h" gives the value 24
        // and its "h" does not become the unit.
        for (char c : rest)
            if ((c >= '0' && c <= '9') || c == '.')
                quantity.value.push_back(c);
        if (words[i].starts_with('$')) {
            quantity.unit = "dollar";
        } else {
            // The search runs to the end of the segment, not just to the next word. For a figure
            // in the last place the start is the end iterator itself, so nothing is found and the
            // unit stays empty.
            auto unit = std::find_if(stems.begin() + static_cast<std::ptrdiff_t>(i) + 1, stems.end(),
                                     [](const std::string& stem) { return !is_stop_word(stem) && !is_qualifier_word(stem); });
            if (unit != stems.end())
                quantity.unit = *unit;
        }
        quantities.push_back(std::move(quantity));
    }
    // unique drops only equal neighbours, so the sort has to come first.
    std::ranges::sort(quantities);
    auto [first, last] = std::ranges::unique(quantities);
    quantities.erase(first, last);
    return quantities;
}

}  // namespace

std::vector<std::string> split_fact_segments(std::string_view text) {
    std::vector<std::string> segments;
    std::size_t start = 0;
    // Equality is allowed for empty text and for text that ends in a line end; the last line is
    // then empty and gives nothing. When no line end is left, end is the size, start passes it and
    // the loop stops. Between the two bytes of "\r\n" lies one more empty line.
    while (start <= text.size()) {
        std::size_t end = text.find_first_of("\r\n", start);
        if (end == std::string_view::npos)
            end = text.size();
        std::string_view line = trim_line(text.substr(start, end - start));
        // The terminators are ASCII, so a byte walk never cuts inside a UTF-8 sequence.
        std::size_t from = 0;
        for (std::size_t i = 0; i < line.size(); ++i) {
            const char c = line[i];
            // Each mark closes a piece of its own: "Wait..." gives "Wait.", "." and ".". Such
            // pieces take up a position among the segments, and fact ids count those positions.
            if (c == '!' || c == '.' || c == ';' || c == '?') {
                emit_segment(line.substr(from, i + 1 - from), segments);
                from = i + 1;
            }
        }
        emit_segment(line.substr(from), segments);
        start = end + 1;
    }
    return segments;
}

std::optional<FactStatement> analyse_fact_statement(std::string_view segment) {
    const std::vector<std::string> words = words_of(segment);
    if (words.empty())
        return std::nullopt;
    std::vector<std::string> stems;
    stems.reserve(words.size());
    for (const std::string& word : words)
        stems.push_back(stem_match_word(word));

    FactStatement statement;
    statement.negated = any_word(words, is_negation_word);
    // Two separate tests instead of an else, because "subject" stands in both lists and is
    // recorded in both.
    for (const std::string& word : words) {
        if (is_qualifier_word(word))
            statement.qualifiers.push_back(word);
        if (is_condition_word(word))
            statement.conditions.push_back(word);
    }
    std::vector<std::size_t> relation_positions;
    for (std::size_t i = 0; i < words.size(); ++i)
        if (is_relation_word(words[i]))
            relation_positions.push_back(i);
    // Two relation words leave no single cut between subject and object. The test knows no parts
    // of speech: "Our last offer" is refused because "last" and "offer" both count.
    if (relation_positions.size() > 1)
        return std::nullopt;

    std::vector<std::string> candidates;
    if (relation_positions.size() == 1) {
        const std::size_t p = relation_positions.front();
        // Dereferencing needs no check, since the position was collected by is_relation_word,
        // which itself asks canonical_relation.
        statement.relation = std::string(*canonical_relation(words[p]));
        statement.relation_explicit = true;
        // The relation word goes to neither side. In "We ship fresh bread" p is 1, so the subject
        // comes from "We", the candidates from "fresh bread", and the relation is "deliver".
        statement.subject_tokens.assign(stems.begin(), stems.begin() + static_cast<std::ptrdiff_t>(p));
        candidates.assign(stems.begin() + static_cast<std::ptrdiff_t>(p) + 1, stems.end());
    } else {
        // Without a relation word the default reading would guess at negated, third-party
        // and modal sentences ("They will call you."), so those are refused.
        if (statement.negated || any_word(words, is_third_party_word) || any_word(words, is_modal_word))
            return std::nullopt;
        // A phrase such as "Fresh bread daily" is read as an offer with an empty subject, and all
        // its stems are candidates for the object.
        statement.relation = "offer";
        candidates = stems;
    }
    statement.object = filter_stop_words(candidates);
    drop_qualifier_words(statement.object);
    statement.no_content = statement.object.empty() && all_stop_words(statement.subject_tokens);

    // With an explicit relation only the subject sets the scope, so "their" in "We deliver to
    // their door" has no effect. Without one the third-party branch cannot be reached, as such
    // segments were refused above.
    const std::vector<std::string>& scanned = statement.relation_explicit ? statement.subject_tokens : words;
    if (any_word(scanned, is_third_party_word))
        statement.scope = records::FactScope::third_party;
    else if (any_word(scanned, is_first_party_word))
        statement.scope = records::FactScope::first_party;
    else
        statement.scope = records::FactScope::unspecified;
    statement.subject = joined(statement.subject_tokens);
    statement.quantities = quantities_of(words, stems);
    statement.text = std::string(segment);
    return statement;
}

std::vector<FactStatement> analyse_fact_text(std::string_view text) {
    std::vector<FactStatement> statements;
    for (const std::string& segment : split_fact_segments(text)) {
        if (std::optional<FactStatement> statement = analyse_fact_statement(segment)) {
            statements.push_back(std::move(*statement));
            continue;
        }
        // Keeps the refused segment in its place in the order. The empty relation marks it, and
        // negated stays false even when the segment holds a negation word.
        FactStatement bare;
        bare.text = segment;
        std::vector<std::string> stems;
        for (const std::string& word : words_of(segment))
            stems.push_back(stem_match_word(word));
        bare.no_content = all_stop_words(stems);
        statements.push_back(std::move(bare));
    }
    return statements;
}

std::vector<records::ApprovedFact> normalize_fact_segments(std::string_view snapshot_id, std::string_view text,
                                                           records::FactConfirmation confirmation,
                                                           std::uint32_t version) {
    std::vector<records::ApprovedFact> facts;
    const std::vector<std::string> segments = split_fact_segments(text);
    for (std::size_t n = 0; n < segments.size(); ++n) {
        std::optional<FactStatement> statement = analyse_fact_statement(segments[n]);
        if (!statement || statement->no_content)
            continue;
        records::ApprovedFact fact;
        // n counts skipped segments as well. In "Hello! We ship tea." the greeting has no content,
        // so the only fact gets the id ending in "#f1". A segment inserted earlier in the text
        // shifts the ids after it.
        fact.id = std::string(snapshot_id) + "#f" + std::to_string(n);
        fact.snapshot_id = std::string(snapshot_id);
        fact.evidence = segments[n];
        fact.subject = std::move(statement->subject);
        fact.subject_tokens = std::move(statement->subject_tokens);
        fact.relation = std::move(statement->relation);
        // Has to read the object before the next statement moves it away.
        fact.object_text = joined(statement->object);
        fact.object = std::move(statement->object);
        fact.polarity = statement->negated ? records::FactPolarity::negative : records::FactPolarity::affirmative;
        fact.conditions = std::move(statement->conditions);
        fact.qualifiers = std::move(statement->qualifiers);
        fact.quantities = std::move(statement->quantities);
        fact.scope = statement->scope;
        fact.confirmation = confirmation;
        fact.version = version;
        facts.push_back(std::move(fact));
    }
    return facts;
}

}  // namespace tovik::facts
