/*
 * Tests the JSON of a tailored document against the evidence texts it cites and stops at the first
 * failure. Both document checks index the evidence by id, test the top-level references, then pass
 * claim after claim to check_claim_support, which compares numbers and words with the cited texts.
 * The résumé check also ties entries and bullets to their own career entry. Nothing is kept
 * between calls; a passing document yields its references and a fixed report. The word test
 * measures overlap, not meaning.
 */
#include "jobs/document_grounding.h"

#include <algorithm>
#include <array>

#include "steps/list_predicates.h"
#include "support/text.h"

namespace tovik::jobs {

namespace {

// Compared after lower-casing, so entries must be lower case. Words under three bytes need no
// entry, since significant_words drops them anyway.
constexpr std::array<std::string_view, 17> k_stop_words = {
    "and", "the", "for", "you", "our", "are", "was", "job", "with", "from", "that", "this", "your", "will",
    "role", "work", "years"};

// A claim passes the word test when at least this share, in per cent, of its significant
// words is supported (exactly 35 % passes). Integers keep 7 of 20 from rounding below it.
constexpr std::size_t k_support_percent = 35;

// The string items of an array member, in order, repeats kept; anything else gives none.
std::vector<std::string> reference_list(const nlohmann::json& object, std::string_view key) {
    std::vector<std::string> references;
    if (!object.is_object())
        return references;
    auto field = object.find(key);
    if (field == object.end() || !field->is_array())
        return references;
    for (const nlohmann::json& item : *field)
        if (item.is_string())
            references.push_back(item.get<std::string>());
    return references;
}

// A missing or non-text member reads as empty, which check_claim_support accepts as a blank claim.
std::string text_member(const nlohmann::json& object, std::string_view key) {
    if (!object.is_object())
        return {};
    auto field = object.find(key);
    return field != object.end() && field->is_string() ? field->get<std::string>() : std::string();
}

// The pointer leads into the given object, so it holds only while that object lives unchanged.
// Null means no such array, which callers can tell from an empty one.
const nlohmann::json* array_member(const nlohmann::json& object, std::string_view key) {
    if (!object.is_object())
        return nullptr;
    auto field = object.find(key);
    return field != object.end() && field->is_array() ? &*field : nullptr;
}

// True for an empty list, so callers refuse missing references before they ask.
bool all_known(std::span<const std::string> references, const std::map<std::string, std::string>& index) {
    return std::ranges::all_of(references, [&](const std::string& reference) { return index.contains(reference); });
}

nlohmann::json valid_report(std::string_view last_guardrail) {
    return nlohmann::json{{"guardrails",
                           {"confirmed_evidence_only", "source_reference_allowlist", "numeric_claim_preservation",
                            "lexical_support", last_guardrail}},
                          {"outcome", "valid"}};
}

// The percent sign belongs to the token, so "35%" and "35" are different numbers to the check.
bool is_numeric_piece_character(char c) {
    return support::is_ascii_alphanumeric(c) || c == '%' || c == ',' || c == '.';
}

}  // namespace

std::map<std::string, std::string> index_texts_by_id(std::span<const nlohmann::json> evidence) {
    std::map<std::string, std::string> index;
    for (const nlohmann::json& item : evidence) {
        if (!item.is_object())
            continue;
        auto id = item.find("id");
        auto text = item.find("text");
        if (id == item.end() || text == item.end() || !id->is_string() || !text->is_string())
            continue;
        index[id->get<std::string>()] = text->get<std::string>();
    }
    return index;
}

// "Led the C++ team" gives "led" and "team": "the" is a stop word and "c" is too short. Length
// counts UTF-8 bytes, so a two-letter word with an accent can reach three. Only ASCII letters are
// lower-cased; "É" and "é" stay different.
std::set<std::string> significant_words(std::string_view text) {
    std::set<std::string> words;
    std::u32string piece;
    // Also runs between two neighbouring separators, where the piece is empty and the length test
    // drops it.
    auto keep = [&] {
        std::string word = support::encode_utf8(piece);
        piece.clear();
        if (word.size() >= 3 && std::ranges::find(k_stop_words, word) == k_stop_words.end())
            words.insert(std::move(word));
    };
    for (char32_t c : support::decode_utf8(support::ascii_lowercase(text))) {
        if (support::is_alphanumeric(c))
            piece.push_back(c);
        else
            keep();
    }
    // The loop saves a word only when a separator follows, so one that ends the text is saved
    // here.
    keep();
    return words;
}

std::set<std::string> numeric_tokens(std::string_view text) {
    std::set<std::string> tokens;
    std::size_t start = 0;
    auto keep = [&](std::size_t end) {
        std::string_view piece = text.substr(start, end - start);
        // Only the ends are trimmed; marks inside stay. "grew 35%, to 1.2M" gives "35%" and
        // "1.2m", while "1,000" and "1000" remain different tokens.
        while (!piece.empty() && (piece.front() == '.' || piece.front() == ','))
            piece.remove_prefix(1);
        while (!piece.empty() && (piece.back() == '.' || piece.back() == ','))
            piece.remove_suffix(1);
        // One digit is enough, so a mixed word such as "B2B" is held to the number test as "b2b".
        if (std::ranges::any_of(piece, support::is_ascii_digit))
            tokens.insert(support::ascii_lowercase(piece));
    };
    for (std::size_t i = 0; i < text.size(); ++i) {
        if (!is_numeric_piece_character(text[i])) {
            keep(i);
            start = i + 1;
        }
    }
    // Saves the last piece. After a trailing separator, start equals the text's size, which substr
    // allows, and the piece is empty.
    keep(text.size());
    return tokens;
}

Result<> check_claim_support(std::string_view claim, std::span<const std::string> references,
                             const std::map<std::string, std::string>& evidence_index) {
    if (support::is_blank(claim))
        return {};
    if (references.empty())
        return fail("A resume claim is missing confirmed evidence");
    std::string cited;
    for (const std::string& reference : references) {
        auto found = evidence_index.find(reference);
        if (found == evidence_index.end())
            return fail("The resume cited unknown evidence " + reference);
        // The space keeps neighbouring texts apart: "2019" followed by "5 teams" would otherwise
        // read as the number "20195".
        if (!cited.empty())
            cited += ' ';
        cited += found->second;
    }
    const std::set<std::string> cited_numbers = numeric_tokens(cited);
    // Tokens must match exactly, whichever cited text holds them. The set is sorted, so the
    // refusal names the first missing token in text order, not in the claim's order.
    for (const std::string& token : numeric_tokens(claim))
        if (!cited_numbers.contains(token))
            return fail("The resume introduced an unsupported number: " + token);
    const std::set<std::string> words = significant_words(claim);
    // A claim such as "C++" has no significant word, so it passes on known references and numbers
    // alone. This also keeps the share below from being taken of zero words.
    if (words.empty())
        return {};
    const std::set<std::string> supported = significant_words(cited);
    const auto shared = std::ranges::count_if(words, [&](const std::string& word) { return supported.contains(word); });
    // With three significant words, one shared gives 100 against 105 and fails, two give 200 and
    // pass. The product form avoids a division that would round.
    if (static_cast<std::size_t>(shared) * 100 < k_support_percent * words.size())
        return fail("A resume claim was not sufficiently grounded in its cited career evidence");
    return {};
}

Result<GroundingResult> check_tailored_resume_grounding(const nlohmann::json& resume,
                                                        std::span<const nlohmann::json> evidence,
                                                        const std::set<std::string>& approved_entry_ids) {
    const auto index = index_texts_by_id(evidence);
    std::vector<std::string> source_refs = reference_list(resume, "source_refs");
    if (source_refs.empty())
        return fail("The tailored resume did not cite confirmed candidate evidence");
    if (!all_known(source_refs, index))
        return fail("The tailored resume cited evidence outside the confirmed career library");
    // Claims are looked up in the whole index, so a claim may cite offered evidence that the
    // top-level list does not repeat.
    TRY(check_claim_support(text_member(resume, "headline"), reference_list(resume, "headline_source_refs"), index));
    TRY(check_claim_support(text_member(resume, "summary"), reference_list(resume, "summary_source_refs"), index));
    const nlohmann::json* entries = array_member(resume, "entries");
    if (!entries)
        return fail("The tailored resume did not contain experience entries");
    if (entries->empty())
        return fail("The tailored resume did not select any confirmed experience");
    for (const nlohmann::json& entry : *entries) {
        auto entry_id = entry.is_object() ? entry.find("entry_id") : entry.end();
        if (!entry.is_object() || entry_id == entry.end() || !entry_id->is_string())
            return fail("A tailored resume entry was missing its confirmed entry identity");
        const std::string& id = entry_id->get_ref<const std::string&>();
        // Approval is tested against the separate id set, not against the evidence, so an entry
        // has to be in the set whatever it cites.
        if (!approved_entry_ids.contains(id))
            return fail("The tailored resume selected career information that was not confirmed");
        if (steps::has_ref_outside_entry(reference_list(entry, "source_refs"), id))
            return fail("A tailored resume entry cited another experience as its source");
        if (const nlohmann::json* bullets = array_member(entry, "bullets")) {
            for (const nlohmann::json& bullet : *bullets) {
                std::vector<std::string> references = reference_list(bullet, "source_refs");
                // Comes before the support test, because the index covers all entries: a text from
                // another job could support the wording and still credit it to the wrong
                // experience.
                if (steps::has_ref_outside_entry(references, id))
                    return fail("A r\u00e9sum\u00e9 bullet cited a different experience.");
                TRY(check_claim_support(text_member(bullet, "text"), references, index));
            }
        }
    }
    // Skills are optional, and they may cite any offered evidence, since a skill is not tied to
    // one entry.
    if (const nlohmann::json* skills = array_member(resume, "skills"))
        for (const nlohmann::json& skill : *skills)
            TRY(check_claim_support(text_member(skill, "name"), reference_list(skill, "source_refs"), index));
    return GroundingResult{std::move(source_refs), valid_report("entry_identity")};
}

Result<GroundingResult> check_cover_letter_grounding(const nlohmann::json& letter,
                                                     std::span<const nlohmann::json> evidence) {
    const auto index = index_texts_by_id(evidence);
    std::vector<std::string> source_refs = reference_list(letter, "source_refs");
    if (source_refs.empty())
        return fail("The cover letter did not cite confirmed candidate evidence");
    if (!all_known(source_refs, index))
        return fail("The cover letter cited evidence outside the confirmed career library");
    TRY(check_claim_support(text_member(letter, "opening"), reference_list(letter, "opening_source_refs"), index));
    const nlohmann::json* paragraphs = array_member(letter, "paragraphs");
    // A missing list and an empty one share a refusal here, while the résumé check words them
    // differently for its entries.
    if (!paragraphs || paragraphs->empty())
        return fail("The cover letter did not contain a readable body");
    // Paragraphs have no entry of their own, so one paragraph may combine evidence from several
    // experiences.
    for (const nlohmann::json& paragraph : *paragraphs)
        TRY(check_claim_support(text_member(paragraph, "text"), reference_list(paragraph, "source_refs"), index));
    const std::string closing = text_member(letter, "closing");
    const std::vector<std::string> closing_refs = reference_list(letter, "closing_source_refs");
    if (!support::is_blank(closing) && !closing_refs.empty())
        TRY(check_claim_support(closing, closing_refs, index));
    return GroundingResult{std::move(source_refs), valid_report("neutral_recipient")};
}

}  // namespace tovik::jobs
