/*
 * Handles what happens to a post after scheduling: the periodic pass over due jobs, cancellation,
 * and edits to a draft's intended delivery. The pass sends nothing to a social network itself; it
 * moves each due job from 'scheduled' to 'needs_attention' with a sentence saying why. Cancelling
 * accepts jobs in either of those states, so a job the pass has flagged can still be withdrawn.
 * The two user actions first look up the owning worker, which gives a clear "not found" answer and
 * the id needed to rebuild the workspace.
 */
#include "marketing/publication/publication_jobs.h"

#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "marketing/handoffs/handoff_authorization.h"
#include "marketing/handoffs/handoff_records.h"
#include "marketing/publication/delivery_records.h"
#include "marketing/workspace/workspace.h"
#include "records/marketing/marketing_inputs.h"
#include "marketing/tables/marketing_store.h"
#include "store/sqlite/query.h"
#include "store/sqlite/statement.h"
#include "store/time_and_ids/clock.h"
#include "support/text.h"

namespace tovik::marketing {

namespace {

constexpr std::string_view k_changed_after_scheduling =
    "The approved text or media changed after this post was scheduled. Review it and schedule the exact version again.";
constexpr std::string_view k_reconnect_account =
    "The social account needs to be connected again before this post can be published.";
constexpr std::string_view k_no_publisher =
    "The connected publisher is not enabled in this build. Reconnect after the provider adapter is installed.";
constexpr std::size_t k_destination_characters = 200;

// Owns its strings, so a job stays usable after the statement has moved past its row.
struct DueJob {
    std::string id;
    std::string draft_id;
    std::string draft_version_id;
    std::string authorization_json;
    std::string connection_status;
    bool connection_enabled;
    std::string capabilities_json;
};

// Braced initialization evaluates from left to right, so members, column indexes and the SELECT in
// the pass must keep one order.
Result<DueJob> read_due_job(const store::Row& row) {
    return DueJob{TRY(row.text(0)), TRY(row.text(1)), TRY(row.text(2)), TRY(row.text(3)),
                  TRY(row.text(4)), TRY(row.boolean(5)), TRY(row.text(6))};
}

// The first `count` scalar values of `text`.
std::string first_characters(std::string_view text, std::size_t count) {
    // Cutting decoded code points instead of bytes keeps a multi-byte character whole: 201 times
    // "é" is 402 bytes and comes back as 200 characters in 400 bytes.
    std::u32string code_points = support::decode_utf8(text);
    // Without this test, `resize` would lengthen a shorter text with null characters.
    if (code_points.size() > count)
        code_points.resize(count);
    return support::encode_utf8(code_points);
}

}  // namespace

Result<std::int64_t> run_publication_tick() {
    store::Database connection = TRY(tables::open_database_with_foreign_keys());
    // One clock reading serves the handoff refresh, the due test and the row stamps, so the whole
    // pass agrees on a single moment.
    std::int64_t now = store::now_ms();
    // A failure here ends the pass before any job is read.
    TRY(handoffs::refresh_marketing_handoffs(connection, now));
    // A job scheduled for exactly `now` is due. Oldest come first, and the limit bounds one pass;
    // since handled jobs leave 'scheduled', the next pass reaches those left over.
    store::Statement due = TRY(connection.prepare(
        "SELECT j.id,j.draft_id,j.draft_version_id,j.authorization_json,c.status,c.enabled,c.capabilities_json "
        "FROM marketing_publication_jobs j JOIN marketing_social_connections c ON c.id=j.connection_id "
        "WHERE j.status='scheduled' AND j.scheduled_for<=?1 ORDER BY j.scheduled_for,j.id LIMIT ?2"));
    TRY(due.bind_all(now, k_publication_jobs_per_pass));
    // All rows are collected before the loop, so the updates do not change the table while the
    // query is still stepping through it.
    std::vector<DueJob> jobs = TRY(store::list_rows(due, read_due_job));
    for (const DueJob& job : jobs) {
        bool authorized =
            TRY(handoffs::check_scheduled_post_authorization(connection, job.draft_id, job.draft_version_id,
                                                          job.authorization_json));
        // Authorization is judged first, so changed content is reported even when the account also
        // needs reconnecting. With valid authorization, a ready, enabled account that can publish
        // gets the no-publisher sentence, and any other account gets the reconnect one.
        std::string_view sentence = !authorized ? k_changed_after_scheduling
                                    : connection_can_publish(job.connection_status, job.connection_enabled,
                                                             job.capabilities_json)
                                        ? k_no_publisher
                                        : k_reconnect_account;
        // Repeating the status test keeps a job cancelled since the query from being pulled back
        // to 'needs_attention'; the update then simply matches no row.
        TRY(store::execute(connection,
                           "UPDATE marketing_publication_jobs SET status='needs_attention',error_message=?2,"
                           "last_attempt_at=?3,attempt_count=attempt_count+1,updated_at=?3 "
                           "WHERE id=?1 AND status='scheduled'",
                           job.id, sentence, now));
    }
    // Counts the jobs picked up as due, including one whose update matched no row.
    return static_cast<std::int64_t>(jobs.size());
}

Result<nlohmann::json> cancel_marketing_publication(std::string_view id) {
    store::Database connection = TRY(tables::open_database_with_foreign_keys());
    std::optional<std::string> worker = TRY(store::query_row(
        connection, "SELECT worker_id FROM marketing_publication_jobs WHERE id=?1",
        [](const store::Row& row) { return row.text(0); }, id));
    if (!worker)
        return fail("Scheduled post not found");
    // The allowed states sit in the UPDATE itself, so test and change are one step. A second
    // cancel of the same job finds 'cancelled', changes nothing and is refused below.
    TRY(store::execute(connection,
                       "UPDATE marketing_publication_jobs SET status='cancelled',updated_at=?2 "
                       "WHERE id=?1 AND status IN ('scheduled','needs_attention')",
                       id, store::now_ms()));
    // Reads the count of the latest write on this connection, so no other write may come between
    // it and the UPDATE.
    if (connection.changes() == 0)
        return fail("This scheduled post can no longer be cancelled");
    return build_marketing_workspace(connection, *worker);
}

Result<nlohmann::json> update_marketing_draft_delivery(const records::MarketingDraftDeliveryInput& input) {
    std::optional<std::string> destination;
    if (input.intended_destination) {
        // Trimming comes before the cut, so leading spaces do not use up the 200 characters.
        std::string trimmed = first_characters(support::trim_white_space(*input.intended_destination),
                                               k_destination_characters);
        // A blank destination is treated like an absent one and stored as NULL.
        if (!trimmed.empty())
            destination = std::move(trimmed);
    }
    store::Database connection = TRY(tables::open_database_with_foreign_keys());
    std::optional<std::string> worker = TRY(store::query_row(
        connection, "SELECT worker_id FROM marketing_drafts WHERE id=?1",
        [](const store::Row& row) { return row.text(0); }, input.id));
    if (!worker)
        return fail("Marketing draft not found");
    // Both delivery columns are written on each call, so leaving the destination out clears the
    // stored one; a caller changing only the time must send the destination again.
    TRY(store::execute(connection,
                       "UPDATE marketing_drafts SET intended_destination=?2,intended_time=?3,updated_at=?4 WHERE id=?1",
                       input.id, destination, input.intended_time, store::now_ms()));
    return build_marketing_workspace(connection, *worker);
}

}  // namespace tovik::marketing
