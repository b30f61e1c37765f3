#pragma once
// Small pure helpers for reaching into JSON items and settings by dotted paths. They
// change nothing and never fail: each answers a value, nothing, or yes/no.

#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <string_view>

#include <nlohmann/json_fwd.hpp>

namespace tovik::json {

// The value of `key` when `object` is an object holding it (a null value included); else
// nothing. The result points into `object`.
const nlohmann::json* object_member(const nlohmann::json& object, std::string_view key);

// The text of `key` when `object` is an object holding a string there; else nullptr. The
// result points into `object`.
const std::string* text_member(const nlohmann::json& object, std::string_view key);

// The same text copied, or `fallback` when there is none.
std::string text_member_or(const nlohmann::json& object, std::string_view key, std::string_view fallback = {});

// The value at a dotted path ("a.b"); empty segments are ignored, so "", "." and
// "a..b." are fine; there is no array indexing and no escaping. A key present with the
// value null is found (the result points at the null). The result points into `value`.
const nlohmann::json* json_lookup_dot_path(const nlohmann::json& value, std::string_view path);

// The member `key` of an object, or a null value when `value` is no object or lacks it.
// The result points into `value` or at a static null.
const nlohmann::json& member_or_null(const nlohmann::json& value, std::string_view key);

// The value as JSON, or null when there is none.
nlohmann::json text_or_null(const std::optional<std::string>& value);
nlohmann::json integer_or_null(const std::optional<std::int64_t>& value);
// An unsigned value stays an unsigned JSON number.
nlohmann::json unsigned_or_null(const std::optional<std::uint64_t>& value);

// Adds `value` as the member `key` of `object`, an object whose keys all sort before `key`:
// an object built member by member in ascending key order (one sent or written at every
// step of a run) then keeps each at its end, without looking for it among the others, and
// without the list of pairs a braced object is first made of.
void add_member_in_key_order(nlohmann::json& object, std::string_view key, nlohmann::json value);

// Whether the value is the text `text`.
bool is_json_text(const nlohmann::json& value, std::string_view text);

// The number a value reads as: a JSON number, or a string that (trimmed of white space)
// reads completely as a decimal number ("12.5", "1e3", "inf", "NaN"); anything else
// (nothing, null, booleans, arrays, objects, "1,200", "$5", "0x10") is nothing.
std::optional<double> number_of_value(const nlohmann::json* value);

// The number of the value at the path, as number_of_value reads it.
std::optional<double> number_at_dot_path(const nlohmann::json& item, std::string_view path);

// Whether the field at the path is present in exactly one item, or present in both with
// values that differ (1 and 1.0 differ).
bool field_differs_at_dot_path(const nlohmann::json& new_item, const nlohmann::json& saved_item,
                               std::string_view path);

// A JSON integer that fits a signed 64-bit number (written without a fraction or an
// exponent); nothing for every other value, 1.0 included.
std::optional<int64_t> whole_number(const nlohmann::json& value);

// A JSON integer of zero or more (written without a fraction or an exponent); nothing for
// every other value, 5.0, -1 and "5" included.
std::optional<uint64_t> non_negative_integer(const nlohmann::json& value);

// Every key of a result item other than `url`, `title`, `content` and `sourcePageUrl`.
bool is_extra_item_field(std::string_view name);

// The replacement of an identifier, or nothing when the map has none.
std::optional<std::string> remap_identifier(const std::map<std::string, std::string>& replacements,
                                            std::string_view identifier);

// The given text, else the `instructions` string of `value`, else nothing.
std::optional<std::string> text_or_instructions(const std::optional<std::string>& text,
                                                const nlohmann::json& value);

// The element when "child-{position + 1}" is a key of `labels`, else nothing.
template <class Map, class Element>
std::optional<Element> find_child_label_entry(const Map& labels, const Element& element,
                                              size_t position) {
    if (labels.contains("child-" + std::to_string(position + 1)))
        return element;
    return std::nullopt;
}

}  // namespace tovik::json
