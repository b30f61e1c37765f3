#include "run_records/run_end_observer.h"

#include <mutex>
#include <string>
#include <utility>

#include "store/sqlite/commit_notices.h"

namespace tovik::run_records {

namespace {

std::mutex g_observer_mutex;
RunEndObserver g_observer;  // guarded by g_observer_mutex

}  // namespace

void install_run_end_observer(RunEndObserver observer) {
    std::lock_guard lock(g_observer_mutex);
    g_observer = std::move(observer);
}

RunEndObserver installed_run_end_observer() {
    std::lock_guard lock(g_observer_mutex);
    return g_observer;
}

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
