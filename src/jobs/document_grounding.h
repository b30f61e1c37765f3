#pragma once
// The grounding checks of tailored résumés and cover letters: every claim the model wrote
// must cite evidence items that were offered, every number in it must appear in that
// evidence, and enough of its significant words must too. A document that fails any test
// is refused with one sentence before anything is rendered or stored. Pure, any thread.

#include <map>
#include <set>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json.hpp>

#include "support/result.h"

namespace tovik::jobs {

// What a passed check hands to the version it is stored with.
struct GroundingResult {
    std::vector<std::string> source_refs;  // the document's top-level "source_refs", as read
    nlohmann::json validation;             // {"guardrails":[five names],"outcome":"valid"}
};

// Evidence id to evidence text; items without a text `id` and `text` are skipped, and a
// later item replaces an earlier one of the same id.
std::map<std::string, std::string> index_texts_by_id(std::span<const nlohmann::json> evidence);

// The lower-cased words of at least 3 bytes that are not one of the 17 stop words; words
// are runs of Unicode letters and digits.
std::set<std::string> significant_words(std::string_view text);

// The pieces between characters other than ASCII letters, digits, "%", "," and "." that
// hold a digit, trimmed of full stops and commas and lower-cased ("$2,500." gives "2,500").
std::set<std::string> numeric_tokens(std::string_view text);

// Whether the claim rests on its cited evidence: a blank claim always does; otherwise it
// needs references, all of them evidence ids, no number the cited texts lack, and at least
// 35 % of its significant words among theirs.
Result<> check_claim_support(std::string_view claim, std::span<const std::string> references,
                             const std::map<std::string, std::string>& evidence_index);

// The résumé (`TailoredResumeContent`) against the evidence offered to the model and the
// ids of the profile's approved entries; entries and their bullets may cite only their
// own entry's evidence.
Result<GroundingResult> check_tailored_resume_grounding(const nlohmann::json& resume,
                                                        std::span<const nlohmann::json> evidence,
                                                        const std::set<std::string>& approved_entry_ids);

// The cover letter (`TailoredCoverLetterContent`) against the evidence offered. A closing
// without references is not tested: the renderer replaces it with a fixed sentence.
Result<GroundingResult> check_cover_letter_grounding(const nlohmann::json& letter,
                                                     std::span<const nlohmann::json> evidence);

}  // namespace tovik::jobs
