#pragma once
// Which of a worker's steps a run executes, and the test settings a one-step test runs
// with. Pure; any thread.

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "records/workers/worker_records.h"
#include "support/result.h"

namespace tovik::runs {

enum class TestRange {
    from_position,  // the step at the start position and every later one
    single_step,    // only the step at the start position
};

// The enabled steps of the run in their order: all of them without a start position, else
// those of the test range. Fails with "There are no enabled steps in this test range." for
// an empty selection, and refuses calls of other tasks in the two isolated test modes.
Result<std::vector<const records::WorkerStep*>> select_run_steps(std::span<const records::WorkerStep> steps,
                                                                  std::string_view execution_mode,
                                                                  std::optional<std::int64_t> start_position,
                                                                  TestRange range);

// The saved settings with every key of the test settings put over them, as compact text;
// both must be JSON objects ("The saved step setup is unreadable", "The test setup is
// unreadable", "The saved step setup is invalid", "The test setup must contain named
// settings").
Result<std::string> merge_test_config_override(std::string_view saved, std::string_view override_text);

}  // namespace tovik::runs
