#pragma once
// The call an area above the run records takes when a run ends. Whatever a run's end
// changes elsewhere (a campaign occurrence that shows the run's state, say) lives in areas
// above this one, so the program installs their observer here once at start-up
// (app/program_services.cpp), before the scheduler and the first command; until then, and
// in a process that installs none, nothing is called.
//
// Each run transition that ends a run (run_transitions.h) hands the run's id to the
// observer once the transaction that ended it has committed, on the thread that committed
// it, with no transaction open on that connection: a rolled-back end is never told. The
// observer cannot stop or undo the end; it deals with its own failures.

#include <functional>
#include <string_view>

namespace tovik::store {
class Database;
}

namespace tovik::run_records {

using RunEndObserver = std::function<void(std::string_view run_id)>;

// Puts `observer` in place of the one installed before (an empty one installs none). Any thread.
void install_run_end_observer(RunEndObserver observer);

// The observer in force; empty until installed. Any thread.
RunEndObserver installed_run_end_observer();

namespace detail {
// Tells the observer in force of run `run_id`'s end once the connection's open transaction
// commits (at once outside a transaction). For the transitions.
void tell_run_end_after_commit(store::Database& connection, std::string_view run_id);
}  // namespace detail

}  // namespace tovik::run_records
