#pragma once
// The hand-off of a Marketing workflow task's start: such a task is not driven step by step
// by the run engine but runs one staged preparation through the marketing runs, which come
// after this area, so the application installs the function that carries it out.

#include <functional>

#include "records/workers/worker_detail.h"
#include "runs/start/live_run_request.h"
#include "support/result.h"

namespace tovik::runs {

// Runs the whole start (its checks, the run, the AI work and the wait for review) on the
// caller's thread and answers the worker's detail afterwards, or the start's error text.
using MarketingWorkflowStart = std::function<Result<records::WorkerDetail>(const LiveRunRequest& request)>;

// Sets the function of every later hand-off. Called once at start-up, before the scheduler
// thread starts and before any command runs. Any thread.
void install_marketing_workflow_start(MarketingWorkflowStart start);

// The function in force; empty until installed. Any thread.
MarketingWorkflowStart installed_marketing_workflow_start();

// Hands `request` to the installed function. Without one (a program built without the
// marketing runs) the start is refused with "Marketing workflow runs are not available in
// this build." so that no ordinary run of the task's placeholder steps is made instead.
Result<records::WorkerDetail> hand_off_marketing_workflow_start(const LiveRunRequest& request);

}  // namespace tovik::runs
