#pragma once
// The data type of a list of items as a task's own run produced it: every field its items
// carried, each optional, so that the items of later runs like it match the type.

#include <optional>

#include <nlohmann/json_fwd.hpp>

namespace tovik::task_calls {

// The type, in its JSON form, of a list of structured items shaped like `items` (a JSON
// array of objects): a list of at most 10,000 objects whose fields are the members the
// items hold, each optional, typed by their values (text, whole number, number, true or
// false, a nested object or list). None when `items` holds no object, or when a member
// cannot be declared (a name that is not an interface name, two kinds of value under one
// name, more fields or deeper nesting than an interface type allows). Pure.
std::optional<nlohmann::json> observed_item_list_type(const nlohmann::json& items);

}  // namespace tovik::task_calls
