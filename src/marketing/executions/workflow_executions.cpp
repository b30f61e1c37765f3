/*
 * Keeps the database rows that follow a piece of marketing work: the execution, its campaign
 * occurrence and the items left for review. A start returns the id of an execution to continue or
 * inserts a 'running' one with its occurrence. The later steps take that id and move execution and
 * occurrence to the same status. The status and stage they write are what the next start reads to
 * decide whether to resume, so a new value has to be weighed in both places. Two lookups pick a
 * brief or plan out of a JSON artifact list.
 */
#include "marketing/executions/workflow_executions.h"

#include <nlohmann/json.hpp>

#include "json/value_helpers.h"
#include "json/writer.h"
#include "marketing/tables/active_campaign.h"
#include "marketing/tables/marketing_store.h"
#include "store/sqlite/query.h"
#include "store/sqlite/transaction.h"
#include "store/time_and_ids/clock.h"
#include "store/time_and_ids/ids.h"

namespace tovik::marketing {

namespace {

// The columns the resume decision needs, filled by position from the SELECT in
// start_or_resume_marketing_execution, so the order there and here must stay the same.
struct Resumable {
    std::string id;
    std::string status;
    std::string stage;
};

// Tells whether `start` continues `row` or needs an execution of its own. A row at 'brand_brief'
// that is 'ready_to_continue' takes a start for 'content_plan', but not one for
// 'marketing_drafts', which would skip a stage, nor another 'brand_brief', whose work is already
// past review.
bool resumes(const Resumable& row, const ExecutionStart& start) {
    if (start.trigger_type == "campaign")
        return false;
    // Work that failed, was sent back or still waits for review is repeated in its own stage, so
    // the stages must be equal.
    if (row.stage == start.stage &&
        (row.status == "failed" || row.status == "needs_revision" || row.status == "waiting_for_approval"))
        return true;
    // The stage order is spelled out here as pairs; a stage added to the sequence needs its pair,
    // or its start opens a new execution.
    return row.status == "ready_to_continue" &&
           ((row.stage == "brand_brief" && start.stage == "content_plan") ||
            (row.stage == "content_plan" && start.stage == "marketing_drafts"));
}

// Returns a pointer into `artifacts`, so the result lasts only as long as that document stays
// alive and unchanged. Anything but an array gives nullptr, as does a list without the type.
const nlohmann::json* find_artifact(const nlohmann::json& artifacts, std::string_view type) {
    if (!artifacts.is_array())
        return nullptr;
    for (const nlohmann::json& artifact : artifacts)
        if (json::is_json_text(json::member_or_null(artifact, "artifactType"), type))
            return &artifact;
    return nullptr;
}

}  // namespace

Result<std::string> start_or_resume_marketing_execution(const ExecutionStart& start) {
    store::Database connection = TRY(tables::open_database_with_foreign_keys());
    // One immediate transaction from the look for an execution to resume to the new
    // execution and its occurrence: two starts cannot both miss the other's execution or
    // number their occurrences alike, and nobody sees an execution without its occurrence.
    auto transaction = TRY(store::Transaction::begin(connection, store::TransactionKind::Immediate));
    // A named draft decides before the worker's other executions are looked at: the newest item
    // that recorded the draft gives the execution, whatever its status or stage. A draft without
    // such an item falls through to the ordinary choice below.
    if (start.draft_id) {
        std::optional<std::string> revised = TRY(store::query_row(
            connection,
            "SELECT execution_id FROM marketing_execution_items WHERE entity_type='draft' AND entity_id=?1 "
            "ORDER BY created_at DESC LIMIT 1",
            [](const store::Row& row) { return row.text(0); }, *start.draft_id));
        if (revised)
            return std::move(*revised);
    }
    // Just the newest candidate is read; if it does not fit the start, older ones are not tried
    // and a new execution follows. A 'running' execution is not in the list and so is not picked
    // up here. The id breaks a tie between equal start times.
    std::optional<Resumable> latest = TRY(store::query_row(
        connection,
        "SELECT id,status,current_stage FROM marketing_workflow_executions WHERE worker_id=?1 "
        "AND status IN ('waiting_for_approval','ready_to_continue','failed','needs_revision') "
        "ORDER BY started_at DESC,id DESC LIMIT 1",
        [](const store::Row& row) -> Result<Resumable> {
            return Resumable{TRY(row.text(0)), TRY(row.text(1)), TRY(row.text(2))};
        },
        start.worker_id));
    // Resuming changes no row: the execution keeps its old status and stage until a later step
    // writes them, and with nothing written there is nothing to commit.
    if (latest && resumes(*latest, start))
        return latest->id;

    // One clock reading serves both inserts, so the execution and its occurrence carry equal
    // creation times.
    std::int64_t now = store::now_ms();
    std::string id = store::new_id("marketing-execution");
    TRY(store::execute(connection,
                       "INSERT INTO marketing_workflow_executions(id,worker_id,trigger_type,status,current_stage,"
                       "scheduled_for,started_at,created_at,updated_at) VALUES(?1,?2,?3,'running',?4,?5,?6,?6,?6)",
                       id, start.worker_id, start.trigger_type, start.stage, start.scheduled_for, now));
    // Uses the same connection, so a campaign made here belongs to the open transaction too.
    std::string campaign = TRY(tables::ensure_active_marketing_campaign(connection, start.worker_id));
    // Numbers run per campaign from 1: with no occurrence MAX is NULL, COALESCE makes it 0 and the
    // result is 1; with a highest number of 4 it is 5. The immediate transaction keeps another
    // writer from taking the same number before the insert.
    std::int64_t sequence = TRY(store::query_integer(
        connection, "SELECT COALESCE(MAX(sequence_number),0)+1 FROM marketing_campaign_occurrences WHERE campaign_id=?1",
        campaign));
    nlohmann::json brief = {{"requestedStage", start.stage}, {"sequenceNumber", sequence}};
    TRY(store::execute(connection,
                       "INSERT INTO marketing_campaign_occurrences(id,campaign_id,workflow_execution_id,sequence_number,"
                       "scheduled_for,status,brief_json,created_at,updated_at) "
                       "VALUES(?1,?2,?3,?4,?5,'preparing',?6,?7,?7)",
                       store::new_id("campaign-occurrence"), campaign, id, sequence,
                       start.scheduled_for, json::to_text(brief), now));
    TRY(transaction.commit());
    return id;
}

// Finds what the stage left behind, records it for the run, then updates the execution and its
// occurrence. It begins no transaction, so without the caller's a failure midway would leave the
// earlier statements in place.
Result<> mark_marketing_execution_waiting(store::Database& connection, std::string_view execution_id,
                                          std::string_view worker_id, std::string_view worker_run_id,
                                          std::string_view stage, const std::optional<std::string>& draft_id) {
    struct Item {
        std::string id;
        std::optional<std::string> version;
    };
    auto read_item = [](const store::Row& row) -> Result<Item> {
        return Item{TRY(row.text(0)), TRY(row.optional_text(1))};
    };
    // Both stay empty for a stage that is not named below; the run is still recorded then, with
    // NULL for the entity and version.
    std::optional<Item> item;
    std::optional<std::string> entity_type;
    if (stage == "marketing_drafts") {
        entity_type = "draft";
        // A given draft must belong to the worker, and when it does not the item stays empty:
        // there is no fallback to the newest draft. Without a draft id, the worker's most recently
        // updated draft is taken.
        item = draft_id ? TRY(store::query_row(connection,
                                               "SELECT id,current_version_id FROM marketing_drafts WHERE id=?1 AND "
                                               "worker_id=?2",
                                               read_item, *draft_id, worker_id))
                        : TRY(store::query_row(connection,
                                               "SELECT id,current_version_id FROM marketing_drafts WHERE worker_id=?1 "
                                               "ORDER BY updated_at DESC,id DESC LIMIT 1",
                                               read_item, worker_id));
    } else if (stage == "content_plan" || stage == "brand_brief") {
        entity_type = "artifact";
        // The stage name doubles as the artifact type, so 'content_plan' finds the newest content
        // plan of the worker.
        item = TRY(store::query_row(connection,
                                    "SELECT id,current_version_id FROM marketing_artifacts WHERE worker_id=?1 "
                                    "AND artifact_type=?2 ORDER BY updated_at DESC,id DESC LIMIT 1",
                                    read_item, worker_id, stage));
    }
    // Type and id are set or absent together. A type of 'draft' without an id would also make the
    // occurrence update below overwrite its draft with NULL.
    if (!item)
        entity_type.reset();
    std::int64_t now = store::now_ms();
    TRY(store::execute(connection,
                       "INSERT OR REPLACE INTO marketing_execution_items(execution_id,worker_run_id,stage_type,"
                       "entity_type,entity_id,version_id,created_at) VALUES(?1,?2,?3,?4,?5,?6,?7)",
                       execution_id, worker_run_id, stage, entity_type,
                       item ? std::optional<std::string>(item->id) : std::nullopt,
                       item ? item->version : std::nullopt, now));
    // Clears the message of an earlier failure, since a resumed execution may still carry one.
    TRY(store::execute(connection,
                       "UPDATE marketing_workflow_executions SET status='waiting_for_approval',current_stage=?2,"
                       "error_message=NULL,updated_at=?3 WHERE id=?1",
                       execution_id, stage, now));
    // The draft is replaced only when this stage produced one. For an artifact, or a NULL type,
    // the comparison is not true and the ELSE branch keeps the draft already stored.
    TRY(store::execute(connection,
                       "UPDATE marketing_campaign_occurrences SET status='waiting_for_approval',"
                       "draft_id=CASE WHEN ?2='draft' THEN ?3 ELSE draft_id END,updated_at=?4 "
                       "WHERE workflow_execution_id=?1",
                       execution_id, entity_type, item ? std::optional<std::string>(item->id) : std::nullopt, now));
    return {};
}

// The stage is stored with the failure because `resumes` compares it: an execution failed at
// 'content_plan' can be taken up by the next start for 'content_plan'. The message goes to the
// execution alone.
Result<> fail_marketing_execution(std::string_view execution_id, std::string_view stage, std::string_view message) {
    store::Database connection = TRY(tables::open_database_with_foreign_keys());
    TRY(store::execute(connection,
                       "UPDATE marketing_workflow_executions SET status='failed',current_stage=?2,error_message=?3,"
                       "updated_at=?4 WHERE id=?1",
                       execution_id, stage, message, store::now_ms()));
    return store::execute(connection,
                          "UPDATE marketing_campaign_occurrences SET status='failed',updated_at=?2 "
                          "WHERE workflow_execution_id=?1",
                          execution_id, store::now_ms());
}

Result<> end_marketing_execution_of_ended_run(store::Database& connection, std::string_view execution_id,
                                              std::string_view message) {
    auto transaction = TRY(store::Transaction::begin(connection, store::TransactionKind::Immediate));
    const std::int64_t now = store::now_ms();
    // The status condition makes this a test and a change in one statement: an execution that is
    // no longer 'running' matches no row and keeps its status and message.
    TRY(store::execute(connection,
                       "UPDATE marketing_workflow_executions SET status='cancelled',error_message=?2,completed_at=?3,"
                       "updated_at=?3 WHERE id=?1 AND status='running'",
                       execution_id, message, now));
    // Must directly follow the update, because the count belongs to the latest change on the
    // connection. Zero means the execution was not running, and its occurrences are then left
    // alone.
    if (connection.changes() > 0)
        TRY(store::execute(connection,
                           "UPDATE marketing_campaign_occurrences SET status='cancelled',updated_at=?2 "
                           "WHERE workflow_execution_id=?1 AND status NOT IN ('completed','cancelled')",
                           execution_id, now));
    return transaction.commit();
}

// The reverse of the draft lookup in start_or_resume_marketing_execution. Items for artifacts, and
// those recorded without an entity, are passed over, so a newer plan item does not hide an older
// draft.
Result<std::optional<std::string>> latest_execution_draft_id(store::Database& connection,
                                                             std::string_view execution_id) {
    return store::query_row(connection,
                            "SELECT entity_id FROM marketing_execution_items WHERE execution_id=?1 "
                            "AND entity_type='draft' AND entity_id IS NOT NULL ORDER BY created_at DESC LIMIT 1",
                            [](const store::Row& row) { return row.text(0); }, execution_id);
}

const nlohmann::json* find_brand_brief_artifact(const nlohmann::json& artifacts) {
    return find_artifact(artifacts, "brand_brief");
}

const nlohmann::json* find_content_plan_artifact(const nlohmann::json& artifacts) {
    return find_artifact(artifacts, "content_plan");
}

}  // namespace tovik::marketing
