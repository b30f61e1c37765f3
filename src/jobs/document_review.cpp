/*
 * Carries a reviewer's decision on a résumé or cover letter into the store. The two commands open
 * a database and hand over to review_job_document, which checks the pinned version, writes the new
 * status and may promote the queued job in one transaction; the commands then load the document
 * again for their answer. Both kinds share the same SQL, with table and column names filled in
 * from tables_of.
 */
#include "jobs/document_review.h"

#include "jobs/documents/document_blocks.h"
#include "jobs/tailored_documents.h"
#include "store/sqlite/connection.h"
#include "store/sqlite/query.h"
#include "store/sqlite/transaction.h"
#include "store/time_and_ids/clock.h"

namespace tovik::jobs {

namespace {

// Names spliced into SQL text, because a bound parameter can stand for a value but not for a table
// or column. They come from the literals in tables_of, never from a request, and the views stay
// valid because literals live as long as the program.
struct KindTables {
    std::string_view documents;
    std::string_view versions;
    std::string_view link;
};

KindTables tables_of(records::DocumentKind kind) {
    if (kind == records::DocumentKind::resume)
        return {"tailored_resumes", "tailored_resume_versions", "tailored_resume_id"};
    return {"tailored_cover_letters", "tailored_cover_letter_versions", "tailored_cover_letter_id"};
}

constexpr std::string_view k_changed = "This document has changed. Reopen the job to review its current version.";

// Moves an approved job on to guided apply when its live run prepares applications that
// ask first, the cover letter the run writes is there, and the profile has a confirmed
// name and email address.
Result<> promote_reviewed_job(store::Database& connection, const records::DocumentRef& reference,
                              const PrepareApplicationAttempt& prepare_attempt) {
    // The queue row may lack a cover letter only when the run has no cover letter step that is
    // running or completed. Approved facts are counted by distinct type and must give 2, so two
    // approved email addresses without a full name count as 1 and do not pass. json_valid guards
    // json_extract, which raises an error on malformed JSON.
    auto run_id = TRY(store::query_row(
        connection,
        "SELECT q.worker_run_id FROM job_application_queue q "
        "JOIN worker_runs r ON r.id=q.worker_run_id AND r.worker_id=q.worker_id "
        "JOIN worker_candidate_profiles p ON p.worker_id=q.worker_id "
        "WHERE q.worker_id=?1 AND q.result_id=?2 AND q.status='resume_ready' "
        "AND r.execution_mode='live' AND r.status IN ('running','completed') "
        "AND EXISTS (SELECT 1 FROM worker_step_runs s WHERE s.worker_run_id=r.id "
        "AND s.step_type_snapshot='prepare_job_applications' AND s.status IN ('running','completed') "
        "AND json_valid(s.config_json_snapshot) AND json_extract(s.config_json_snapshot,'$.submissionPolicy')="
        "'ask_first') "
        "AND (q.tailored_cover_letter_id IS NOT NULL OR NOT EXISTS (SELECT 1 FROM worker_step_runs s "
        "WHERE s.worker_run_id=r.id AND s.step_type_snapshot='prepare_tailored_cover_letters' "
        "AND s.status IN ('running','completed'))) "
        "AND (SELECT COUNT(DISTINCT fact_type) FROM candidate_profile_facts "
        "WHERE candidate_profile_id=p.candidate_profile_id AND approved=1 AND fact_type IN ('full_name','email'))=2",
        [](const store::Row& row) { return row.text(0); }, reference.worker_id, reference.result_id));
    // Finding no row is an ordinary outcome: the approval still stands and the job is not moved
    // on.
    if (!run_id || !prepare_attempt)
        return {};
    return prepare_attempt(connection, reference.worker_id, *run_id, "ask_first", reference.result_id);
}

}  // namespace

Result<PinnedDocumentVersion> load_pinned_document_version(store::Database& connection,
                                                           const records::DocumentRef& reference) {
    const KindTables tables = tables_of(reference.kind);
    const std::string documents(tables.documents), versions(tables.versions), link(tables.link);
    // The left join keeps a document without a current version, and COALESCE then takes the HTML
    // from the document's own row. Asked for version 3, the joined row must itself carry 3; asked
    // for 0, a null current_version_id is accepted only if no version row links to the document.
    // The join also compares the link column, so a current_version_id that points at another
    // document's version matches nothing.
    const std::string query =
        "SELECT COALESCE(v.rendered_html,d.rendered_html),d.status,d.job_title FROM " + documents + " d LEFT JOIN " +
        versions + " v ON v.id=d.current_version_id AND v." + link +
        "=d.id WHERE d.id=?1 AND d.worker_id=?2 AND d.result_id=?3 AND d.candidate_profile_id=(SELECT "
        "candidate_profile_id FROM worker_candidate_profiles WHERE worker_id=?2) AND (v.version_number=?4 OR (?4=0 "
        "AND d.current_version_id IS NULL AND NOT EXISTS (SELECT 1 FROM " +
        versions + " x WHERE x." + link + "=d.id)))";
    auto pinned = TRY(store::query_row(
        connection, query,
        [](const store::Row& row) -> Result<PinnedDocumentVersion> {
            return PinnedDocumentVersion{TRY(row.text(0)), TRY(row.text(1)), TRY(row.text(2))};
        },
        reference.id, reference.worker_id, reference.result_id, reference.version_number));
    if (!pinned)
        return fail(std::string(k_changed));
    return std::move(*pinned);
}

Result<std::optional<ApprovedDocumentHtml>> load_approved_document_html(store::Database& connection,
                                                                        records::DocumentKind kind,
                                                                        std::string_view id,
                                                                        std::string_view worker_id,
                                                                        std::string_view result_id) {
    const KindTables tables = tables_of(kind);
    const std::string documents(tables.documents), versions(tables.versions), link(tables.link);
    // The caller names no version here: the current one is taken and its number returned, or 0
    // when the HTML comes from the document's row. Version rows without a current one, or a
    // current_version_id whose row is missing, give none instead of falling back to that HTML.
    const std::string query =
        "SELECT COALESCE(v.version_number,0),COALESCE(v.rendered_html,d.rendered_html) FROM " + documents +
        " d LEFT JOIN " + versions + " v ON v.id=d.current_version_id AND v." + link +
        "=d.id JOIN worker_candidate_profiles p ON p.worker_id=d.worker_id AND "
        "p.candidate_profile_id=d.candidate_profile_id WHERE d.id=?1 AND d.worker_id=?2 AND d.result_id=?3 AND "
        "d.status IN ('ready','approved') AND (v.id IS NOT NULL OR (d.current_version_id IS NULL AND NOT EXISTS "
        "(SELECT 1 FROM " +
        versions + " x WHERE x." + link + "=d.id)))";
    return store::query_row(
        connection, query,
        [](const store::Row& row) -> Result<ApprovedDocumentHtml> {
            return ApprovedDocumentHtml{TRY(row.integer(0)), TRY(row.text(1))};
        },
        id, worker_id, result_id);
}

Result<> review_job_document(store::Database& connection, const records::DocumentRef& reference,
                             std::string_view action, const PrepareApplicationAttempt& prepare_attempt) {
    const KindTables tables = tables_of(reference.kind);
    // An immediate transaction takes SQLite's write lock before the version is read, so no other
    // connection can save a newer one between the check and the update.
    auto transaction = TRY(store::Transaction::begin(connection, store::TransactionKind::Immediate));
    PinnedDocumentVersion pinned = TRY(load_pinned_document_version(connection, reference));
    std::string_view status;
    if (action == "request_changes") {
        status = "changes_requested";
    } else if (action == "approve") {
        // An approval needs a document the Word export can read, judged by its own reader.
        TRY(read_document_blocks(reference.kind, pinned.rendered_html));
        status = "approved";
    } else {
        return fail("Choose approve or request changes.");
    }
    // The id is enough to pick the row, since the pinned read has just matched its worker, result
    // and profile in this same transaction.
    TRY(store::execute(connection, "UPDATE " + std::string(tables.documents) + " SET status=?1,updated_at=?2 WHERE id=?3",
                       status, store::now_ms(), reference.id));
    // The status is written first, so the prepare callback, working on the same connection,
    // already sees the document as approved. Its failure returns before the commit.
    if (status == "approved")
        TRY(promote_reviewed_job(connection, reference, prepare_attempt));
    return transaction.commit();
}

Result<records::TailoredResume> review_tailored_resume(const records::ReviewTailoredResumeInput& input,
                                                       const PrepareApplicationAttempt& prepare_attempt) {
    constexpr std::string_view gone = "This r\u00e9sum\u00e9 is no longer available.";
    auto connection = store::open_database();
    if (!connection)
        return fail(std::string(gone));
    auto owner = store::query_row(
        *connection, "SELECT worker_id,result_id FROM tailored_resumes WHERE id=?1",
        [](const store::Row& row) -> Result<std::pair<std::string, std::string>> {
            return std::pair{TRY(row.text(0)), TRY(row.text(1))};
        },
        input.id);
    // A failed query and an absent row give the same sentence as a store that does not open.
    // Failures of the review itself pass on with their own text.
    if (!owner || !*owner)
        return fail(std::string(gone));
    records::DocumentRef reference{records::DocumentKind::resume, input.id, (*owner)->first, (*owner)->second,
                                   input.version_number};
    TRY(review_job_document(*connection, reference, input.action, prepare_attempt));
    // The review is already committed here, so a failure to load the résumé fails the command but
    // does not undo the decision.
    auto resume = TRY(load_tailored_resume(*connection, reference.worker_id, reference.result_id));
    if (!resume)
        return fail("Reopen this job to see its current r\u00e9sum\u00e9.");
    return std::move(*resume);
}

Result<records::TailoredCoverLetter> review_tailored_cover_letter(const records::DocumentRef& document,
                                                                  std::string_view action,
                                                                  const PrepareApplicationAttempt& prepare_attempt) {
    // The kind picks the tables, so a résumé reference must be turned away before the review;
    // otherwise the résumé's status would change and a cover letter would be loaded as the answer.
    if (document.kind != records::DocumentKind::cover_letter)
        return fail("Choose a cover letter to review.");
    store::Database connection = TRY(store::open_database());
    TRY(review_job_document(connection, document, action, prepare_attempt));
    auto letter = TRY(load_tailored_cover_letter(connection, document.worker_id, document.result_id));
    if (!letter)
        return fail("Reopen this job to see its current cover letter.");
    return std::move(*letter);
}

}  // namespace tovik::jobs
