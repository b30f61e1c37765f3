#pragma once
// The repairs of the work that a process which has since ended left unfinished: its
// marketing runs, its runs and task calls, and its claims of campaign task runs. Several
// processes hold one store (the program, tovik-invoke, the agent server), and each carries
// the runs it executes (store/carriers/run_carriers.h), so these take only what a gone
// process left and never a run another process is still working on.

#include <cstdint>

#include "support/result.h"

namespace tovik::app {

// The repairs while the program runs, as its scheduler ticks them (RepairTime::later):
// nothing is written, and no write lock taken, while every carrier of unfinished work
// lives. Answers the number of task calls and runs recovered, or the first failure's text.
// Opens its own connections. Any thread but the main one.
Result<std::int64_t> repair_work_of_ended_processes();

}  // namespace tovik::app
