#pragma once
// The review of tailored documents version by version: every request names the version
// the user saw, and a request for any other version is refused, so a stale screen never
// approves a newer text. Also the two reads of a pinned or approved version that export,
// reviewed jobs and guided apply use. Each operation runs on the caller's connection.

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

#include "records/jobs/candidate_inputs.h"
#include "records/jobs/candidate_views.h"
#include "records/jobs/job_document_ref.h"
#include "store/sqlite/database.h"
#include "support/result.h"

namespace tovik::jobs {

// What a pinned version holds.
struct PinnedDocumentVersion {
    std::string rendered_html;
    std::string status;
    std::string job_title;
};

// The version `reference` names, when it is the document's current version (0: a document
// without version rows) and the document belongs to the worker, the result and the
// profile bound to the worker now; else "This document has changed. Reopen the job to
// review its current version.". Store failures pass on as their text.
Result<PinnedDocumentVersion> load_pinned_document_version(store::Database& connection,
                                                           const records::DocumentRef& reference);

// The current version number and HTML of a "ready" or "approved" document of the bound
// profile; none otherwise.
struct ApprovedDocumentHtml {
    std::int64_t version_number = 0;
    std::string rendered_html;
};
Result<std::optional<ApprovedDocumentHtml>> load_approved_document_html(store::Database& connection,
                                                                        records::DocumentKind kind,
                                                                        std::string_view id,
                                                                        std::string_view worker_id,
                                                                        std::string_view result_id);

// Prepares the application attempt of an approved job (worker, run, policy, result); its
// failure undoes the approval. Empty: an approval moves no job on.
using PrepareApplicationAttempt = std::function<Result<>(store::Database& connection, std::string_view worker_id,
                                                         std::string_view run_id, std::string_view policy,
                                                         std::string_view result_id)>;

// In one immediate transaction: checks the pin, then sets "changes_requested" for
// "request_changes" or, for "approve" once the Word export's reader finds at least one
// block in the HTML (its refusals are the answer otherwise), "approved", and after an
// approval moves a waiting job on to guided apply when its run asked for that.
// Any other action: "Choose approve or request changes.". Requires: no open transaction.
Result<> review_job_document(store::Database& connection, const records::DocumentRef& reference,
                             std::string_view action, const PrepareApplicationAttempt& prepare_attempt);

// The two review commands' work: open the store, review, and read the document back.
Result<records::TailoredResume> review_tailored_resume(const records::ReviewTailoredResumeInput& input,
                                                       const PrepareApplicationAttempt& prepare_attempt);
Result<records::TailoredCoverLetter> review_tailored_cover_letter(const records::DocumentRef& document,
                                                                  std::string_view action,
                                                                  const PrepareApplicationAttempt& prepare_attempt);

}  // namespace tovik::jobs
