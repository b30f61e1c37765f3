#pragma once
// What both tailored-document preparations read before and after the model writes: the
// saved job match, the bound profile's confirmed name and evidence, the keys of the AI
// result that are stored, and the check inside the saving transaction that none of what
// the model saw has changed. On the caller's connection.

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json.hpp>

#include "records/jobs/candidate_views.h"
#include "store/sqlite/database.h"
#include "support/result.h"

namespace tovik::jobs {

// The `worker_results` row of a saved job, with its metadata parsed (text that does not
// parse reads as an empty object).
struct SavedJob {
    std::string worker_run_id;
    std::string title;
    std::optional<std::string> source_url;
    std::optional<std::string> content;
    nlohmann::json metadata = nlohmann::json::object();

    bool is_job_match() const;
    // The description, a line feed, and the metadata as compact JSON.
    std::string job_text(std::string_view description) const;
};

// None when the worker has no such result.
Result<std::optional<SavedJob>> load_saved_job(store::Database& connection, std::string_view worker_id,
                                               std::string_view result_id);

// What the model was given about the candidate, kept to compare inside the transaction.
struct CandidateEvidence {
    std::string profile_id;
    std::string full_name;
    std::vector<records::CandidateCareerEntry> entries;
    std::vector<nlohmann::json> evidence;
};

// Re-reads the bound profile, its confirmed full name and its evidence and refuses with
// "The confirmed career history changed during generation. Review the profile and prepare
// the document again." when any differs from `seen`. Store failures and the name's
// refusal pass on.
Result<> confirm_evidence_unchanged(store::Database& connection, std::string_view worker_id,
                                    const CandidateEvidence& seen);

// The stored keys of an AI execution result: `requestId`, `/routing/providerId` and
// `/routing/modelId`, each none unless a text.
struct AiProvenance {
    std::optional<std::string> request_id;
    std::optional<std::string> provider_id;
    std::optional<std::string> model_id;
};
AiProvenance ai_provenance(const nlohmann::json& result);

// Whether the result asks for a person's review: `/validation/humanReviewRequired` or
// `/output/requires_review` is true.
bool requires_human_review(const nlohmann::json& result);

// Why a result whose `status` is not "completed" stopped: for "context_too_large" the
// sentence of its first validation issue, which names the token limit passed; else its
// `errorCategory` text, or "the configured model did not return a valid grounded result";
// none for a completed result.
std::optional<std::string> incomplete_reason(const nlohmann::json& result);

}  // namespace tovik::jobs
