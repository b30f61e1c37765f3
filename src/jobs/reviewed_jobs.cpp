/*
 * Joins a saved job, its tailored documents and its queue entry. Reading the documents and
 * preparing the job both start from find_live_job_match, which decides whether a result counts as
 * a live saved job and brings its queue status along. Preparing then runs a fixed chain inside one
 * write transaction: address, pinned documents, current cover letter, queue status, queue row,
 * attempt. The attempt is created from the row just written, so that order matters, and a return
 * before the commit discards the writes. Export stands apart and passes one pinned version on to
 * the Word writer.
 */
#include "jobs/reviewed_jobs.h"

#include <array>
#include <algorithm>

#include "jobs/application_attempts.h"
#include "jobs/candidate_library.h"
#include "jobs/document_review.h"
#include "jobs/documents/document_blocks.h"
#include "jobs/documents/document_export.h"
#include "jobs/job_board.h"
#include "jobs/tailored_documents.h"
#include "json/writer.h"
#include "records/engine/json_forms.h"
#include "store/sqlite/query.h"
#include "store/sqlite/transaction.h"
#include "store/time_and_ids/clock.h"
#include "store/time_and_ids/ids.h"
#include "support/url.h"

namespace tovik::jobs {

namespace {

constexpr std::string_view k_changed_letter = "The cover letter changed. Reopen the job and review its current documents.";

// Takes "ready", the default status in the document tables, as well as "approved".
bool reviewed(std::string_view status) {
    return status == "ready" || status == "approved";
}

// An absent status is in no list, so a job without a queue item answers false whichever list is
// asked about.
bool is_one_of(const std::optional<std::string>& status, std::initializer_list<std::string_view> statuses) {
    return status && std::ranges::find(statuses, std::string_view(*status)) != statuses.end();
}

// The pinned document of `kind`, once it is reviewed and its HTML has a readable body.
Result<> check_pinned(store::Database& connection, records::DocumentKind kind, const records::DocumentVersionPin& pin,
                      std::string_view worker_id, std::string_view result_id) {
    records::DocumentRef reference{kind, pin.id, std::string(worker_id), std::string(result_id), pin.version_number};
    PinnedDocumentVersion pinned = TRY(load_pinned_document_version(connection, reference));
    if (!reviewed(pinned.status))
        return fail("Review the current application documents before preparing this job.");
    // The parsed blocks are thrown away; the call is made for its error, which stops the
    // preparation before anything is queued.
    TRY(read_document_blocks(kind, pinned.rendered_html));
    return {};
}

// Looks at the form of the address and opens no connection. Text that cannot be parsed gets its
// own message; a parsed address is refused for a scheme other than http or https, an empty host,
// or a user name or password in it.
Result<> check_job_address(std::string_view address) {
    auto url = support::Url::parse(address);
    if (!url)
        return fail("This job has an unreadable application address.");
    if ((url->scheme() != "https" && url->scheme() != "http") || url->hostname().empty() || url->has_credentials())
        return fail("This job needs a valid web address.");
    return {};
}

}  // namespace

Result<std::optional<LiveJobMatch>> find_live_job_match(store::Database& connection, std::string_view worker_id,
                                                        std::string_view result_id) {
    // The queue is a LEFT JOIN, so a job not yet queued still gives a row, with a null status. The
    // queue's UNIQUE (worker_id, result_id) keeps the join to one row at most. A result without a
    // source_url is filtered out here, which lets the reader below take that column as required
    // text.
    return store::query_row(
        connection,
        "SELECT r.worker_run_id,r.title,r.source_url,q.status FROM worker_results r "
        "JOIN workers w ON w.id=r.worker_id AND w.template_id='job-application-assistant' "
        "JOIN worker_runs run ON run.id=r.worker_run_id AND run.worker_id=w.id AND run.execution_mode='live' "
        "LEFT JOIN job_application_queue q ON q.worker_id=w.id AND q.result_id=r.id "
        "WHERE w.id=?1 AND r.id=?2 AND r.source_url IS NOT NULL AND json_extract(r.metadata_json,'$.resultKind')='job_match'",
        [](const store::Row& row) -> Result<LiveJobMatch> {
            return LiveJobMatch{TRY(row.text(0)), TRY(row.text(1)), TRY(row.text(2)), TRY(row.optional_text(3))};
        },
        worker_id, result_id);
}

Result<std::optional<std::string>> find_job_cover_letter_id(store::Database& connection, std::string_view worker_id,
                                                            std::string_view result_id) {
    // A worker has at most one bound profile, and letters are unique per worker, result and
    // profile, so at most one row matches. A letter made for a profile the worker used earlier is
    // not found, and a worker without a profile gets none.
    return store::query_row(
        connection,
        "SELECT d.id FROM tailored_cover_letters d JOIN worker_candidate_profiles p "
        "ON p.worker_id=d.worker_id AND p.candidate_profile_id=d.candidate_profile_id WHERE d.worker_id=?1 AND "
        "d.result_id=?2",
        [](const store::Row& row) { return row.text(0); }, worker_id, result_id);
}

Result<bool> has_attempt_with_materials(store::Database& connection, std::string_view worker_id,
                                        std::string_view result_id, std::string_view resume_id,
                                        const std::optional<std::string>& cover_letter_id) {
    // The letter is compared with IS because a null compared with = is never true in SQL: an
    // attempt without a letter would then not match a request without one. The run is compared
    // too, so an attempt recorded under another run than the queue item's does not count.
    return store::query_bool(
        connection,
        "SELECT EXISTS(SELECT 1 FROM job_application_attempts a JOIN job_application_queue q ON q.id=a.queue_item_id "
        "WHERE q.worker_id=?1 AND q.result_id=?2 AND a.worker_run_id=q.worker_run_id AND a.tailored_resume_id=?3 AND "
        "a.tailored_cover_letter_id IS ?4)",
        worker_id, result_id, resume_id, cover_letter_id);
}

Result<std::string> get_job_documents(store::Database& connection, std::string_view worker_id,
                                      std::string_view result_id) {
    // The reads share one snapshot, so the status and the documents cannot come from before and
    // after another connection's write. Deferred is enough because nothing is written, and no
    // write lock is taken.
    auto transaction = TRY(store::Transaction::begin(connection, store::TransactionKind::Deferred));
    const bool has_profile = TRY(load_bound_candidate_profile(connection, worker_id)).has_value();
    auto match = TRY(find_live_job_match(connection, worker_id, result_id));
    auto resume = TRY(load_tailored_resume(connection, worker_id, result_id));
    auto letter = TRY(load_tailored_cover_letter(connection, worker_id, result_id));
    TRY(transaction.commit());
    // The documents keep their records' declared key order, so the view is written as text.
    std::string out = "{\"hasCandidateProfile\":";
    out += has_profile ? "true" : "false";
    out += ",\"applicationStatus\":";
    if (!match)
        out += "null";
    else
        tovik::json::write_string(out, match->queue_status.value_or("available"));
    out += ",\"resume\":";
    // The record's text is already JSON and goes in as it stands; write_string would turn it into
    // one quoted string.
    out += resume ? records::write_text(*resume) : "null";
    out += ",\"cover_letter\":";
    out += letter ? records::write_text(*letter) : "null";
    out += '}';
    return out;
}

Result<std::string> export_job_document(store::Database& connection, const records::DocumentRef& reference,
                                        const std::filesystem::path& downloads) {
    // The status is not tested here but handed on with the version, so the refusal of an
    // unreviewed document is left to the export call.
    PinnedDocumentVersion pinned = TRY(load_pinned_document_version(connection, reference));
    return export_document_version(ExportedVersion{reference.kind, pinned.status, pinned.job_title,
                                                   pinned.rendered_html, reference.version_number},
                                   downloads);
}

Result<std::string> prepare_reviewed_job(store::Database& connection, std::string_view worker_id,
                                         std::string_view result_id, const records::DocumentVersionPin& resume,
                                         const std::optional<records::DocumentVersionPin>& cover_letter) {
    // Immediate takes the write lock before the first check. Another connection therefore cannot
    // change the queue status or the cover letter between the checks and the insert that relies on
    // them.
    auto transaction = TRY(store::Transaction::begin(connection, store::TransactionKind::Immediate));
    auto match = TRY(find_live_job_match(connection, worker_id, result_id));
    if (!match)
        return fail("Open a saved job from a live Job Application Assistant run.");
    TRY(check_job_address(match->source_url));
    TRY(check_pinned(connection, records::DocumentKind::resume, resume, worker_id, result_id));
    if (cover_letter)
        TRY(check_pinned(connection, records::DocumentKind::cover_letter, *cover_letter, worker_id, result_id));
    auto letter_id = TRY(find_job_cover_letter_id(connection, worker_id, result_id));
    // Both directions are refused: a pinned letter that is not the current one, and no pinned
    // letter while one exists. With current letter "L2", a pin on "L1" fails and so does a request
    // without a pin. Past this line letter_id equals the pinned id, or both are absent, so the
    // code below can use letter_id alone.
    if (cover_letter ? letter_id != cover_letter->id : letter_id.has_value())
        return fail(std::string(k_changed_letter));

    const auto& status = match->queue_status;
    if (is_one_of(status, {"skipped", "applying", "submitted", "application_ready", "needs_information"})) {
        // Asked again for a job already past preparation: the same materials are an answer,
        // other ones a refusal; either way nothing is written.
        if (TRY(has_attempt_with_materials(connection, worker_id, result_id, resume.id, letter_id)))
            return *status;
        return fail("This job already has an application with different materials. Review its existing queue entry.");
    }
    // This is a list of what may be overwritten: a status not named in either list is refused and
    // not reset to "resume_ready" by the upsert below. The test for a present status comes first
    // because a job without a queue item has to pass.
    if (status && !is_one_of(status, {"queued", "failed", "detail_ready", "resume_ready"}))
        return fail("This job is being prepared. Reopen it once the current step finishes.");

    const JobBoardConnector connector = classify_job_board(match->source_url);
    const std::string id = store::new_id("job-queue");
    const std::int64_t now = store::now_ms();
    // A new row goes to the end of its run: positions 0, 1 and 2 give 3, and an empty run gives 0
    // through the -1. When the worker already has this job, the existing row keeps its id, run,
    // position, title, connector and creation time; the new id is then unused, and just the
    // status, documents, error and update time change.
    TRY(store::execute(
        connection,
        "INSERT INTO job_application_queue(id,worker_id,worker_run_id,result_id,canonical_job_url,status,position,"
        "job_title,connector_id,connector_mode,tailored_resume_id,tailored_cover_letter_id,created_at,updated_at) "
        "VALUES(?1,?2,?3,?4,?5,'resume_ready',(SELECT COALESCE(MAX(position),-1)+1 FROM job_application_queue WHERE "
        "worker_run_id=?3),?6,?7,?8,?9,?10,?11,?11) "
        "ON CONFLICT(worker_id,result_id) DO UPDATE SET status='resume_ready',tailored_resume_id=excluded.tailored_resume_id,"
        "tailored_cover_letter_id=excluded.tailored_cover_letter_id,last_error=NULL,updated_at=excluded.updated_at",
        id, worker_id, match->worker_run_id, result_id, match->source_url, match->title, connector.connector_id,
        connector.connector_mode, resume.id, letter_id, now));
    const std::int64_t prepared =
        TRY(create_job_application_attempt(connection, worker_id, match->worker_run_id, "ask_first", result_id));
    // The call answers with a count, and one job was asked for. Another number returns before the
    // commit, so the queue row written above is undone with it.
    if (prepared != 1)
        return fail("This application could not be prepared. Reopen the job to review its current state.");
    TRY(transaction.commit());
    return std::string("application_ready");
}

}  // namespace tovik::jobs
