#pragma once
// The settings form of a step type, as constant data: the sentence that introduces it, its
// fields in the order the form draws them, and the settings a step added to a plan starts
// with; and how the pages offer a worker step type as one action of its own. The forms of
// the step types are declared in the *_step_forms.h headers and listed in the step type
// table (step_type_table.h).

#include <optional>
#include <span>
#include <string_view>

#include "records/workers/step_setting.h"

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

// The rows a field of rules, mappings or criteria shows while the step holds none, and the
// row its add button appends. Both are JSON lists of rows; `added` holds the one row, so
// that a new action's settings can start with the same list.
struct SettingRows {
    records::SettingKind kind;
    std::string_view first;
    std::string_view added;
};

// One field of an action in the task editor: the setting it sets, under the editor's own
// label. The setting's kind says how the editor shows it (a list one entry a line, a rules
// setting as the words a title must contain) and its bounds and options apply.
struct ActionField {
    const records::StepSetting* setting = nullptr;
    std::string_view label;
};

// A worker step type as the pages offer it for one action: in the task editor's list of
// actions and the custom node builder (its name and the sentence under it, and the fields
// the task editor shows), and inside a repeated group. The starting settings are given in
// the order a new action stores them, since the task editor saves an action's settings as
// the text it writes.
struct ActionForm {
    std::string_view label;
    std::string_view help;
    std::span<const ActionField> fields;
    std::span<const StartingValue> starting;
    std::span<const StartingValue> repeat_starting;  // the settings of a new action in a repeated group
};

}  // namespace tovik::steps
