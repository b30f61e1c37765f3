/*
 * Splits what a user typed into segments, strips their list and emphasis marks, and judges whether
 * each one states a single checkable fact. Every segment with text left becomes a candidate that
 * is either usable or carries the reason why not. The judgement goes from surface wording to the
 * parsed statement, and the first test that applies decides the reason shown.
 */
#include "marketing/confirmed/fact_analysis.h"

#include <array>

#include <nlohmann/json.hpp>

#include "facts/fact_text_analysis.h"
#include "facts/match_text.h"
#include "support/text.h"

namespace tovik::marketing::confirmed {

namespace {

constexpr std::string_view k_heading = "This is a heading, not a statement Tovik can check.";
constexpr std::string_view k_instruction =
    "This describes what the marketing should say, not the business fact itself. Confirm only the statement after “that”.";
constexpr std::string_view k_no_fact = "This does not state a fact.";
constexpr std::string_view k_label =
    "This is a label or phrase, not a statement. Write it as a full sentence, such as “We deliver to local offices”.";
constexpr std::string_view k_unclear = "Tovik cannot read this as one clear statement. Rewrite it as a single fact.";
constexpr std::array<std::string_view, 7> k_instruction_words = {"say",     "tell",     "share",    "write",
                                                                  "mention", "announce", "introduce"};

// The search resumes at the place of the last removal, since the text after it has moved there.
void erase_all(std::string& text, std::string_view marker) {
    for (std::size_t at = text.find(marker); at != std::string::npos; at = text.find(marker, at))
        text.erase(at, marker.size());
}

// Leading marks may be stacked and spaced: "- ## **Open daily**" loses them one at a time down to
// "Open daily**", and erasing the remaining pair gives "Open daily".
std::string clean_segment(std::string_view segment) {
    std::string_view rest = segment;
    while (!rest.empty() && (rest.front() == '#' || rest.front() == '*' || rest.front() == '-' || rest.front() == '>')) {
        rest.remove_prefix(1);
        // Only the white space after the mark goes here; the end is trimmed below.
        std::string_view trimmed = support::trim_white_space(rest);
        // The trimmed view points into rest, so the distance between their starts is the amount of
        // leading white space. Blank text is handled apart, so nothing depends on where an empty
        // trimmed view points.
        rest = trimmed.empty() ? std::string_view() : rest.substr(static_cast<std::size_t>(trimmed.data() - rest.data()));
    }
    std::string cleaned(rest);
    erase_all(cleaned, "**");
    erase_all(cleaned, "__");
    return std::string(support::trim_white_space(cleaned));
}

// Only a first colon with nothing but white space after it counts: "Opening hours:" is a heading,
// "Open: daily" is not. More than six words before the colon are left to the later tests.
bool is_heading(const std::string& text) {
    std::size_t colon = text.find(':');
    if (colon == std::string::npos || !support::is_blank(std::string_view(text).substr(colon + 1)))
        return false;
    return support::split_words(std::string_view(text).substr(0, colon)).size() <= 6;
}

// Looks at the opening word alone, after an optional "please", so "Please mention our hours" is an
// instruction while a sentence with "mention" further in is not.
bool is_instruction(const std::string& text) {
    std::vector<std::string> words = support::split_words(tovik::facts::normalize_match_text(text));
    if (words.empty())
        return false;
    std::size_t first = words[0] == "please" ? 1 : 0;
    // A lone "please" has no word after it to compare.
    if (first >= words.size())
        return false;
    for (std::string_view word : k_instruction_words)
        if (words[first] == word)
            return true;
    return false;
}

// The order matters, as a text can fail several tests and only the first reason is reported. Each
// return moves the statement away, so both analyses have to run before the returns that follow
// them.
FactCandidate judge(std::string statement) {
    if (is_heading(statement))
        return {std::move(statement), false, std::string(k_heading)};
    if (is_instruction(statement))
        return {std::move(statement), false, std::string(k_instruction)};
    // The statement analysis reads one clause per segment; a segment it refuses held no
    // single relation word, so it reads as a label rather than a statement.
    std::optional<tovik::facts::FactStatement> read = tovik::facts::analyse_fact_statement(statement);
    std::vector<tovik::facts::FactStatement> bare = tovik::facts::analyse_fact_text(statement);
    bool no_fact = bare.empty() || (bare.size() == 1 && bare[0].no_content);
    // Tested before the label check, so a text without content is not told merely to become a full
    // sentence.
    if (no_fact)
        return {std::move(statement), false, std::string(k_no_fact)};
    if (!read || !read->relation_explicit)
        return {std::move(statement), false, std::string(k_label)};
    if (read->no_content)
        return {std::move(statement), false, std::string(k_no_fact)};
    // Usable needs exactly one statement with both a relation and an object; whatever else got
    // this far is called unclear.
    if (bare.size() == 1 && !read->relation.empty() && !read->object.empty())
        return {std::move(statement), true, std::nullopt};
    return {std::move(statement), false, std::string(k_unclear)};
}

}  // namespace

// Segments that are empty after cleaning are dropped, so a stray line of marks does not turn one
// fact into two candidates.
std::vector<FactCandidate> analyze_fact_statement(std::string_view text) {
    std::vector<FactCandidate> candidates;
    for (const std::string& segment : tovik::facts::split_fact_segments(text)) {
        std::string cleaned = clean_segment(segment);
        if (!cleaned.empty())
            candidates.push_back(judge(std::move(cleaned)));
    }
    return candidates;
}

nlohmann::json fact_analysis_json(const std::vector<FactCandidate>& candidates) {
    nlohmann::json list = nlohmann::json::array();
    int usable = 0;
    for (const FactCandidate& candidate : candidates) {
        usable += candidate.usable ? 1 : 0;
        list.push_back({{"statement", candidate.statement},
                        {"usable", candidate.usable},
                        {"reason", candidate.reason ? nlohmann::json(*candidate.reason) : nlohmann::json()}});
    }
    // Atomic is the condition confirm_marketing_fact sets for its candidates. Two usable
    // candidates give a usableCount of 2 but are not atomic, and the size test keeps an empty list
    // from being indexed.
    return {{"candidates", std::move(list)},
            {"usableCount", usable},
            {"atomic", candidates.size() == 1 && candidates[0].usable}};
}

}  // namespace tovik::marketing::confirmed
