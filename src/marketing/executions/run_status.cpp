/*
 * Derives one status from a run's step runs and writes it to the run, its workflow execution and
 * its campaign occurrence. refresh_marketing_run_status makes sure a transaction is open, then
 * refresh_run_status_on does the work in a fixed order: record the approved campaign post as step
 * runs, count the step runs, derive the status, write it. The recording comes first because the
 * step runs it adds are part of the count. The two creative queries at the end supply the media
 * and the decision time for that recording.
 */
#include "marketing/executions/run_status.h"

#include <string>

#include <nlohmann/json.hpp>

#include "json/value_helpers.h"
#include "json/writer.h"
#include "run_records/marketing_run_writes.h"
#include "run_records/run_transitions.h"
#include "store/sqlite/database.h"
#include "store/sqlite/json_column.h"
#include "store/sqlite/query.h"
#include "store/sqlite/statement.h"
#include "store/sqlite/transaction.h"
#include "store/time_and_ids/clock.h"
#include "store/time_and_ids/ids.h"

namespace tovik::marketing {

namespace {

struct RunExecution {
    std::string execution_id;
};

// The occurrence and draft behind a campaign run. draft_id is not optional because the query skips
// occurrences without one; campaign_input is the raw JSON text of the run and may be absent.
struct CampaignPost {
    std::string occurrence_id;
    std::string draft_id;
    std::optional<std::string> campaign_input;
};

// The counts may overlap: a running step whose approval is pending adds one to both pending and
// active. Their sum is therefore not the number of step runs.
struct StepCounts {
    std::int64_t pending = 0;
    std::int64_t active = 0;
    std::int64_t failed = 0;
    std::int64_t rejected = 0;
    // The latest decision or completion time among the step runs, empty when none of them has
    // either.
    std::optional<std::int64_t> last;
};

// The same outcome in the separate vocabularies of the three tables. The views point at string
// literals, so they stay valid after derive_status returns. completes tells whether a completion
// time belongs with the status.
struct DerivedStatus {
    std::string_view run;
    std::string_view execution;
    std::string_view occurrence;
    bool completes;
};

// The first row that applies wins: a rejected approval before a failure, a failure before
// a pending approval, a pending approval before work still queued or running.
DerivedStatus derive_status(const StepCounts& counts) {
    // A rejection ends the run as failed, but the execution and occurrence say needs_revision,
    // which keeps it distinguishable from a step that broke.
    if (counts.rejected > 0)
        return {"failed", "needs_revision", "needs_revision", true};
    if (counts.failed > 0)
        return {"failed", "failed", "failed", true};
    // With one step awaiting approval and two queued, pending is 1 and active is 2, and the run
    // shows approval_required: the user's decision is reported ahead of the remaining work.
    if (counts.pending > 0)
        return {"approval_required", "waiting_for_approval", "waiting_for_approval", false};
    if (counts.active > 0)
        return {"running", "running", "preparing", false};
    // Reached when all four counts are zero, which includes a run that has no step runs.
    return {"completed", "completed", "completed", true};
}

// Older stores may lack a column or table the post recording reads; then it is skipped.
Result<bool> campaign_post_schema_present(store::Database& connection) {
    auto probe = store::query_bool(
        connection,
        "SELECT (SELECT COUNT(*) FROM pragma_table_info('worker_runs') WHERE name='campaign_input_json')=1 "
        "AND (SELECT COUNT(*) FROM pragma_table_info('marketing_campaign_occurrences') "
        "WHERE name IN ('id','draft_id'))=2 "
        "AND (SELECT COUNT(*) FROM sqlite_master WHERE type='table' "
        "AND name IN ('marketing_drafts','marketing_campaign_occurrence_creatives'))=2");
    // A probe that fails is treated like a missing schema: the post recording is skipped and the
    // status refresh goes on.
    return probe.value_or(false);
}

// Missing input, text that does not parse, and an imageMode that is absent or not a string all
// mean no media is asked for, so such a campaign can be assembled from copy alone.
bool campaign_asks_for_media(const std::optional<std::string>& campaign_input) {
    if (!campaign_input)
        return false;
    std::optional<nlohmann::json> input = store::parse_json_column(*campaign_input);
    if (!input)
        return false;
    // The path is tested first because at() on a const value throws when the path does not exist.
    const nlohmann::json* mode = input->contains(nlohmann::json::json_pointer("/decisions/imageMode"))
                                     ? &input->at(nlohmann::json::json_pointer("/decisions/imageMode"))
                                     : nullptr;
    return mode && mode->is_string() && mode->get_ref<const std::string&>() != "none";
}

// Records the explicit review of the approved campaign copy and the assembly of the post
// bundle as two finished step runs, each once per run; a later refresh only moves their
// times to the latest decision.
Result<> record_approved_campaign_post(store::Database& connection, std::string_view run_id,
                                       std::string_view execution_id) {
    // Both ids must match, so the run has to belong to this execution. No row is the normal case
    // for a run outside a campaign or one whose draft is not yet attached, and it ends the
    // recording without an error.
    std::optional<CampaignPost> post = TRY(store::query_row(
        connection,
        "SELECT o.id,o.draft_id,wr.campaign_input_json FROM marketing_campaign_occurrences o "
        "JOIN worker_runs wr ON wr.workflow_execution_id=o.workflow_execution_id "
        "WHERE o.workflow_execution_id=?1 AND wr.id=?2 AND o.draft_id IS NOT NULL LIMIT 1",
        [](const store::Row& row) -> Result<CampaignPost> {
            return CampaignPost{TRY(row.text(0)), TRY(row.text(1)), TRY(row.optional_text(2))};
        },
        execution_id, run_id));
    if (!post)
        return {};
    struct DraftState {
        std::optional<std::string> current;
        std::optional<std::string> approved;
        std::string status;
        std::int64_t updated_at;
    };
    std::optional<DraftState> draft = TRY(store::query_row(
        connection, "SELECT current_version_id,approved_version_id,status,updated_at FROM marketing_drafts WHERE id=?1",
        [](const store::Row& row) -> Result<DraftState> {
            return DraftState{TRY(row.optional_text(0)), TRY(row.optional_text(1)), TRY(row.text(2)),
                              TRY(row.integer(3))};
        },
        post->draft_id));
    // The status alone is not enough: the approved version must also be the current one, so that a
    // step run never vouches for copy that was replaced after its approval. A missing draft row
    // stops here too.
    if (!draft || draft->status != "approved" || !draft->current || !draft->approved ||
        *draft->current != *draft->approved)
        return {};
    nlohmann::json creatives = TRY(load_approved_occurrence_creatives(connection, post->occurrence_id));
    // A campaign that wants an image waits until at least one attached creative is approved. One
    // with imageMode "none" goes on with an empty list.
    if (campaign_asks_for_media(post->campaign_input) && creatives.empty())
        return {};
    // The post counts as decided when its last part was: copy updated at 1000 and a creative at
    // 1500 give 1500, while without creatives the draft's 1000 stands.
    std::int64_t decided_at = draft->updated_at;
    if (std::optional<std::int64_t> creative_time =
            TRY(latest_approved_creative_update(connection, post->occurrence_id)))
        decided_at = std::max(decided_at, *creative_time);

    nlohmann::json review_output = {{"draftId", post->draft_id},
                                    {"draftVersionId", *draft->approved},
                                    {"message", "The exact Campaign copy was approved."}};
    // A fresh id is made on each refresh, but it is stored only when the step run does not exist
    // yet. The stamp that follows covers the case where it does.
    TRY(run_records::record_campaign_review_step_run(connection, store::new_id("step-run"), run_id, decided_at,
                                                     json::to_text(review_output)));
    TRY(run_records::stamp_campaign_review_step_run(connection, run_id, decided_at));

    // creatives is moved into the bundle, so it must not be read after this. publicationPerformed
    // is false because assembling only gathers the approved parts; nothing is published here.
    nlohmann::json bundle = {{"campaignOccurrenceId", post->occurrence_id},
                             {"creativeVersions", std::move(creatives)},
                             {"draftId", post->draft_id},
                             {"draftVersionId", *draft->approved},
                             {"publicationPerformed", false}};
    nlohmann::json assembly_output = {
        {"bundle", std::move(bundle)},
        {"message", "Approved copy and media were assembled into one post bundle."}};
    TRY(run_records::record_post_assembly_step_run(connection, store::new_id("step-run"), run_id, decided_at,
                                                   json::to_text(assembly_output)));
    TRY(run_records::stamp_post_assembly_step_run(connection, run_id, decided_at));
    return {};
}

Result<> refresh_run_status_on(store::Database& connection, std::string_view run_id) {
    // An unknown run and a run without an execution both give no row, and both leave everything
    // untouched.
    std::optional<std::string> execution_id = TRY(store::query_row(
        connection, "SELECT workflow_execution_id FROM worker_runs WHERE id=?1 AND workflow_execution_id IS NOT NULL",
        [](const store::Row& row) { return row.text(0); }, run_id));
    if (!execution_id)
        return {};
    // Must stay ahead of the count below, or the review and assembly step runs would be missing
    // from it until the next refresh.
    if (TRY(campaign_post_schema_present(connection)))
        TRY(record_approved_campaign_post(connection, run_id, *execution_id));

    // SUM adds up comparisons that are 1 or 0 and skips those that are NULL, such as a test on an
    // empty approval_state. Over no rows it gives NULL, which COALESCE turns into 0. For the time,
    // a step's approval decision takes precedence over its completion.
    StepCounts counts = TRY(store::query_row(
                                connection,
                                "SELECT COALESCE(SUM(status='approval_required' OR approval_state='pending'),0),"
                                "COALESCE(SUM(status IN ('queued','running')),0),COALESCE(SUM(status='failed'),0),"
                                "COALESCE(SUM(approval_state='rejected'),0),"
                                "MAX(COALESCE(approval_decided_at,completed_at)) "
                                "FROM worker_step_runs WHERE worker_run_id=?1",
                                [](const store::Row& row) -> Result<StepCounts> {
                                    // Filled by position, so the order of the selected columns and
                                    // the order of the fields in StepCounts must change together.
                                    return StepCounts{TRY(row.integer(0)), TRY(row.integer(1)), TRY(row.integer(2)),
                                                      TRY(row.integer(3)), TRY(row.optional_integer(4))};
                                },
                                run_id))
                            .value_or(StepCounts{});
    std::int64_t now = store::now_ms();
    DerivedStatus status = derive_status(counts);
    std::optional<std::int64_t> completed_at;
    // The time comes from the step runs, so refreshing a finished run again later does not move
    // its completion; now is used only when no step has a time. For an unfinished status the value
    // stays empty.
    if (status.completes)
        completed_at = counts.last.value_or(now);
    // A run that keeps its status (one the user stopped, or an ended run its step runs would
    // make running) keeps its execution's and occurrence's too.
    if (!TRY(run_records::set_workflow_run_status(connection, run_id, status.run, completed_at)))
        return {};
    // An empty completed_at is written as NULL, which clears an earlier completion time when the
    // execution is open again.
    TRY(store::execute(connection,
                       "UPDATE marketing_workflow_executions SET status=?2,completed_at=?3,updated_at=?4 WHERE id=?1",
                       *execution_id, status.execution, completed_at, now));
    // An execution without a campaign occurrence matches no row here, which is not an error.
    return store::execute(connection,
                          "UPDATE marketing_campaign_occurrences SET status=?2,updated_at=?3 WHERE workflow_execution_id=?1",
                          *execution_id, status.occurrence, now);
}

}  // namespace

// Outside a caller's transaction the counts and the three statuses written from them are
// one immediate transaction of their own: they cannot disagree, and the writes take the
// writers' turn instead of waiting for the write lock statement by statement.
Result<> refresh_marketing_run_status(store::Database& connection, std::string_view run_id) {
    // An open transaction belongs to the caller, who also commits it. SQLite does not allow a
    // second BEGIN inside it.
    if (!connection.is_autocommit())
        return refresh_run_status_on(connection, run_id);
    auto transaction = TRY(store::Transaction::begin(connection, store::TransactionKind::Immediate));
    TRY(refresh_run_status_on(connection, run_id));
    return transaction.commit();
}

Result<nlohmann::json> load_approved_occurrence_creatives(store::Database& connection,
                                                          std::string_view occurrence_id) {
    // All three conditions on the artifact must hold, so an attachment drops out as soon as its
    // artifact gets a newer current version or loses its approval. An empty version column
    // compares as NULL and excludes the row as well. The full ordering gives the bundle the same
    // sequence each time.
    store::Statement statement = TRY(connection.prepare(
        "SELECT oc.artifact_version_id,oc.artifact_id,oc.media_type,oc.role,a.title "
        "FROM marketing_campaign_occurrence_creatives oc JOIN creative_artifacts a ON a.id=oc.artifact_id "
        "WHERE oc.occurrence_id=?1 AND a.status='approved' AND a.approved_version_id=oc.artifact_version_id "
        "AND a.current_version_id=oc.artifact_version_id "
        "ORDER BY CASE WHEN oc.role='primary' THEN 0 ELSE 1 END,oc.media_type,oc.artifact_id"));
    TRY(statement.bind_all(occurrence_id));
    nlohmann::json creatives = nlohmann::json::array();
    while (TRY(statement.step())) {
        store::Row row = statement.row();
        // The title is the one column that may be empty, and it becomes a JSON null, so every
        // entry has the same five keys.
        creatives.push_back({{"approvedVersionId", TRY(row.text(0))},
                             {"artifactId", TRY(row.text(1))},
                             {"mediaType", TRY(row.text(2))},
                             {"role", TRY(row.text(3))},
                             {"title", json::text_or_null(TRY(row.optional_text(4)))}});
    }
    return creatives;
}

Result<std::optional<std::int64_t>> latest_approved_creative_update(store::Database& connection,
                                                                    std::string_view occurrence_id) {
    // MAX over no matching rows still returns one row holding NULL, which is read as an empty
    // optional. The outer value_or folds the case of no row at all into the same answer.
    return TRY(store::query_row(
                   connection,
                   "SELECT MAX(a.updated_at) FROM marketing_campaign_occurrence_creatives oc "
                   "JOIN creative_artifacts a ON a.id=oc.artifact_id "
                   "WHERE oc.occurrence_id=?1 AND a.approved_version_id=oc.artifact_version_id",
                   [](const store::Row& row) { return row.optional_integer(0); }, occurrence_id))
        .value_or(std::nullopt);
}

}  // namespace tovik::marketing
