/*
 * Takes a run through its queue of job postings one at a time, with the progress kept in the
 * database. A claim first checks that the step attempt is still accepted, then waits, completes
 * the step because nothing is queued, or marks the next posting as being read and returns its
 * address. These checks and writes share one immediate transaction, so two claims cannot take the
 * same posting, and the address is returned only after the commit.
 */
#include "runs/jobs/job_posting_claim.h"

#include <nlohmann/json.hpp>

#include "json/writer.h"
#include "records/workers/step_type.h"
#include "run_records/step_run_transitions.h"
#include "store/time_and_ids/clock.h"
#include "store/sqlite/query.h"
#include "store/sqlite/transaction.h"
#include "support/url.h"

namespace tovik::runs {

Result<std::optional<QueuedJobPosting>> find_next_queued_job_posting(store::Database& connection,
                                                                     std::string_view run_id) {
    // The position decides and the id settles equal positions, so the choice is the same for as
    // long as the queue is unchanged.
    return store::query_row(
        connection,
        "SELECT id,canonical_job_url FROM job_application_queue WHERE worker_run_id=?1 AND status='queued' ORDER BY "
        "position,id LIMIT 1",
        [](const store::Row& row) -> Result<QueuedJobPosting> {
            return QueuedJobPosting{TRY(row.text(0)), TRY(row.text(1))};
        },
        run_id);
}

Result<JobPostingCounts> count_read_job_postings(store::Database& connection, std::string_view run_id) {
    // Each comparison yields 1 or 0, so the sums count rows: three postings ready and one needing
    // attention give 3 and 1. Over no rows SUM is null, which COALESCE turns into 0.
    auto counts = TRY(store::query_row(
        connection,
        "SELECT COALESCE(SUM(status='detail_ready'),0),COALESCE(SUM(status='needs_attention'),0) FROM "
        "job_application_queue WHERE worker_run_id=?1",
        [](const store::Row& row) -> Result<JobPostingCounts> {
            return JobPostingCounts{TRY(row.integer(0)), TRY(row.integer(1))};
        },
        run_id));
    return counts.value_or(JobPostingCounts{});
}

Result<PostingClaim> claim_next_job_posting(store::Database& connection, const StepAttemptIdentity& attempt) {
    auto transaction = TRY(store::Transaction::begin(connection, store::TransactionKind::Immediate));
    if (TRY(accept_live_step_response(connection, attempt)) != records::step_types::read_job_postings)
        return fail("This step cannot read the job queue");
    // The one posting being read is the lock: its page may still be loading, and its
    // report or time limit claims the next one.
    bool running = TRY(store::query_bool(connection, "SELECT status='running' FROM worker_runs WHERE id=?1",
                                         attempt.run_id));
    bool reading = TRY(store::query_bool(
        connection,
        "SELECT EXISTS(SELECT 1 FROM job_application_queue WHERE worker_run_id=?1 AND status='reading_posting')",
        attempt.run_id));
    // Both cases are a wait, not a failure, and return without a commit because no posting has
    // been claimed.
    if (!running || reading)
        return posting_claim::Wait{};

    std::int64_t now = store::now_ms();
    auto next = TRY(find_next_queued_job_posting(connection, attempt.run_id));
    // Nothing is queued and nothing is being read, so the step is done. This also holds for a run
    // without postings, whose output then has 0 for both counts.
    if (!next) {
        JobPostingCounts counts = TRY(count_read_job_postings(connection, attempt.run_id));
        nlohmann::json output = {{"needsAttention", counts.needs_attention}, {"postingsRead", counts.detail_ready}};
        // The step must still be running to be completed. A false answer fails the claim without a
        // commit.
        if (!TRY(run_records::complete_step_run(
                connection, attempt.step_run_id,
                {.from = {records::step_run_statuses::running}, .at = now, .output_json = json::to_text(output)})))
            return fail("Stale live-step response ignored");
        TRY(transaction.commit());
        return posting_claim::StepCompleted{};
    }
    // A bad address returns before the updates below, so the posting stays queued and its attempt
    // count is not raised.
    auto address = support::Url::parse(next->canonical_job_url);
    if (!address)
        return fail(ErrorKind::invalid_address, std::string(k_invalid_job_address));
    if (address->scheme() != "http" && address->scheme() != "https")
        return fail(ErrorKind::invalid_address, std::string(k_job_address_not_web));
    // This status makes the next claim wait. The raised count and the cleared error belong to the
    // attempt that starts now.
    TRY(store::execute(connection,
                       "UPDATE job_application_queue SET status='reading_posting',attempt_count=attempt_count+1,"
                       "last_error=NULL,updated_at=?2 WHERE id=?1",
                       next->queue_item_id, now));
    // The browser state keeps the address as it was queued, while Navigate carries the parsed
    // form, so the two texts can differ.
    TRY(store::execute(connection, "UPDATE browser_runtime_state SET current_url=?2,updated_at=?3 WHERE profile_id=?1",
                       attempt.runtime_id, next->canonical_job_url, now));
    TRY(transaction.commit());
    return posting_claim::Navigate{next->queue_item_id, address->href()};
}

Result<std::optional<StepAttemptIdentity>> query_step_run_attempt_for_profile(store::Database& connection,
                                                                              std::string_view profile_id,
                                                                              std::string_view run_id) {
    // Run, browser state and step must all be running, so a paused run or one bound to another
    // profile gives nothing. The placeholders take the run first and the profile second, the
    // reverse of the parameters.
    return store::query_row(
        connection,
        "SELECT sr.id,sr.attempt_count FROM worker_step_runs sr JOIN worker_runs r ON r.id=sr.worker_run_id JOIN "
        "browser_runtime_state b ON b.run_id=r.id WHERE r.id=?1 AND b.profile_id=?2 AND r.status='running' AND "
        "b.control_state='running' AND sr.status='running' AND sr.step_type_snapshot='read_job_postings'",
        [&](const store::Row& row) -> Result<StepAttemptIdentity> {
            return StepAttemptIdentity{std::string(profile_id), std::string(run_id), TRY(row.text(0)),
                                       TRY(row.integer(1))};
        },
        run_id, profile_id);
}

}  // namespace tovik::runs
