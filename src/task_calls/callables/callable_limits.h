#pragma once
// The fixed limits of everything that crosses a task call: identifiers, interface names,
// data pointers, version pins, declared types, the structure and size of JSON values, and
// whether a value matches its declared type. Pure; any thread.

#include <cstddef>
#include <string>
#include <string_view>

#include <nlohmann/json_fwd.hpp>

#include "records/task_calls/callable_types.h"
#include "support/result.h"

namespace tovik::task_calls {

// The largest settings of one action, as pinned in a snapshot and once a call's inputs are
// written in, in bytes of compact JSON.
inline constexpr size_t k_largest_action_configuration = 262144;

// 1 to 160 bytes of ASCII letters, digits, ".", "_", ":" and "-"; the refusal is `label`
// followed by " needs a bounded stable identifier.".
Result<> check_stable_identifier(std::string_view identifier, std::string_view label);

// 1 to 64 bytes of ASCII letters, digits and "_".
Result<> check_interface_name(std::string_view name);

// Empty, or at most 512 bytes starting with "/" whose every "~" is followed by "0" or "1".
Result<> check_data_pointer(std::string_view pointer);

// The task and version ids by the identifier rule, and a digest of exactly 64 lower-case
// hexadecimal digits.
Result<> check_version_pin(const records::CallableVersionPin& pin);

// The limits of one declared type: text and list bounds, at most 64 fields per object and
// 256 in the whole type, at most six levels below the top.
Result<> check_data_type_limits(const records::DataType& type);

// The structure limits (`json::check_structure_limits`), then at most `byte_limit` bytes
// of compact JSON; the size refusal is `label`, " exceeds its ", the limit and
// "-byte limit.".
Result<> check_value_bounds(const nlohmann::json& value, size_t byte_limit, std::string_view label);

// Whether `value` conforms to `type`; refusals name the offending part by its path from
// `path` ("value", "value[1].city").
Result<> match_typed_value(const records::DataType& type, const nlohmann::json& value, const std::string& path);

// The whole typed value check of defaults, literal inputs, bound inputs and child outputs:
// the type's limits, the value's bounds (8 MiB, "Typed value"), the secret screening and
// the conformance to the type.
Result<> check_typed_value(const records::DataType& type, const nlohmann::json& value);

}  // namespace tovik::task_calls
