/*
 * Applies a user's review action to a draft or artifact and carries it over to the marketing
 * execution that produced the version. The item itself is changed first, approval being the one
 * action with checks and a transaction of its own. Then the newest execution item of the current
 * version leads to the execution, stage and run to update, with a table of effects giving the
 * statements for each action. The run's status is derived again last, after the rows beneath it
 * have changed.
 */
#include "marketing/review/review_state.h"

#include <string>

#include <nlohmann/json.hpp>

#include "json/value_helpers.h"
#include "json/writer.h"
#include "marketing/executions/run_status.h"
#include "marketing/checks/marketing_grounding.h"
#include "marketing/tables/marketing_store.h"
#include "marketing/workspace/workspace.h"
#include "run_records/marketing_review_statements.h"
#include "store/sqlite/json_column.h"
#include "store/sqlite/query.h"
#include "store/sqlite/transaction.h"
#include "store/time_and_ids/clock.h"

namespace tovik::marketing {

namespace {

// Keeps the id of the version that was checked together with its result, so the approval is
// written for that version and no other.
struct ReviewedVersion {
    std::string version_id;
    nlohmann::json check;
};

// Every type other than "draft" gives the artifact table, so the type has to be checked before
// this is used, as both public functions do. The result is joined into SQL text and is one of two
// fixed names.
std::string item_table(std::string_view entity_type) {
    return entity_type == "draft" ? "marketing_drafts" : "marketing_artifacts";
}

std::string version_table(std::string_view entity_type) {
    return entity_type == "draft" ? "marketing_draft_versions" : "marketing_artifact_versions";
}

// The current version and its grounding check, or the sentence that refuses the approval.
Result<ReviewedVersion> check_marketing_approval(store::Database& connection, std::string_view entity_type,
                                                 std::string_view id) {
    // Only drafts can be dismissed, so artifacts skip this check.
    if (entity_type == "draft") {
        std::optional<bool> dismissed = TRY(store::query_row(
            connection, "SELECT dismissed!=0 FROM marketing_drafts WHERE id=?1",
            [](const store::Row& row) { return row.boolean(0); }, id));
        if (!dismissed)
            return fail("Query returned no rows");
        if (*dismissed)
            return fail("Restore this draft before approving it");
    }
    struct Item {
        std::string status;
        std::optional<std::string> current;
        std::string worker_id;
    };
    std::optional<Item> item = TRY(store::query_row(
        connection, "SELECT status,current_version_id,worker_id FROM " + item_table(entity_type) + " WHERE id=?1",
        [](const store::Row& row) -> Result<Item> {
            return Item{TRY(row.text(0)), TRY(row.optional_text(1)), TRY(row.text(2))};
        },
        id));
    if (!item)
        return fail("Query returned no rows");
    if (!item->current)
        return fail("There is no prepared version to approve yet");
    // An invalidated item cannot be approved again as it is.
    if (item->status == "invalidated")
        return fail("This version was set aside for changes. Prepare a new version before approving anything here.");
    std::optional<std::string> validation = TRY(store::query_row(
        connection, "SELECT validation_json FROM " + version_table(entity_type) + " WHERE id=?1",
        [](const store::Row& row) { return row.text(0); }, *item->current));
    // Refuses only on a recorded outcome other than the two valid ones. A missing version row,
    // text that does not parse or a check without an outcome passes on to the grounding check,
    // which decides.
    if (validation) {
        std::optional<nlohmann::json> parsed = store::parse_json_column(*validation);
        const std::string* outcome = parsed ? json::text_member(*parsed, "outcome") : nullptr;
        if (outcome && *outcome != "valid" && *outcome != "valid_requires_approval")
            return fail("Tovik rejected this version when it was prepared. It stays in history, but it cannot be "
                        "approved.");
    }
    nlohmann::json check =
        TRY(checks::check_marketing_version_grounding(connection, entity_type, item->worker_id, *item->current));
    // Anything but a boolean true is a refusal, including a missing member or the text "true".
    const nlohmann::json& supported = json::member_or_null(check, "supported");
    if (supported.is_boolean() && supported.get<bool>())
        return ReviewedVersion{*item->current, std::move(check)};
    // The user sees the message of the first finding only; the general sentence stands in when
    // there is no finding or it has no message.
    const nlohmann::json& findings = json::member_or_null(check, "findings");
    if (findings.is_array() && !findings.empty())
        if (const std::string* message = json::text_member(findings.front(), "message"))
            return fail(*message);
    return fail("Tovik cannot confirm this content from your approved sources.");
}

// The checks run before the write lock is taken, so the item may change in between. The condition
// of the update catches that.
Result<> approve(store::Database& connection, std::string_view entity_type, std::string_view id) {
    ReviewedVersion reviewed = TRY(check_marketing_approval(connection, entity_type, id));
    std::string check_text = json::to_text(reviewed.check);
    std::int64_t now = store::now_ms();
    auto transaction = TRY(store::Transaction::begin(connection, store::TransactionKind::Immediate));
    // Suppose v4 was checked and v5 was saved meanwhile: the current version is no longer v4, no
    // row matches, and v5 is not approved unseen.
    TRY(store::execute(connection,
                       "UPDATE " + item_table(entity_type) +
                           " SET status='approved',approved_version_id=?2,approval_validation_json=?3,updated_at=?4 "
                           "WHERE id=?1 AND current_version_id=?2",
                       id, reviewed.version_id, check_text, now));
    // Exactly one row must have changed. Returning here leaves the transaction without a commit.
    if (connection.changes() != 1)
        return fail("This changed while you were reviewing it. Open it again and approve the version you can see.");
    return transaction.commit();
}

// The statuses set on an execution, its steps and its campaign items belong together, so each
// action has them in one place.
struct ExecutionEffect {
    std::string_view execution_sql;
    std::string_view step_sql;  // empty: the stage step runs stay as they are
    std::string_view occurrence_status;
};

// What each review does to the execution behind the reviewed version, its stage step runs
// and its occurrence. ?1 is the execution (or run), ?2 the stage, ?3 the time (which the
// restored step runs do not take: their decision is cleared).
std::optional<ExecutionEffect> execution_effect(std::string_view entity_type, std::string_view action) {
    const std::string_view rejected_steps = run_records::reject_marketing_stage_steps();
    const std::string_view approved_artifact_steps = run_records::approve_marketing_artifact_steps();
    const std::string_view approved_draft_steps = run_records::approve_marketing_draft_steps();
    const std::string_view restored_steps = run_records::restore_marketing_review_steps();
    // Holds for drafts and artifacts alike: the execution goes back to the reviewed stage and is
    // no longer completed.
    if (action == "invalidate")
        return ExecutionEffect{"UPDATE marketing_workflow_executions SET status='needs_revision',current_stage=?2,"
                               "completed_at=NULL,updated_at=?3 WHERE id=?1",
                               rejected_steps, "needs_revision"};
    // Has to stand before the general approval below, which would otherwise mark the execution
    // completed. An approved artifact only lets the work go on.
    if (action == "approve" && entity_type == "artifact")
        return ExecutionEffect{"UPDATE marketing_workflow_executions SET status='ready_to_continue',current_stage=?2,"
                               "error_message=NULL,updated_at=?3 WHERE id=?1",
                               approved_artifact_steps, "ready_to_continue"};
    // Reached by drafts only, since artifacts were answered above; approving the draft ends the
    // execution.
    if (action == "approve")
        return ExecutionEffect{"UPDATE marketing_workflow_executions SET status='completed',current_stage=?2,"
                               "completed_at=?3,error_message=NULL,updated_at=?3 WHERE id=?1",
                               approved_draft_steps, "completed"};
    if (action == "dismiss" && entity_type == "draft")
        return ExecutionEffect{"UPDATE marketing_workflow_executions SET status='cancelled',current_stage=?2,"
                               "completed_at=?3,updated_at=?3 WHERE id=?1",
                               "", "cancelled"};
    // Undoes a dismissal: the completion time is cleared and the execution waits for a decision
    // again.
    if (action == "restore" && entity_type == "draft")
        return ExecutionEffect{"UPDATE marketing_workflow_executions SET status='waiting_for_approval',"
                               "current_stage=?2,completed_at=NULL,updated_at=?3 WHERE id=?1",
                               restored_steps, "waiting_for_approval"};
    // A pair without an effect, such as dismissing an artifact, leaves the execution as it is.
    return std::nullopt;
}

}  // namespace

Result<> apply_review_to_marketing_execution(store::Database& connection, std::string_view entity_type,
                                             std::string_view id, std::string_view action) {
    if (entity_type != "draft" && entity_type != "artifact")
        return {};
    // The outer optional tells whether the item exists, the inner one whether it has a current
    // version. Without either there is nothing to carry over, which counts as success.
    std::optional<std::optional<std::string>> version = TRY(store::query_row(
        connection, "SELECT current_version_id FROM " + item_table(entity_type) + " WHERE id=?1",
        [](const store::Row& row) { return row.optional_text(0); }, id));
    if (!version || !*version)
        return {};
    struct Item {
        std::string execution_id;
        std::string stage;
        std::string run_id;
    };
    // A version may be listed by more than one execution item; the newest one decides which
    // execution and run the review reaches.
    std::optional<Item> item = TRY(store::query_row(
        connection,
        "SELECT execution_id,stage_type,worker_run_id FROM marketing_execution_items WHERE version_id=?1 "
        "ORDER BY created_at DESC LIMIT 1",
        [](const store::Row& row) -> Result<Item> {
            return Item{TRY(row.text(0)), TRY(row.text(1)), TRY(row.text(2))};
        },
        **version));
    // A version that no execution lists has nothing further to update.
    if (!item)
        return {};
    std::optional<ExecutionEffect> effect = execution_effect(entity_type, action);
    if (effect) {
        std::int64_t now = store::now_ms();
        TRY(store::execute(connection, effect->execution_sql, item->execution_id, item->stage, now));
        // The restoring statement takes two parameters and the others three, so it is run apart,
        // without the time.
        if (action == "restore")
            TRY(store::execute(connection, effect->step_sql, item->run_id, item->stage));
        else if (!effect->step_sql.empty())
            TRY(store::execute(connection, effect->step_sql, item->run_id, item->stage, now));
        // Sets every campaign item of the execution, whatever its status was before.
        TRY(store::execute(connection,
                           "UPDATE marketing_campaign_occurrences SET status=?2,updated_at=?3 WHERE workflow_execution_id=?1",
                           item->execution_id, effect->occurrence_status, now));
    }
    // Runs even when the action had no effect above, so the run's status is worked out again from
    // its rows in either case.
    return refresh_marketing_run_status(connection, item->run_id);
}

Result<nlohmann::json> set_marketing_review_state(std::string_view entity_type, std::string_view id,
                                                  std::string_view action) {
    store::Database connection = TRY(tables::open_database_with_foreign_keys());
    if (entity_type != "draft" && entity_type != "artifact")
        return fail("Unsupported marketing review entity");
    // Read before any change: it tells a missing item from a refused action, and names the worker
    // whose workspace is answered.
    std::optional<std::string> worker_id = TRY(store::query_row(
        connection, "SELECT worker_id FROM " + item_table(entity_type) + " WHERE id=?1",
        [](const store::Row& row) { return row.text(0); }, id));
    if (!worker_id)
        return fail("Marketing item not found");
    std::int64_t now = store::now_ms();
    if (action == "approve") {
        // Opens and commits a transaction of its own, so the approval already stands when the
        // execution is updated below.
        TRY(approve(connection, entity_type, id));
    } else if (action == "invalidate") {
        TRY(store::execute(connection,
                           "UPDATE " + item_table(entity_type) +
                               " SET status='invalidated',approved_version_id=NULL,approval_validation_json=NULL,"
                               "updated_at=?2 WHERE id=?1",
                           id, now));
    } else if (action == "dismiss" && entity_type == "draft") {
        // Clears the approval along with the dismissal, so a draft restored later does not come
        // back approved.
        TRY(store::execute(connection,
                           "UPDATE marketing_drafts SET dismissed=1,status='dismissed',approved_version_id=NULL,"
                           "approval_validation_json=NULL,updated_at=?2 WHERE id=?1",
                           id, now));
    } else if (action == "restore" && entity_type == "draft") {
        // The draft returns to 'review_required' and needs a new approval, whatever its status was
        // before it was dismissed.
        TRY(store::execute(connection,
                           "UPDATE marketing_drafts SET dismissed=0,status='review_required',updated_at=?2 WHERE id=?1",
                           id, now));
    } else {
        // Also reached by dismissing or restoring an artifact. Nothing has been written at this
        // point.
        return fail("Unsupported review action");
    }
    // Follows the change to the item, so a refused approval returns earlier and never touches the
    // execution.
    TRY(apply_review_to_marketing_execution(connection, entity_type, id, action));
    return build_marketing_workspace(connection, *worker_id);
}

}  // namespace tovik::marketing
