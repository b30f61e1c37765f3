#pragma once
// Named points between the run engine's store writes where a fault test may stop the
// process, to prove that start-up recovery leaves every run finished or resumable.

#include <string_view>

#include "store/sqlite/database.h"

namespace tovik::runs {

// Called with the connection about to write and the point's name. Set once by a fault
// test before any run starts; the program itself never sets it.
using FaultPointObserver = void (*)(store::Database& connection, std::string_view point);
void set_fault_point_observer(FaultPointObserver observer);

// Tells the observer, if any, that the engine reached `point`.
void fault_point(store::Database& connection, std::string_view point);

}  // namespace tovik::runs
