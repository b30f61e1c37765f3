/*
 * Keeps one process-wide observer in an atomic, loaded once per point so that the null test and
 * the call agree.
 */
#include "runs/fault_points.h"

#include <atomic>

namespace tovik::runs {

namespace {
std::atomic<FaultPointObserver> observer{nullptr};
}

void set_fault_point_observer(FaultPointObserver value) { observer.store(value); }

void fault_point(store::Database& connection, std::string_view point) {
    if (auto current = observer.load())
        current(connection, point);
}

}  // namespace tovik::runs
