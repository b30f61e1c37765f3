#pragma once
// Reading one part of a JSON value by a member name or a JSON Pointer (RFC 6901), as task
// calls address action settings and step outputs. Never fails: what names nothing finds nothing.

#include <string_view>

#include <nlohmann/json_fwd.hpp>

namespace tovik::task_calls {

// The member `key` of an object, or nullptr (also when `object` is no object). The result
// points into `object`.
const nlohmann::json* find_member(const nlohmann::json& object, std::string_view key);

// The value that `pointer` names inside `value`, or nullptr. The empty pointer names the
// whole value; a pointer that does not start with "/" or holds a bad escape names nothing.
// The result points into `value`.
const nlohmann::json* find_by_pointer(const nlohmann::json& value, std::string_view pointer);

}  // namespace tovik::task_calls
