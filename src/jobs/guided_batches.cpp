/*
 * Moves a worker through a batch of job applications by keeping statuses in step across the batch,
 * its items, the job queue and the attempts. Recording an outcome and continuing a batch each open
 * an immediate transaction and may then call the advance step, which picks the next job, marks it
 * as applying and returns its address, or closes the batch when nothing is left. The batch's
 * current job id ties the calls together: advancing sets it, an outcome is accepted for that job
 * alone, and pausing or completing clears it. An early failure returns before the commit, so none
 * of the writes are kept.
 */
#include "jobs/guided_batches.h"

#include <cstdint>
#include <string>
#include <utility>

#include "store/sqlite/query.h"
#include "store/sqlite/transaction.h"
#include "store/time_and_ids/clock.h"
#include "support/text.h"

namespace tovik::jobs {

namespace {

// Used both when no batch can resume the named job and when the advance step cannot take it.
constexpr std::string_view k_no_longer_waiting = "This job is no longer waiting. Refresh the application queue.";
constexpr std::size_t k_note_limit = 500;

// The id keys the three updates that make the job current; the address is what the caller gets
// back.
struct NextJob {
    std::string queue_item_id;
    std::string address;
};

// The statuses one outcome writes: the batch item's, the queue row's and the attempt's.
struct OutcomeStatuses {
    // The action is the key compared with the user's input; the other three are the values stored.
    std::string_view action;
    std::string_view item;
    std::string_view queue;
    std::string_view attempt;
};

// Pausing puts the job back among the ready ones, so a later continue can take it up again. The
// attempt has its own vocabulary, so its status cannot be copied from the item's.
constexpr OutcomeStatuses k_outcomes[] = {
    {"submitted", "submitted", "submitted", "submitted_confirmed_by_user"},
    {"skipped", "skipped", "skipped", "skipped_by_user"},
    {"needs_information", "needs_information", "needs_information", "needs_information"},
    {"pause", "ready", "application_ready", "ready_for_guided_apply"},
};

// The match is exact, including case. The pointer leads into the constant table and needs no
// owner; null means an unknown action.
const OutcomeStatuses* find_outcome(std::string_view action) {
    for (const OutcomeStatuses& outcome : k_outcomes)
        if (outcome.action == action)
            return &outcome;
    return nullptr;
}

// Tab, line feed and carriage return are allowed in a reminder; every other C0 or C1
// control character is not.
bool is_acceptable_note(std::string_view note) {
    // The limit is inclusive: 500 characters pass and 501 fail.
    if (support::character_count(note) > k_note_limit)
        return false;
    // The test needs code points, not bytes: "À" is stored as C3 80, and its second byte would
    // look like a C1 control character although the letter is U+00C0.
    for (char32_t code_point : support::decode_utf8(note)) {
        if (code_point == U'\t' || code_point == U'\n' || code_point == U'\r')
            continue;
        if (code_point <= 0x1F || (code_point >= 0x7F && code_point <= 0x9F))
            return false;
    }
    return true;
}

// Both ids are needed because an outcome touches the item within this batch and the attempt, and
// the user's input names neither.
struct CurrentApplication {
    std::string batch_id;
    std::string attempt_id;
};

// The worker's current application for the job: its active batch names the job, the
// batch item and the queue row of the batch's run are "applying", and an attempt of that
// run holds the queue row's résumé. The first attempt is taken when several match.
Result<std::optional<CurrentApplication>> find_current_application(store::Database& connection,
                                                                   std::string_view worker_id,
                                                                   std::string_view queue_item_id) {
    // The shared fragment begins and ends with a space, which keeps the joined SQL valid. The
    // ORDER BY makes the choice among several attempts repeatable.
    return store::query_row(
        connection,
        "SELECT b.id,a.id" + std::string(k_current_application_rows) + "ORDER BY a.id LIMIT 1",
        [](const store::Row& row) -> Result<CurrentApplication> {
            return CurrentApplication{TRY(row.text(0)), TRY(row.text(1))};
        },
        worker_id, queue_item_id);
}

// Needs the caller's transaction: three tables change one after another, and a stop between them
// would leave their statuses disagreeing.
Result<> write_outcome(store::Database& connection, const CurrentApplication& current,
                       const records::UpdateGuidedApplicationInput& input, const OutcomeStatuses& outcome,
                       const std::optional<std::string>& trimmed_note) {
    const int64_t now = store::now_ms();
    // The batch id is part of the key, so an item for the same job in another batch keeps its
    // status.
    TRY(store::execute(connection,
                       "UPDATE job_application_batch_items SET status=?3,updated_at=?4 "
                       "WHERE batch_id=?1 AND queue_item_id=?2",
                       current.batch_id, input.queue_item_id, outcome.item, now));
    // The reminder is cleared by a final outcome, replaced by a note sent with
    // "needs_information" (an empty one clears it), and kept in every other case.
    if (outcome.action == "submitted" || outcome.action == "skipped") {
        TRY(store::execute(connection,
                           "UPDATE job_application_queue SET status=?2,information_note=NULL,updated_at=?3 WHERE id=?1",
                           input.queue_item_id, outcome.queue, now));
    } else if (outcome.action == "needs_information" && trimmed_note) {
        // An empty optional is stored as NULL. A note of two spaces arrives here trimmed to "" and
        // clears the reminder, while a note that was never sent goes to the last branch and leaves
        // the old one in place.
        std::optional<std::string> stored;
        if (!trimmed_note->empty())
            stored = *trimmed_note;
        TRY(store::execute(connection,
                           "UPDATE job_application_queue SET status=?2,information_note=?3,updated_at=?4 WHERE id=?1",
                           input.queue_item_id, outcome.queue, stored, now));
    } else {
        TRY(store::execute(connection, "UPDATE job_application_queue SET status=?2,updated_at=?3 WHERE id=?1",
                           input.queue_item_id, outcome.queue, now));
    }
    // Updates the one attempt that was found; other attempts that matched the same job are left as
    // they were.
    TRY(store::execute(connection, "UPDATE job_application_attempts SET status=?2,updated_at=?3 WHERE id=?1",
                       current.attempt_id, outcome.attempt, now));
    return {};
}

// Clearing the current job along with the status means no application of this batch counts as
// current until the advance step sets one again.
Result<> pause_batch(store::Database& connection, std::string_view batch_id) {
    return store::execute(connection,
                          "UPDATE job_application_batches SET status='paused',current_queue_item_id=NULL,"
                          "completed_at=NULL,updated_at=?2 WHERE id=?1",
                          batch_id, store::now_ms());
}

// The batch of the worker that holds the job and may resume it: the job waits for
// information (its item and queue row both), or it is the active batch's current job.
Result<std::optional<std::string>> find_resumable_batch(store::Database& connection, std::string_view worker_id,
                                                        std::string_view queue_item_id) {
    // A job that was merely paused has a "ready" item and does not match here, so it is taken up
    // again by continuing without naming a job. Both tables must agree on the status, and the
    // oldest batch wins when several hold the job.
    return store::query_row(
        connection,
        "SELECT b.id FROM job_application_batches b "
        "JOIN job_application_batch_items i ON i.batch_id=b.id AND i.queue_item_id=?2 "
        "JOIN job_application_queue q ON q.id=i.queue_item_id AND q.worker_id=b.worker_id "
        "AND q.worker_run_id=b.originating_run_id "
        "WHERE b.worker_id=?1 AND b.status IN ('paused','ready','active') AND ("
        "(i.status='needs_information' AND q.status='needs_information') OR "
        "(b.status='active' AND b.current_queue_item_id=?2 AND i.status='applying' AND q.status='applying')) "
        "ORDER BY b.created_at,b.id LIMIT 1",
        [](const store::Row& row) { return row.text(0); }, worker_id, queue_item_id);
}

Result<std::optional<std::string>> find_batch_to_continue(store::Database& connection, std::string_view worker_id) {
    // Status outranks age: a ready batch created on day 5 is chosen before a paused one created on
    // day 1.
    return store::query_row(
        connection,
        "SELECT id FROM job_application_batches WHERE worker_id=?1 AND status IN ('active','ready','paused') "
        "ORDER BY CASE status WHEN 'active' THEN 0 WHEN 'ready' THEN 1 ELSE 2 END,created_at,id LIMIT 1",
        [](const store::Row& row) { return row.text(0); }, worker_id);
}

}  // namespace

Result<std::optional<std::string>> advance_job_application_batch(store::Database& connection,
                                                                 std::string_view batch_id,
                                                                 bool include_needs_information,
                                                                 const std::optional<std::string>& queue_item_id) {
    // Status also outranks position: with waiting jobs included, a ready item at position 3 is
    // taken before a waiting one at position 1. An "applying" item comes first so that a job left
    // open is reopened before a new one starts. The joins skip items whose queue row belongs to
    // another worker or run, and a null job id switches that filter off.
    auto next = TRY(store::query_row(
        connection,
        "SELECT q.id,q.canonical_job_url FROM job_application_batch_items i "
        "JOIN job_application_batches b ON b.id=i.batch_id "
        "JOIN job_application_queue q ON q.id=i.queue_item_id AND q.worker_id=b.worker_id "
        "AND q.worker_run_id=b.originating_run_id "
        "WHERE i.batch_id=?1 AND (?2 IS NULL OR i.queue_item_id=?2) "
        "AND (i.status IN ('applying','ready') OR (?3 AND i.status='needs_information')) "
        "ORDER BY CASE i.status WHEN 'applying' THEN 0 WHEN 'ready' THEN 1 ELSE 2 END,i.position,i.id LIMIT 1",
        [](const store::Row& row) -> Result<NextJob> { return NextJob{TRY(row.text(0)), TRY(row.text(1))}; },
        batch_id, queue_item_id, include_needs_information));
    const int64_t now = store::now_ms();
    if (next) {
        TRY(store::execute(connection,
                           "UPDATE job_application_batch_items SET status='applying',updated_at=?3 "
                           "WHERE batch_id=?1 AND queue_item_id=?2",
                           batch_id, next->queue_item_id, now));
        // The reminder is not touched here, so a job resumed after waiting for information still
        // carries its note.
        TRY(store::execute(connection, "UPDATE job_application_queue SET status='applying',updated_at=?2 WHERE id=?1",
                           next->queue_item_id, now));
        // The lookup of the current application requires the active status and the current job id
        // together, so both are set in one update.
        TRY(store::execute(connection,
                           "UPDATE job_application_batches SET status='active',current_queue_item_id=?2,"
                           "completed_at=NULL,updated_at=?3 WHERE id=?1",
                           batch_id, next->queue_item_id, now));
        return std::optional<std::string>(std::move(next->address));
    }
    // This must come before the closing steps: one named job being unavailable says nothing about
    // the rest of the batch, which therefore must not be paused or completed.
    if (queue_item_id)
        return fail(std::string(k_no_longer_waiting));
    // Waiting items count even when the caller left them out of the search. Items "submitted",
    // "skipped" and "needs_information" pause the batch; with the last one "submitted" as well, it
    // completes.
    const bool waiting = TRY(store::query_bool(
        connection,
        "SELECT EXISTS(SELECT 1 FROM job_application_batch_items WHERE batch_id=?1 AND status='needs_information')",
        batch_id));
    if (waiting) {
        TRY(pause_batch(connection, batch_id));
    } else {
        TRY(store::execute(connection,
                           "UPDATE job_application_batches SET status='completed',current_queue_item_id=NULL,"
                           "completed_at=?2,updated_at=?2 WHERE id=?1",
                           batch_id, now));
    }
    return std::optional<std::string>{};
}

Result<std::optional<std::string>> record_guided_application_outcome(
    store::Database& connection, const records::UpdateGuidedApplicationInput& input) {
    // The action and the note are checked before the transaction begins, so bad input never takes
    // the write lock.
    const OutcomeStatuses* outcome = find_outcome(input.action);
    if (!outcome)
        return fail("Choose submitted, skipped, needs information, or pause.");
    std::optional<std::string> trimmed_note;
    if (input.information_note) {
        // Trimming comes before the length check, so outer white space does not use up the limit.
        trimmed_note = std::string(support::trim_white_space(*input.information_note));
        // A note sent with another action is refused even when it is empty; the field has to be
        // absent there.
        if (outcome->action != "needs_information" || !is_acceptable_note(*trimmed_note))
            return fail("Use a reminder of up to 500 characters when pausing for information.");
    }

    // An immediate transaction takes SQLite's write lock before the lookup, so no other connection
    // can change the current application between finding it and updating it.
    auto transaction = TRY(store::Transaction::begin(connection, store::TransactionKind::Immediate));
    auto current = TRY(find_current_application(connection, input.worker_id, input.queue_item_id));
    if (!current)
        return fail("That application is no longer current. Reopen Guided Apply.");
    // Has to run before the batch moves on: the item would otherwise still be "applying", and the
    // advance step would pick the same job again.
    TRY(write_outcome(connection, *current, input, *outcome, trimmed_note));

    std::optional<std::string> next;
    // These two outcomes stop the batch even if other jobs are ready; going on then takes a
    // separate continue call.
    if (outcome->action == "pause" || outcome->action == "needs_information") {
        TRY(pause_batch(connection, current->batch_id));
    } else {
        // The count is taken afresh from the items, including the one just written, so it cannot
        // drift: two submitted and one skipped give 3, whatever was stored before.
        TRY(store::execute(connection,
                           "UPDATE job_application_batches SET completed_count=(SELECT COUNT(*) FROM "
                           "job_application_batch_items WHERE batch_id=?1 AND status IN ('submitted','skipped')) "
                           "WHERE id=?1",
                           current->batch_id));
        // Waiting jobs are left out here, so finishing one job does not bring back another that
        // still lacks information.
        next = TRY(advance_job_application_batch(connection, current->batch_id, false, std::nullopt));
    }
    // The address is returned after the commit, so a job is not opened unless its new status was
    // saved.
    TRY(transaction.commit());
    return next;
}

Result<std::optional<std::string>> continue_guided_application_batch(store::Database& connection,
                                                                     std::string_view worker_id,
                                                                     const std::optional<std::string>& queue_item_id) {
    auto transaction = TRY(store::Transaction::begin(connection, store::TransactionKind::Immediate));
    std::string batch_id;
    if (queue_item_id) {
        // Looks across all of the worker's batches, because making this job current while another
        // is open would leave two applications in progress. The named job being current already is
        // no conflict. Continuing without a job needs no such check, since an active batch is
        // chosen first.
        const bool elsewhere = TRY(store::query_bool(
            connection,
            "SELECT EXISTS(SELECT 1 FROM job_application_batches WHERE worker_id=?1 AND status='active' "
            "AND current_queue_item_id IS NOT NULL AND current_queue_item_id<>?2)",
            worker_id, *queue_item_id));
        if (elsewhere)
            return fail("Choose Stop for now in the current application before resuming this job.");
        auto batch = TRY(find_resumable_batch(connection, worker_id, *queue_item_id));
        if (!batch)
            return fail(std::string(k_no_longer_waiting));
        batch_id = std::move(*batch);
    } else {
        auto batch = TRY(find_batch_to_continue(connection, worker_id));
        if (!batch)
            return fail("There are no prepared applications waiting.");
        batch_id = std::move(*batch);
    }
    // Waiting jobs are allowed here because the user asked to go on; without a named job they
    // still come after the applying and ready ones.
    auto address = TRY(advance_job_application_batch(connection, batch_id, true, queue_item_id));
    // Commits even when there is no address, since the advance step may have closed the batch and
    // that change has to be kept.
    TRY(transaction.commit());
    return address;
}

}  // namespace tovik::jobs
