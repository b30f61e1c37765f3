/*
 * Compares exact text, so an empty or unknown mode is not isolated.
 */
#include "runs/execution_modes.h"

namespace tovik::runs {

bool is_isolated_test_mode(std::string_view execution_mode) {
    return execution_mode == "test_step" || execution_mode == "test_from_here";
}

}  // namespace tovik::runs
