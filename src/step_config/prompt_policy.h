#pragma once
// The locked policies that a saved prompt cannot change: the requests in a prompt body
// that ask for them ("ignore grounding", "api key", ...) are found and reported, never
// refused or rewritten.

#include <string_view>

#include <nlohmann/json_fwd.hpp>

namespace tovik::step_config {

// One object {instruction, message, resolution "blocked_by_locked_policy"} per rule whose
// phrase occurs in the fully lower-cased body, in rule order, each rule at most once; an
// empty array when none does. Any thread.
nlohmann::json prompt_policy_conflicts(std::string_view prompt_body);

}  // namespace tovik::step_config
