#pragma once
// The settings of a repeated step group (a `repeat_items` step): its body steps, their
// item connections and item bindings, and the step-type families the checks use.

#include <string_view>
#include <vector>

#include <nlohmann/json_fwd.hpp>

#include "records/workers/body_steps.h"
#include "support/result.h"

namespace tovik::steps {

// The item step types: sort, score, limit, edit, save, filter, aggregate, deduplicate and
// listing-detail steps.
bool is_item_step_type(std::string_view step_type);
// The item step types except `save_result`, plus `create_items`, `extract_text` and
// `extract_links`.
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
