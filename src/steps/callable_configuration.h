#pragma once
// The settings of a `call_task` step read as its call configuration: which exact version
// of another task it calls, how that version's inputs are fed and what happens when the
// called task fails.

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json_fwd.hpp>

#include "records/task_calls/task_calls.h"
#include "support/result.h"

namespace tovik::steps {

// The configuration, or the first refusal: a value nested deeper than 32 levels or
// holding more than 100,000 values, more than 256 KiB of compact JSON, a value that does
// not read as a call configuration, a missing or malformed target, a digest that is not
// 64 lower-case hexadecimal digits, not waiting for the result, an unknown failure
// behaviour, more than 32 bindings, a repeated input or a malformed binding. Reads nothing
// from the store.
Result<records::CallConfiguration> check_callable_configuration(const nlohmann::json& value);

enum class IdentityForm {
    node,  // 1 to 160 of letters, digits, "_", "-", "." and ":"
    port,  // 1 to 64 of letters, digits and "_"
};

// Nothing, or "Callable mappings need bounded stable node and port identities.".
Result<> check_callable_identity(std::string_view identity, IdentityForm form);

// Nothing, or "Callable configuration is too deeply nested or too large.".
Result<> check_configuration_shape(const nlohmann::json& value);

// The tokens of a JSON pointer that selects part of a step output; no tokens for an
// absent or empty pointer.
Result<std::vector<std::string>> parse_call_input_pointer(const std::optional<std::string>& pointer);

}  // namespace tovik::steps
