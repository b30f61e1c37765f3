/*
 * Reads back the progress of a repeated step group at two levels: the body steps inside one
 * iteration, and the iterations that are finished. Both queries start from the group's own step
 * run id, bind their values, and hand the statement to list_rows with the matching row reader.
 */
#include "store/row_readers/repeat_group_row_readers.h"

namespace tovik::store {

Result<RepeatBodyStep> read_repeat_body_step_row(const Row& row) {
    std::string body_step_id = TRY(row.text(0));
    std::string status = TRY(row.text(1));
    std::optional<std::string> output = TRY(row.optional_text(2));
    std::optional<std::string> error = TRY(row.optional_text(3));
    std::int64_t position = TRY(row.integer(4));
    return RepeatBodyStep{std::move(body_step_id), std::move(status), std::move(output), std::move(error),
                          position};
}

// The link table ties a step run to its group and iteration, while status, output and position
// come from the step run itself. Children of a kind other than body are left out.
Result<std::vector<RepeatBodyStep>> select_repeat_body_steps(Database& connection, std::string_view group_step_run_id,
                                                             std::int64_t iteration) {
    auto listing = TRY(connection.prepare(
        "SELECT c.body_step_id,s.status,s.output_json,s.error_message,s.position FROM repeat_item_children c JOIN "
        "worker_step_runs s ON s.id=c.step_run_id WHERE c.parent_step_run_id=?1 AND c.iteration_index=?2 AND "
        "c.kind='body' ORDER BY s.position"));
    TRY(listing.bind_all(group_step_run_id, iteration));
    return list_rows(listing, read_repeat_body_step_row);
}

Result<RepeatIteration> read_repeat_iteration_row(const Row& row) {
    std::int64_t index = TRY(row.integer(0));
    std::string status = TRY(row.text(1));
    std::optional<std::string> output = TRY(row.optional_text(2));
    std::optional<std::string> error = TRY(row.optional_text(3));
    return RepeatIteration{index, std::move(status), std::move(output), std::move(error)};
}

// Iterations in other statuses are left out, so a row's place in the list is not its index. If 0
// and 2 are completed and 1 is still running, the list holds 0 and 2; use the index in the tuple.
Result<std::vector<RepeatIteration>> select_finished_repeat_iterations(Database& connection,
                                                                       std::string_view group_step_run_id) {
    auto listing = TRY(connection.prepare(
        "SELECT iteration_index,status,output_json,error_message FROM repeat_item_iterations WHERE "
        "parent_step_run_id=?1 AND status IN ('completed','skipped') ORDER BY iteration_index"));
    TRY(listing.bind_all(group_step_run_id));
    return list_rows(listing, read_repeat_iteration_row);
}

}  // namespace tovik::store
