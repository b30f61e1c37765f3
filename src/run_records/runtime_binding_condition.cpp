/*
 * Builds the text of an SQL condition and runs nothing. Each of the two binding tables gets its
 * own EXISTS test, and the OR between them sits inside one pair of parentheses, so the caller can
 * join the result with AND or NOT.
 */
#include "run_records/runtime_binding_condition.h"

namespace tovik::run_records {

namespace {

void append_binding(std::string& condition, std::string_view table, std::string_view runtime_column,
                    std::string_view run_alias, std::string_view runtime_value, std::string_view control_state) {
    condition.append("EXISTS(SELECT 1 FROM ").append(table).append(" bound_runtime WHERE bound_runtime.");
    condition.append(runtime_column).append("=").append(runtime_value);
    condition.append(" AND bound_runtime.run_id=").append(run_alias).append(".id AND bound_runtime.worker_id=");
    condition.append(run_alias).append(".worker_id");
    // An empty state leaves this test out, so a binding in whatever state counts. The quotes are
    // added here: pass running, not 'running'.
    if (!control_state.empty())
        condition.append(" AND bound_runtime.control_state='").append(control_state).append("'");
    condition.append(")");
}

}  // namespace

std::string run_bound_to_runtime(std::string_view run_alias, std::string_view runtime_value,
                                 std::string_view control_state) {
    std::string condition = "(";
    append_binding(condition, "browser_runtime_state", "profile_id", run_alias, runtime_value, control_state);
    condition.append(" OR ");
    append_binding(condition, "local_execution_sessions", "runtime_id", run_alias, runtime_value, control_state);
    condition.append(")");
    return condition;
}

}  // namespace tovik::run_records
