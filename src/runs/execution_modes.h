#pragma once
// What a run's execution mode implies for the rest of the engine.

#include <string_view>

namespace tovik::runs {

// True for the isolated tests of one step ("test_step") or from one step on
// ("test_from_here"): they leave the worker's status and schedule alone and write the
// step-test activity types.
bool is_isolated_test_mode(std::string_view execution_mode);

}  // namespace tovik::runs
