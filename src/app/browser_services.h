#pragma once
// What the controlled browser asks of the areas above it, filled in from those areas.

#include "browser/live_run_services.h"

namespace tovik::app {

// The signed release's frozen website authority restricts a run's pages, and an open task
// call withholds source retries; the run engine's services join as it provides them.
browser::LiveRunServices browser_services();

}  // namespace tovik::app
