#pragma once
// The settings form of a step type, as constant data: the sentence that introduces it, its
// fields in the order the form draws them, and the settings a step added to a plan starts
// with. The forms of the step types are declared in the *_step_forms.h headers and listed
// in the step type table (step_type_table.h).

#include <optional>
#include <span>
#include <string_view>

#include "records/step_setting.h"

namespace tovik::steps {

// One setting of a new step: `setting`'s key with `value` (a JSON text), or with the
// setting's default when `value` is absent.
struct StartingValue {
    const records::StepSetting* setting = nullptr;
    std::optional<std::string_view> value;
};

struct StepForm {
    std::string_view intro;
    std::span<const records::StepSetting> fields;
    std::span<const StartingValue> starting;
};

}  // namespace tovik::steps
