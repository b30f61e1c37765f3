#include "run_records/run_end_observer.h"

#include <string>
#include <utility>

#include "store/sqlite/commit_notices.h"
#include "support/installed.h"

namespace tovik::run_records {

namespace {

support::Installed<RunEndObserver> g_observer;

}  // namespace

void install_run_end_observer(RunEndObserver observer) { g_observer.install(std::move(observer)); }

RunEndObserver installed_run_end_observer() { return g_observer.get(); }

namespace detail {

void tell_run_end_after_commit(store::Database& connection, std::string_view run_id) {
    // A process without an observer registers nothing; the one in force at the commit is told.
    if (!installed_run_end_observer())
        return;
    store::after_commit(connection, [run = std::string(run_id)] {
        if (RunEndObserver observer = installed_run_end_observer())
            observer(run);
    });
}

}  // namespace detail

}  // namespace tovik::run_records
