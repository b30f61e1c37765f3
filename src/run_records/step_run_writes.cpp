/*
 * Gives a run further step runs by writing rows of worker_step_runs, each with one statement whose
 * numbered parameters are bound in argument order. The inserts take `position` as given and move
 * no other row, so a caller adding steps in the middle of a run first opens a gap with
 * shift_step_runs_after. Queued rows start with started_at 0, while rows for work already done
 * carry their times and output from the start. Only the validation insert looks at the run's
 * status before it writes.
 */
#include "run_records/step_run_writes.h"

#include "run_records/owner_statement.h"

namespace tovik::run_records {

using detail::write;

// The comparison is strict, so the step run at `position` keeps its place and the gap opens right
// behind it. With places 1 to 4, `position` 2 and `by` 3, the rows at 3 and 4 move to 6 and 7, and
// places 3, 4 and 5 become free. When nothing lies after `position` the answer is 0, which is no
// failure.
Result<std::int64_t> shift_step_runs_after(store::Database& connection, std::string_view run_id, std::int64_t position,
                                           std::int64_t by) {
    return write(connection, "UPDATE worker_step_runs SET position=position+?3 WHERE worker_run_id=?1 AND position>?2",
                 run_id, position, by);
}

// The step run's own id also fills worker_step_id and plan_step_id, through the repeated ?1.
// Nothing is executed for this step, so `now` serves as both start and end, and the settings are
// an empty object.
Result<std::int64_t> insert_repeat_input_step_run(store::Database& connection, std::string_view step_run_id,
                                                  std::string_view run_id, std::int64_t position, std::int64_t now,
                                                  std::string_view label, std::string_view contract_json,
                                                  std::string_view output_json) {
    return write(
        connection,
        "INSERT INTO worker_step_runs(id,worker_run_id,worker_step_id,plan_step_id,position,status,started_at,"
        "completed_at,step_type_snapshot,label_snapshot,config_json_snapshot,contract_json_snapshot,output_json) "
        "VALUES(?1,?2,?1,?1,?3,'completed',?4,?4,'repeat_item_input',?5,'{}',?6,?7)",
        step_run_id, run_id, position, now, label, contract_json, output_json);
}

// Uses its own id as worker_step_id and plan_step_id, like the input step, but is left to be run:
// it gets no output or completion time. Its approval_state is always 'not_required', whatever
// `step_type` is.
Result<std::int64_t> insert_repeat_body_step_run(store::Database& connection, std::string_view step_run_id,
                                                 std::string_view run_id, std::int64_t position,
                                                 std::string_view step_type, std::string_view label,
                                                 std::string_view config_json, std::string_view contract_json) {
    return write(connection,
                 "INSERT INTO worker_step_runs(id,worker_run_id,worker_step_id,plan_step_id,position,status,started_at,"
                 "step_type_snapshot,label_snapshot,config_json_snapshot,contract_json_snapshot,approval_state) "
                 "VALUES(?1,?2,?1,?1,?3,'queued',0,?4,?5,?6,?7,'not_required')",
                 step_run_id, run_id, position, step_type, label, config_json, contract_json);
}

// Unlike the repeat inserts, it keeps the worker step and plan step ids apart from the row's own
// id, and the caller decides the approval state the queued step begins with.
Result<std::int64_t> insert_child_call_step_run(store::Database& connection, std::string_view step_run_id,
                                                std::string_view run_id, std::string_view worker_step_id,
                                                std::int64_t position, std::string_view plan_step_id,
                                                std::string_view step_type, std::string_view label,
                                                std::string_view config_json, std::string_view contract_json,
                                                std::string_view approval_state) {
    return write(connection,
                 "INSERT INTO worker_step_runs(id,worker_run_id,worker_step_id,position,status,started_at,"
                 "plan_step_id,step_type_snapshot,label_snapshot,config_json_snapshot,"
                 "contract_json_snapshot,approval_state) VALUES(?1,?2,?3,?4,'queued',0,?5,?6,?7,?8,?9,?10)",
                 step_run_id, run_id, worker_step_id, position, plan_step_id, step_type, label, config_json,
                 contract_json, approval_state);
}

// The status follows from `error` alone: NULL in ?13 gives 'completed', any other value 'failed'.
// An `output_json` passed together with an error is stored as well, so the caller sets the one
// that applies.
Result<std::int64_t> insert_checked_validation_step_run(store::Database& connection, const CheckedStepRun& step_run) {
    // SELECT instead of VALUES lets the insert carry a WHERE: the run's status is tested in the
    // same statement that writes the row, so no change of status can fall between the two. A run
    // that is missing or no longer 'running' yields no row and the answer 0.
    return write(connection,
                 "INSERT INTO worker_step_runs (id, worker_run_id, worker_step_id, position, status, started_at,"
                 "completed_at,plan_step_id,step_type_snapshot,label_snapshot,config_json_snapshot,"
                 "contract_json_snapshot,output_json,error_message) "
                 "SELECT ?1, ?2, ?3, ?4, CASE WHEN ?13 IS NULL THEN 'completed' ELSE 'failed' END, ?5,?6,?7,?8,?9,?10,"
                 "?11,?12,?13 WHERE EXISTS(SELECT 1 FROM worker_runs WHERE id=?2 AND status='running')",
                 step_run.id, step_run.run_id, step_run.worker_step_id, step_run.position, step_run.started_at,
                 step_run.completed_at, step_run.plan_step_id, step_run.step_type, step_run.label,
                 step_run.config_json, step_run.contract_json, step_run.output_json, step_run.error);
}

// Names no approval_state, so that column takes the schema's default; a caller that must choose
// the state uses insert_child_call_step_run.
Result<std::int64_t> insert_queued_step_run(store::Database& connection, std::string_view step_run_id,
                                            std::string_view run_id, std::string_view worker_step_id,
                                            std::int64_t position, std::optional<std::string_view> plan_step_id,
                                            std::string_view step_type, std::string_view label,
                                            std::string_view config_json,
                                            std::optional<std::string_view> contract_json) {
    return write(connection,
                 "INSERT INTO worker_step_runs(id,worker_run_id,worker_step_id,position,status,started_at,"
                 "plan_step_id,step_type_snapshot,label_snapshot,config_json_snapshot,"
                 "contract_json_snapshot) VALUES(?1,?2,?3,?4,'queued',0,?5,?6,?7,?8,?9)",
                 step_run_id, run_id, worker_step_id, position, plan_step_id, step_type, label, config_json,
                 contract_json);
}

}  // namespace tovik::run_records
