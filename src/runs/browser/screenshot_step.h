#pragma once
// The "capture_screenshot" step of a browser run: the pane is captured on the blocking
// pool, and the picture completes the step only while its attempt is still current and
// its page lies within the run's allowed websites.

#include <string_view>

#include "platform/shell/app_handle.h"
#include "runs/advance/live_step_completion.h"
#include "store/sqlite/database.h"
#include "support/result.h"

namespace tovik::runs {

// Completes the attempt with the saved screenshot, on the step run and on the run, in one
// immediate transaction. Fails with the attempt's refusal, "The screenshot has no verified
// source website." (a scoped step whose metadata names no page), the scope's refusal or
// the store's text, and then writes nothing. Requires: no transaction open on `connection`.
Result<> complete_screenshot_step(store::Database& connection, const StepAttemptIdentity& attempt,
                                  std::string_view metadata_json, std::string_view path);

// Starts the capture of the attempt on the blocking pool and returns at once. A capture
// completes the step and advances the run; a failure goes to the step's failure choice as
// "Screenshot capture failed: " and the error. The capture and its failure are made in the
// pane's order and kept across a store another program holds (`browser::end_in_pane_order`).
// Any thread. Requires: `app.valid()`.
void start_screenshot_task(const platform::shell::AppHandle& app, const StepAttemptIdentity& attempt);

}  // namespace tovik::runs
