/*
 * Finds the group and body step behind a step run with one joined query, from the child row
 * through its parent step run, and answers an empty optional when no row matches.
 */
#include "runs/local/repeat_children.h"

#include "store/sqlite/statement.h"

namespace tovik::runs {

Result<std::optional<RepeatBodyStep>> repeat_body_step_of_step_run(store::Database& connection,
                                                                   std::string_view step_run_id,
                                                                   std::string_view run_id) {
    // The run id must match both the group's row and the parent step run, so a step run id paired
    // with another run finds nothing.
    auto statement = TRY(connection.prepare(
        "SELECT parent.worker_step_id,c.body_step_id FROM repeat_item_children c JOIN repeat_item_runs l "
        "ON l.parent_step_run_id=c.parent_step_run_id JOIN worker_step_runs parent ON "
        "parent.id=c.parent_step_run_id WHERE c.step_run_id=?1 AND c.kind='body' AND l.worker_run_id=?2 "
        "AND parent.worker_run_id=?2 AND parent.step_type_snapshot='repeat_items'"));
    TRY(statement.bind_all(step_run_id, run_id));
    if (!TRY(statement.step()))
        return std::optional<RepeatBodyStep>{};
    return std::optional<RepeatBodyStep>(
        RepeatBodyStep{TRY(statement.row().text(0)), TRY(statement.row().text(1))});
}

}  // namespace tovik::runs
