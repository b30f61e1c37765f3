/*
 * Stores one publication job for an approved draft, a connected account and a time; nothing is
 * sent to a provider from here. When some destination is available, one immediate transaction runs
 * every check, inserts the job, records the scheduling step of the item's run and notes the
 * draft's intended delivery. The idempotency key links these steps: it decides whether the insert
 * adds a row, and the job's id is then read back by it. The run's status is refreshed and the
 * workspace built after the commit, on the same connection.
 */
#include "marketing/publication/publication_scheduling.h"

#include <optional>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "json/writer.h"
#include "marketing/executions/run_status.h"
#include "marketing/handoffs/handoff_bundle.h"
#include "marketing/publication/delivery_records.h"
#include "marketing/publication/destinations.h"
#include "marketing/tables/marketing_store.h"
#include "marketing/workspace/workspace.h"
#include "records/marketing/marketing_publication_input.h"
#include "run_records/marketing_run_writes.h"
#include "store/row_readers/row_readers.h"
#include "store/sqlite/query.h"
#include "store/sqlite/statement.h"
#include "store/sqlite/transaction.h"
#include "store/time_and_ids/clock.h"
#include "store/time_and_ids/ids.h"
#include "support/crypto.h"

namespace tovik::marketing {

namespace {

// A time up to this long ago still counts as now: the user picked it a moment before.
constexpr std::int64_t k_past_tolerance_ms = 60'000;

// Filled by position from the select in the scheduling function, so the order of the fields and of
// the columns must change together.
struct DraftRow {
    std::string worker_id;
    std::string format;
    std::optional<std::string> current_version_id;
    std::optional<std::string> approved_version_id;
    std::string status;
};

// The provider is taken from this row and not from the request, so the job, the step output and
// the draft's intended destination name the same one.
struct ConnectionRow {
    std::string provider_id;
    std::string status;
    bool enabled = false;
    std::string capabilities_json;
};

// A destination entry without an "available" member counts as unavailable.
bool any_destination_available() {
    for (const nlohmann::json& destination : publishing_destinations())
        if (destination.value("available", false))
            return true;
    return false;
}

// Answers false for a provider without a format list, so a destination that is not known takes
// nothing. Formats are compared as exact text, and entries that are not strings are passed over.
bool destination_takes(std::string_view provider_id, std::string_view format) {
    const std::optional<nlohmann::json> formats = destination_formats(provider_id);
    if (!formats || !formats->is_array())
        return false;
    for (const nlohmann::json& entry : *formats)
        if (entry.is_string() && entry.get_ref<const std::string&>() == format)
            return true;
    return false;
}

// "marketing-publication:<connection>:<draft version>:<media digest>:<time>", the media
// digest being the SHA-1 of the approved media versions joined with ":".
std::string idempotency_key(std::string_view connection_id, std::string_view draft_version_id,
                            const std::vector<nlohmann::json>& media, std::int64_t scheduled_for) {
    // Approved versions "v1" and "v2" join to "v1:v2". The order counts: the same media listed the
    // other way round gives another digest and so another key.
    std::string joined;
    bool first = true;
    for (const nlohmann::json& entry : media) {
        // An entry without a textual approved version adds neither text nor separator. The `first`
        // flag, unlike an index, stays right when the first entry is the one skipped.
        auto version = entry.find("approvedVersionId");
        if (version == entry.end() || !version->is_string())
            continue;
        if (!first)
            joined += ':';
        joined += version->get_ref<const std::string&>();
        first = false;
    }
    // The time is part of the key, so the same bundle for the same account at another time is a
    // job of its own, while an identical request meets the stored one.
    return "marketing-publication:" + std::string(connection_id) + ":" + std::string(draft_version_id) + ":" +
           support::sha1_hex(joined) + ":" + std::to_string(scheduled_for);
}

bool has_image_or_video(const std::vector<nlohmann::json>& media) {
    for (const nlohmann::json& entry : media) {
        const std::string type = entry.value("mediaType", std::string());
        if (type == "image" || type == "video")
            return true;
    }
    return false;
}

// The completed, approved scheduling step of the campaign item's newest run, once per run
// and job. Answers the run it went to, if the item has one.
Result<std::optional<std::string>> record_scheduling_step(store::Database& connection, std::string_view occurrence_id,
                                                          std::string_view job_id, std::string_view provider_id,
                                                          std::int64_t scheduled_for, std::int64_t now) {
    // The step is an extra to the job: without these columns, or when they cannot be read, no step
    // is recorded and scheduling goes on without a run.
    auto has_columns = tables::table_has_columns(connection, "worker_runs", {"workflow_execution_id", "created_at"});
    if (!has_columns || !*has_columns)
        return std::optional<std::string>();
    // The join goes from the campaign item through its execution to the runs. An item without an
    // execution matches no run, which leaves the answer empty and is not an error.
    std::optional<std::string> run_id = TRY(store::query_row(
        connection,
        "SELECT r.id FROM worker_runs r JOIN marketing_campaign_occurrences o ON "
        "o.workflow_execution_id=r.workflow_execution_id WHERE o.id=?1 ORDER BY r.created_at DESC LIMIT 1",
        store::read_text_row, occurrence_id));
    if (!run_id)
        return run_id;
    // The step is complete once the job is stored, so the output states that publication itself
    // has not been performed.
    const nlohmann::json output = {{"message", "The exact approved post bundle was scheduled."},
                                   {"providerId", provider_id},
                                   {"publicationJobId", job_id},
                                   {"publicationPerformed", false},
                                   {"scheduledFor", scheduled_for}};
    TRY(run_records::record_post_schedule_step_run(connection, store::new_id("step-run"), *run_id, now,
                                                   tovik::json::to_text(output), job_id));
    return run_id;
}

}  // namespace

Result<nlohmann::json> schedule_marketing_publication(const records::ScheduleMarketingPublicationInput& input) {
    if (!any_destination_available())
        return fail("Automatic publishing is not available in this build. Choose a scheduled handoff instead.");

    store::Database connection = TRY(tables::open_database_with_foreign_keys());
    // Declared outside the block because both are needed after the commit, when the draft row is
    // gone.
    std::string worker_id;
    std::optional<std::string> run_id;
    {
        // Immediate, as every change of the store is: the checks and the writes see one
        // state, and a second request waits instead of failing half way.
        auto transaction = TRY(store::Transaction::begin(connection, store::TransactionKind::Immediate));
        std::optional<DraftRow> draft = TRY(store::query_row(
            connection,
            "SELECT worker_id,format,current_version_id,approved_version_id,status FROM marketing_drafts WHERE id=?1",
            [](const store::Row& row) -> Result<DraftRow> {
                return DraftRow{TRY(row.text(0)), TRY(row.text(1)), TRY(row.optional_text(2)),
                                TRY(row.optional_text(3)), TRY(row.text(4))};
            },
            input.draft_id));
        if (!draft)
            return fail("Marketing draft not found");
        // Has to come before the next check: with both version ids null the comparison there would
        // find them equal, and the id is dereferenced below.
        if (!draft->current_version_id)
            return fail("This draft has no saved version");
        // The status alone is not enough. With version v2 approved and v3 saved since, the ids
        // differ and the draft is refused.
        if (draft->status != "approved" || draft->approved_version_id != draft->current_version_id)
            return fail("Approve the exact draft version before scheduling it");
        const std::string& draft_version = *draft->current_version_id;

        std::optional<ConnectionRow> account = TRY(store::query_row(
            connection,
            "SELECT provider_id,status,enabled,capabilities_json FROM marketing_social_connections WHERE id=?1",
            [](const store::Row& row) -> Result<ConnectionRow> {
                return ConnectionRow{TRY(row.text(0)), TRY(row.text(1)), TRY(row.boolean(2)), TRY(row.text(3))};
            },
            input.connection_id));
        if (!account)
            return fail("Connect that social account before scheduling this post");
        if (!connection_can_publish(account->status, account->enabled, account->capabilities_json))
            return fail("That social account is not ready to publish");
        if (!destination_takes(account->provider_id, draft->format))
            return fail("This draft format is not compatible with that destination");
        // With the clock at 1,000,000 ms, a time of 940,000 is accepted and 939,999 is refused. An
        // accepted past time is stored as given, not moved up to now.
        if (input.scheduled_for < store::now_ms() - k_past_tolerance_ms)
            return fail("Choose a time that has not already passed");

        // Several items may point to one draft; the one updated last counts, with the id settling
        // ties, and only its media go into the job.
        std::optional<std::string> occurrence = TRY(store::query_row(
            connection,
            "SELECT id FROM marketing_campaign_occurrences WHERE draft_id=?1 ORDER BY updated_at DESC,id DESC LIMIT 1",
            store::read_text_row, input.draft_id));
        if (!occurrence)
            return fail("This draft is not attached to a campaign item");
        const std::vector<nlohmann::json> media = TRY(handoffs::check_occurrence_creatives_current(connection, *occurrence));
        // Only a caller that names the versions it saw has them compared with the bundle; without
        // them the bundle is taken as it stands now.
        if (input.versions)
            TRY(handoffs::check_handoff_bundle_unchanged(*input.versions, draft_version, media));
        if (draft->format == "instagram_post" && !has_image_or_video(media))
            return fail("Choose an approved image or video for this Instagram post before scheduling it");

        const std::string key = idempotency_key(input.connection_id, draft_version, media, input.scheduled_for);
        // One reading of the clock serves the authorization, the job, the step and the draft, so
        // their times agree.
        const std::int64_t now = store::now_ms();
        // Names the exact draft version and media, so that a later check can compare what was
        // authorized with what is approved by then.
        const nlohmann::json authorization = {{"approvedCreativeVersions", media},
                                              {"approvedDraftVersionId", draft_version},
                                              {"authorizationType", "explicit_schedule"},
                                              {"authorizedAt", now},
                                              {"mayPublishOnce", true}};
        // On a repeat the conflict drops the whole new row, including its fresh id and
        // authorization, and the first job keeps its own id, status and times.
        TRY(store::execute(connection,
                           "INSERT INTO marketing_publication_jobs(id,worker_id,draft_id,draft_version_id,connection_id,"
                           "provider_id,scheduled_for,status,authorization_json,idempotency_key,created_at,updated_at)"
                           "VALUES(?1,?2,?3,?4,?5,?6,?7,'scheduled',?8,?9,?10,?10) ON CONFLICT(idempotency_key) DO NOTHING",
                           store::new_id("marketing-publication"), draft->worker_id, input.draft_id,
                           draft_version, input.connection_id, account->provider_id, input.scheduled_for,
                           tovik::json::to_text(authorization), key, now));
        // Read back by key because the id generated for the insert was not stored if the job
        // already existed.
        const std::string job_id = TRY(store::query_row(connection,
                                                        "SELECT id FROM marketing_publication_jobs WHERE idempotency_key=?1",
                                                        store::read_text_row, key))
                                       .value_or(std::string());
        run_id = TRY(record_scheduling_step(connection, *occurrence, job_id, account->provider_id, input.scheduled_for,
                                            now));
        TRY(store::execute(connection,
                           "UPDATE marketing_drafts SET intended_destination=?2,intended_time=?3,updated_at=?4 WHERE id=?1",
                           input.draft_id, account->provider_id, input.scheduled_for, now));
        TRY(transaction.commit());
        worker_id = draft->worker_id;
    }
    // Comes after the commit: an error from here on is answered to the caller, but the job stays
    // stored.
    if (run_id)
        TRY(refresh_marketing_run_status(connection, *run_id));
    return build_marketing_workspace(connection, worker_id);
}

}  // namespace tovik::marketing
