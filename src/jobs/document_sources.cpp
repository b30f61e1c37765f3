/*
 * Gathers what document preparation needs from saved rows and from the JSON of an AI result. The
 * readers of that result share two lookups by JSON pointer, which treat a missing key or a wrong
 * type as an absent value, so a result of any shape can be passed in. The evidence check reads the
 * profile, name and career entries anew and compares them with what the model was given.
 */
#include "jobs/document_sources.h"

#include "jobs/candidate_library.h"
#include "jobs/career_evidence.h"
#include "jobs/profiles/profile_facts.h"
#include "json/parse.h"
#include "json/writer.h"
#include "store/sqlite/query.h"

namespace tovik::jobs {

namespace {

// The tests run in this order because at() throws for a missing path and get() for a value of
// another type. With {"routing":{"modelId":7}}, "/routing/modelId" gives none, since 7 is a
// number.
std::optional<std::string> text_at(const nlohmann::json& value, const char* pointer) {
    const nlohmann::json::json_pointer at(pointer);
    if (!value.is_object() || !value.contains(at) || !value.at(at).is_string())
        return std::nullopt;
    return value.at(at).get<std::string>();
}

// Only the JSON value true counts; the text "true" and the number 1 both read as false.
bool true_at(const nlohmann::json& value, const char* pointer) {
    const nlohmann::json::json_pointer at(pointer);
    return value.is_object() && value.contains(at) && value.at(at).is_boolean() && value.at(at).get<bool>();
}

}  // namespace

bool SavedJob::is_job_match() const {
    auto kind = metadata.find("resultKind");
    return kind != metadata.end() && kind->is_string() && kind->get_ref<const std::string&>() == "job_match";
}

std::string SavedJob::job_text(std::string_view description) const {
    return std::string(description) + "\n" + tovik::json::to_text(metadata);
}

Result<std::optional<SavedJob>> load_saved_job(store::Database& connection, std::string_view worker_id,
                                               std::string_view result_id) {
    return store::query_row(
        connection, "SELECT worker_run_id,title,source_url,content,metadata_json FROM worker_results WHERE id=?1 AND worker_id=?2",
        [](const store::Row& row) -> Result<SavedJob> {
            SavedJob job;
            job.worker_run_id = TRY(row.text(0));
            job.title = TRY(row.text(1));
            job.source_url = TRY(row.optional_text(2));
            job.content = TRY(row.optional_text(3));
            // A null column is parsed as empty text, which is not valid JSON, so the metadata
            // keeps its default of an empty object. Valid JSON that is no object, such as [1],
            // ends the same way.
            nlohmann::json metadata = tovik::json::parse_or_discarded(TRY(row.optional_text(4)).value_or(""));
            if (metadata.is_object())
                job.metadata = std::move(metadata);
            return job;
        },
        result_id, worker_id);
}

Result<> confirm_evidence_unchanged(store::Database& connection, std::string_view worker_id,
                                    const CandidateEvidence& seen) {
    const Result<> changed =
        fail("The confirmed career history changed during generation. Review the profile and prepare the document again.");
    auto profile = TRY(load_bound_candidate_profile(connection, worker_id));
    // Another profile is refused even if it holds the same facts. Past this line seen.profile_id
    // is the bound profile, so the reads below can use it.
    if (!profile || profile->id != seen.profile_id)
        return changed;
    if (TRY(profiles::require_confirmed_full_name(connection, seen.profile_id)) != seen.full_name)
        return changed;
    // Equal lists of evidence items compare member by member, so an edited date, summary,
    // highlight or skill, or a reordered library, counts as a change.
    if (build_career_evidence(TRY(load_candidate_career_entries(connection, seen.profile_id))) != seen.evidence)
        return changed;
    return {};
}

AiProvenance ai_provenance(const nlohmann::json& result) {
    return {text_at(result, "/requestId"), text_at(result, "/routing/providerId"), text_at(result, "/routing/modelId")};
}

bool requires_human_review(const nlohmann::json& result) {
    return true_at(result, "/validation/humanReviewRequired") || true_at(result, "/output/requires_review");
}

std::optional<std::string> incomplete_reason(const nlohmann::json& result) {
    // A status that is missing or not a text compares unequal to "completed", so such a result
    // counts as incomplete.
    if (text_at(result, "/status") == "completed")
        return std::nullopt;
    // A prompt over its token limit is told by the sentence, which names the limit;
    // its bare category would tell a person nothing.
    if (text_at(result, "/errorCategory") == "context_too_large")
        if (auto sentence = text_at(result, "/validation/issues/0/message"))
            return sentence;
    // A "context_too_large" result whose first issue has no message text also ends here and gives
    // its bare category.
    return text_at(result, "/errorCategory").value_or("the configured model did not return a valid grounded result");
}

}  // namespace tovik::jobs
