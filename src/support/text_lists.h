#pragma once
// Fixed lists of names: whether one holds a name (the membership test that code deciding by a
// kind, a key or a status asks of its lists of known words, compared byte for byte), and a
// list copied into owned strings for a record. Pure.

#include <initializer_list>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace tovik::support {

// Whether one element of `list` equals `value` byte for byte (not a substring test).
bool contains(std::span<const std::string_view> list, std::string_view value);
bool contains(std::initializer_list<std::string_view> list, std::string_view value);

// The elements of `list` in order, as strings the caller owns.
std::vector<std::string> copy_texts(std::span<const std::string_view> list);

}  // namespace tovik::support
