#pragma once
// Whether a run is bound to a runtime (a browser profile or its local session), as a
// condition for a statement's WHERE clause.
//
// The view execution_runtime_bindings answers the same as a union of the two binding
// tables, but SQLite cannot fold a union into a join: a statement that joins it fills a
// temporary table of the view's rows each time it runs, before it looks at a single row of
// its own. The statements that run at every step of a run test the two tables directly,
// through their own keys, and only for the rows they reach.

#include <string>
#include <string_view>

namespace tovik::run_records {

// `run_alias` names the caller's worker_runs row; `runtime_value` is the runtime identifier
// (a parameter such as "?2"); `control_state`, when given, is the binding's state the
// condition requires ("running"). Both tables are given an alias of their own, so that the
// caller's aliases never shadow them. A run is bound through one table at most (their
// triggers refuse the second), so the condition matches what a join of the view matches.
std::string run_bound_to_runtime(std::string_view run_alias, std::string_view runtime_value,
                                 std::string_view control_state = {});

}  // namespace tovik::run_records
