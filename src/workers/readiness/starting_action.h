#pragma once
// Whether a task's steps start it on the right page: the first website action must be an
// "Open a website" step with a usable address, a task without website actions must run
// without a browser, and a website action after a repeated group that used the browser
// needs a fresh page. Pure; reads only the steps given.

#include <span>
#include <string_view>

#include "records/workers/worker_records.h"
#include "support/result.h"

namespace tovik::workers {

// A website step (records::is_website_step_type), or a repeated group whose readable
// settings hold a website body step.
bool step_needs_website(const records::WorkerStep& step);

// The address of an "open_page" step when its settings pass their check and hold an
// absolute http or https address without credentials; otherwise the sentence that says
// what to fix.
Result<> check_open_page_start(const records::WorkerStep& step);

enum class CallTaskStart {
    refused,  // a task without website actions must run entirely without a browser
    allowed,  // an enabled call of another task may start it
};

// Nothing when the enabled steps give the workflow a supported start, otherwise the
// sentence that names the step to fix.
Result<> check_task_starting_action(std::span<const records::WorkerStep> steps, CallTaskStart call_task_start);

}  // namespace tovik::workers
