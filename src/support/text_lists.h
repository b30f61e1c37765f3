#pragma once
// Whether a fixed list of names holds a name: the membership test that code deciding by a
// kind, a key or a status asks of its lists of known words. Exact byte comparison; pure.

#include <initializer_list>
#include <span>
#include <string_view>

namespace tovik::support {

// Whether one element of `list` equals `value` byte for byte (not a substring test).
bool contains(std::span<const std::string_view> list, std::string_view value);
bool contains(std::initializer_list<std::string_view> list, std::string_view value);

}  // namespace tovik::support
