#pragma once
// Reading one part of a JSON value by a JSON Pointer (RFC 6901), as task calls address
// action settings and step outputs. Never fails: a pointer that names nothing finds nothing.

#include <string_view>

#include <nlohmann/json_fwd.hpp>

namespace tovik::task_calls {

// The value that `pointer` names inside `value`, or nullptr. The empty pointer names the
// whole value; a pointer that does not start with "/" or holds a bad escape names nothing.
// The result points into `value`.
const nlohmann::json* find_by_pointer(const nlohmann::json& value, std::string_view pointer);

}  // namespace tovik::task_calls
