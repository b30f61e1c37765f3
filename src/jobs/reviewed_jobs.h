#pragma once
// A saved job's application documents in one read, the Word export of one pinned
// version, and putting a reviewed job into the application queue with its attempt.

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

#include "records/jobs/candidate_inputs.h"
#include "records/jobs/job_document_ref.h"
#include "store/sqlite/database.h"
#include "support/result.h"

namespace tovik::jobs {

// A result of kind "job_match" saved by a live run of a job application assistant worker.
struct LiveJobMatch {
    std::string worker_run_id;
    std::string title;
    std::string source_url;
    std::optional<std::string> queue_status;  // none when the job has no queue item
};

// The worker's live saved job `result_id`; none when the result is not one. Fails with
// the store's text.
Result<std::optional<LiveJobMatch>> find_live_job_match(store::Database& connection, std::string_view worker_id,
                                                        std::string_view result_id);

// The id of the worker's cover letter for the result made for the profile bound now.
Result<std::optional<std::string>> find_job_cover_letter_id(store::Database& connection, std::string_view worker_id,
                                                            std::string_view result_id);

// Whether the job's queue item has an attempt of its own run with exactly these documents
// (no cover letter matching none).
Result<bool> has_attempt_with_materials(store::Database& connection, std::string_view worker_id,
                                        std::string_view result_id, std::string_view resume_id,
                                        const std::optional<std::string>& cover_letter_id);

// The job documents view as JSON text: `hasCandidateProfile`, `applicationStatus` (null
// for a result that is no live saved job, "available" without a queue item, else the
// item's status), `resume` and `cover_letter` (the records, or null). Four reads in one
// deferred transaction. Requires: no open transaction.
Result<std::string> get_job_documents(store::Database& connection, std::string_view worker_id,
                                      std::string_view result_id);

// Saves the pinned version into `downloads` as a Word file and answers its name; refuses
// a changed version ("This document has changed. ...") and one not "ready" or "approved".
// Reads in one statement and holds no transaction while it writes the file.
Result<std::string> export_job_document(store::Database& connection, const records::DocumentRef& reference,
                                        const std::filesystem::path& downloads);

// In one immediate transaction: checks the job, its address and the pinned documents,
// queues the job as "resume_ready" and prepares its attempt; answers "application_ready",
// or the current status when the job already has an attempt with these documents (then
// nothing is written). Every refusal leaves the store as it was. Requires: no open transaction.
Result<std::string> prepare_reviewed_job(store::Database& connection, std::string_view worker_id,
                                         std::string_view result_id, const records::DocumentVersionPin& resume,
                                         const std::optional<records::DocumentVersionPin>& cover_letter);

}  // namespace tovik::jobs
