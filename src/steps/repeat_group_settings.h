#pragma once
// The settings of a repeated step group (a `repeat_items` step): its body steps, their
// item connections and item bindings, and the step-type families the checks use.

#include <string_view>
#include <vector>

#include <nlohmann/json_fwd.hpp>

#include "records/workers/body_steps.h"
#include "support/result.h"

namespace tovik::steps {

// The item step types: the repeatable step types that take items by their "items" input
// (the local item operations and saving a result).
bool is_item_step_type(std::string_view step_type);
// The repeatable step types whose output hands on items (the local item operations and
// the page reads), and `create_items`.
bool is_item_producing_step_type(std::string_view step_type);

// Nothing, or the first problem of the group's settings as a sentence for the user. Each
// body step without item bindings is also checked as an ordinary step. Reads no table.
Result<> validate_repeat_group_settings(const nlohmann::json& settings);

// The group's `bodySteps` in their order, or "Add the steps to repeat for each item." /
// the wrong-shape sentence.
Result<std::vector<records::BodyStep>> read_body_steps(const nlohmann::json& settings);

// Every text inside the value (object keys aside) holds only valid item bindings:
// "{{item}}", "{{index}}" or "{{item.path}}" with 1 to 16 segments.
Result<> validate_item_bindings(const nlohmann::json& value);
// Whether any text anywhere inside the value contains "{{".
bool has_item_bindings(const nlohmann::json& value);

// The checks of one body step on its own: no secret-like key, its recovery settings, and
// the ordinary step validation, whose failure comes back as "{label}: {sentence}".
Result<> validate_repeat_body_step_settings(const records::BodyStep& step);

}  // namespace tovik::steps
