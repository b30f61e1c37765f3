#pragma once
// The sentence that names a step which failed: its label, " could not finish: " or " could
// not start: ", and the callee's message. Kept with the steps, below the run engine, so that
// activation can refuse a step with the very sentence its run would fail with.

#include <string>
#include <string_view>

namespace tovik::steps {

enum class StepPhase { start, finish };

inline std::string step_could_not(std::string_view label, StepPhase phase, std::string_view message) {
    std::string text(label);
    text.append(phase == StepPhase::start ? " could not start: " : " could not finish: ").append(message);
    return text;
}

}  // namespace tovik::steps
