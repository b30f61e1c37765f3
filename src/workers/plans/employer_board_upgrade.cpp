/*
 * Applies a reviewed employer board offer in one transaction: it checks the digest, edits the plan
 * and the action rows side by side, proves that they still agree and stores the plan as the new
 * active version. For each board the reader node takes over the title filter and the filter node
 * disappears, while the filter's action row stays, switched off. A failure at any step returns
 * before the commit, which is the last thing done apart from handing back the detail.
 */
#include "workers/plans/employer_board_upgrade.h"

#include <algorithm>
#include <cstdint>
#include <string>

#include <nlohmann/json.hpp>

#include "json/writer.h"
#include "records/engine/json_forms.h"
#include "run_records/worker_records.h"
#include "store/app_tables/activity.h"
#include "store/sqlite/query.h"
#include "store/sqlite/transaction.h"
#include "store/time_and_ids/clock.h"
#include "store/time_and_ids/ids.h"
#include "workers/definition/worker_queries.h"
#include "workers/plans/action_identities.h"
#include "workers/plans/plan_change_records.h"
#include "workers/plans/plan_graph.h"
#include "workers/plans/plan_validation.h"
#include "workers/plans/plan_versions.h"
#include "workers/views/worker_detail.h"

namespace tovik::workers {

namespace {

using Json = nlohmann::json;

constexpr std::string_view k_summary =
    "Updated the employer board reader and moved the existing title rules into collection.";

// What the board reader needs to read a Lever board's posting list and check each opening's
// title before the limit applies.
Json board_reader_settings(const records::EmployerBoardUpgradeEntry& board) {
    // These settings go into both the plan node and the action. validate_plan_action_identities
    // compares the two, so a value changed on one side alone would make the upgrade fail.
    return Json{{"captureContext", true},
                {"collectionTimeoutMs", 8000},
                {"emptyStateSelector", ".postings-wrapper .no-postings-message"},
                {"leverJobRole", board.role},
                {"maxItems", board.limit},
                {"readySelector", ".postings-wrapper"}};
}

// The filter node goes; whatever it fed is fed by the reader with the same keys.
void drop_filter_node(records::ResponsibilityPlanDefinition& plan, const records::EmployerBoardUpgradeEntry& board) {
    std::erase_if(plan.steps, [&](const auto& node) { return node.id == board.filter_node; });
    std::vector<records::ResponsibilityNodeConnection> kept;
    for (const records::ResponsibilityNodeConnection& connection : plan.connections) {
        if (connection.to_step_id == board.filter_node)
            continue;
        // With reader to filter to save, the first link is dropped and the second becomes reader
        // to save, under the filter's output key and with the same input key, kind and required
        // flag.
        if (connection.from_step_id == board.filter_node)
            kept.push_back(new_node_connection(board.reader_node, connection.output_key, connection.to_step_id,
                                               connection.input_key, connection.data_type,
                                               connection.connection_kind, connection.required));
        else
            kept.push_back(connection);
    }
    plan.connections = std::move(kept);
}

Result<> upgrade_board(store::Database& connection, records::ResponsibilityPlanDefinition& plan,
                       const records::EmployerBoardUpgradeEntry& board, int64_t now) {
    auto reader = std::ranges::find(plan.steps, board.reader_node, &records::ResponsibilityPlanStep::id);
    if (reader == plan.steps.end())
        return fail("The collection step changed. Review the task before upgrading.");
    const Json settings = board_reader_settings(board);
    // The action gets three more settings than the shared ones. The identity check accepts them
    // because, for an extract step, it starts from the action's own settings and overwrites only
    // what the node names.
    Json step_settings = settings;
    step_settings["expectedPageUrl"] = board.url;
    step_settings["selector"] = ".postings-wrapper .posting";
    step_settings["canonicalize"] = true;
    // Must finish before drop_filter_node, which erases from `plan.steps` and may leave `reader`
    // invalid. Settings of the node that are not in this list stay as they were.
    for (const auto& [key, value] : settings.items())
        reader->configuration[key] = value;
    drop_filter_node(plan, board);
    TRY(store::execute(connection, "UPDATE worker_steps SET config_json=?2,updated_at=?3 WHERE id=?1",
                       board.reader_id, json::to_text(step_settings), now));
    // The row is disabled, not deleted. With its node gone no plan step claims it, which the
    // identity check allows only for disabled actions.
    return store::execute(connection, "UPDATE worker_steps SET is_enabled=0,updated_at=?2 WHERE id=?1",
                          board.filter_id, now);
}

Result<> insert_upgraded_version(store::Database& connection, std::string_view worker_id, std::string_view old_id,
                                 std::string_view new_id, const records::ResponsibilityPlanDefinition& plan,
                                 int64_t now) {
    const int64_t number = TRY(next_plan_version_number(connection, worker_id));
    TRY(store::execute(connection, "UPDATE responsibility_plan_versions SET status='superseded' WHERE id=?1", old_id));
    TRY(store::execute(connection,
                       "INSERT INTO responsibility_plan_versions(id,worker_id,version_number,parent_version_id,status,"
                       "plan_json,change_summary,source,actor,validation_state,template_id,template_version,"
                       "created_at,activated_at) VALUES(?1,?2,?3,?4,'active',?5,?6,'employer_board_upgrade','user',"
                       "'valid',?7,?8,?9,?9)",
                       new_id, worker_id, number, old_id, records::serialize_plan_definition(plan), k_summary,
                       plan.template_id, plan.template_version, now));
    TRY(run_records::set_active_plan_version(connection, worker_id, new_id, now));
    return {};
}

}  // namespace

Result<records::WorkerDetail> upgrade_employer_boards(store::Database& connection, std::string_view worker_id,
                                                      std::string_view reviewed_digest) {
    // Takes the write lock at once, so no other connection can change the task between the digest
    // check and the commit.
    auto transaction = TRY(store::Transaction::begin(connection, store::TransactionKind::Immediate));
    const records::WorkerDetail before = TRY(load_worker_detail(connection, worker_id));
    // A missing offer is refused like a different digest. Repeating the call after a success ends
    // here, because employer_board_upgrade_offer makes no offer for a plan whose source is
    // "employer_board_upgrade".
    if (!before.employer_board_upgrade || before.employer_board_upgrade->digest != reviewed_digest)
        return fail("This task changed. Reopen its plan to review the current employer boards.");
    // The stored plan is edited, not the detail's, which carries each step's latest run state.
    const std::string old_id = before.plan.id;
    const records::ResponsibilityPlanDefinition previous = TRY(records::read_from_text<
        records::ResponsibilityPlanDefinition>(TRY(query_plan_version_json(connection, old_id, worker_id))));
    records::ResponsibilityPlanDefinition plan = previous;
    const std::string new_id = store::new_id("plan");
    // Has to precede upgrade_board, which overwrites the settings and enabled state of the rows.
    TRY(record_plan_action_snapshots(connection, worker_id, old_id, new_id));
    const int64_t now = store::now_ms();
    for (const records::EmployerBoardUpgradeEntry& board : before.employer_board_upgrade->boards)
        TRY(upgrade_board(connection, plan, board, now));
    // Closes the gap a removed node leaves: 0, 1, 3 becomes 0, 1, 2.
    for (size_t index = 0; index < plan.steps.size(); ++index)
        plan.steps[index].order = static_cast<int64_t>(index);
    TRY(validate_plan_with_reusable_calls(connection, plan));
    // Reads the rows again through the same connection, so the updates made above are what the
    // plan is compared with.
    TRY(validate_plan_action_identities(plan, TRY(load_worker_steps(connection, worker_id))));
    TRY(insert_upgraded_version(connection, worker_id, old_id, new_id, plan, now));
    TRY(record_plan_change_events(connection, worker_id, new_id, previous, plan, "employer_board_upgrade"));
    TRY(store::record_activity(connection, worker_id, std::nullopt, "plan_activated", k_summary,
                               {{"parentVersionId", old_id}, {"planVersionId", new_id}}));
    // Loaded before the commit, so a failure here leaves the upgrade uncommitted.
    records::WorkerDetail detail = TRY(load_worker_detail(connection, worker_id));
    TRY(transaction.commit());
    return detail;
}

}  // namespace tovik::workers
