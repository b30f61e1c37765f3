/*
 * Cleans a list of candidate details in one pass: each type is matched against a fixed list, each
 * value is reduced to its words, and a set of keys drops repeats. The answer is either the whole
 * cleaned list or the sentence for the first fault, with no partial result.
 */
#include "jobs/candidate_facts.h"

#include <algorithm>
#include <set>
#include <string_view>

#include "support/text.h"

namespace tovik::jobs {

namespace {

constexpr std::string_view k_fact_types[] = {
    "role",     "skill",     "email",       "phone",         "location",       "linkedin",
    "full_name", "portfolio", "sponsorship", "certification", "desired_salary", "work_authorization",
};

// Tab and newline also fall in these ranges, so the caller tests for white space first and treats
// them as separators.
bool is_control(char32_t code_point) {
    return code_point <= 0x1F || (code_point >= 0x7F && code_point <= 0x9F);
}

}  // namespace

std::optional<std::string> join_words_without_controls(std::string_view text) {
    std::u32string joined;
    bool pending_space = false;
    for (char32_t code_point : support::decode_utf8(text)) {
        if (support::is_white_space(code_point)) {
            // A space is only noted here and written before the next visible character, so leading
            // and trailing ones vanish: "  a \t b " becomes "a b".
            pending_space = !joined.empty();
            continue;
        }
        if (is_control(code_point))
            return std::nullopt;
        if (pending_space)
            joined.push_back(U' ');
        pending_space = false;
        joined.push_back(code_point);
    }
    return support::encode_utf8(joined);
}

Result<std::vector<NormalizedFact>> normalize_candidate_fact_inputs(
    std::span<const records::CandidateProfileFactInput> inputs) {
    if (inputs.size() > 100)
        return fail("Keep the approved profile to 100 details or fewer");
    std::vector<NormalizedFact> facts;
    std::set<std::string> seen;
    for (const records::CandidateProfileFactInput& input : inputs) {
        std::string type = support::ascii_lowercase(support::trim_white_space(input.fact_type));
        if (std::ranges::find(k_fact_types, type) == std::end(k_fact_types))
            return fail("Choose a supported confirmed candidate detail");
        std::optional<std::string> value = join_words_without_controls(input.value);
        // Sizes are in UTF-8 bytes, so 80 letters of two bytes each already fill the limit.
        if (!value || value->empty() || value->size() > 160)
            return fail("Keep each approved profile detail between 1 and 160 characters");
        // None of the allowed types contains a colon, so two different pairs cannot form the same
        // key. The skills "Rust" and "rust" collide, and the first spelling stays.
        if (!seen.insert(type + ":" + support::ascii_lowercase(*value)).second)
            continue;
        facts.push_back({std::move(type), std::move(*value)});
    }
    return facts;
}

}  // namespace tovik::jobs
