#pragma once
// What the controlled browser asks of the areas above it, filled in from those areas.

#include "browser/live_run_services.h"

namespace tovik::app {

// The signed release's frozen website authority restricts a run's pages; the run
// engine's and task calls' services join as those areas provide them.
browser::LiveRunServices browser_services();

}  // namespace tovik::app
