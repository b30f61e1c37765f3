/*
 * Holds the bounds for everything that crosses a task call, each check answering with its first
 * refusal as text. check_typed_value is the composite check: it proves the type, then the value's
 * structure and size, then runs the secret screening, and last walks the value against the type.
 * That order matters because match_typed_value recurses without a depth guard of its own and
 * relies on a type that has already been bounded. Nothing is kept between calls; the running count
 * of fields is passed down by reference.
 */
#include "task_calls/callables/callable_limits.h"

#include <algorithm>
#include <cstdint>
#include <string>
#include <variant>

#include <nlohmann/json.hpp>

#include "json/structure_limits.h"
#include "json/writer.h"
#include "support/crypto.h"
#include "task_calls/callables/callable_value_screening.h"

namespace tovik::task_calls {

namespace {

// Several refusal texts below repeat these numbers as literals, so a changed limit needs its text
// changed with it.
constexpr size_t k_longest_identifier = 160;
constexpr size_t k_longest_interface_name = 64;
constexpr size_t k_longest_pointer = 512;
constexpr uint64_t k_most_chars = 1000000;
constexpr uint64_t k_most_items = 10000;
constexpr size_t k_most_object_fields = 64;
constexpr size_t k_most_type_fields = 256;
constexpr int k_deepest_type = 6;
constexpr size_t k_largest_typed_value = 8388608;

bool is_ascii_word(char c) {
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '_';
}

// Recurses through list items and object fields with the top type at depth 0, so depth 6 passes
// and depth 7 is refused. A list of objects puts the object at depth 1 and its fields at depth 2.
Result<> check_type_at(const records::DataType& type, int depth, size_t& fields_seen) {
    if (depth > k_deepest_type)
        return fail("Interface types may be nested at most six levels.");
    if (const auto* text = std::get_if<records::TextType>(&type)) {
        if (text->max_chars.value < 1 || text->max_chars.value > k_most_chars)
            return fail("Text limits must be between 1 and 1000000 characters.");
    } else if (const auto* array = std::get_if<records::ArrayType>(&type)) {
        if (array->max_items.value < 1 || array->max_items.value > k_most_items)
            return fail("List limits must be between 1 and 10000 items.");
        TRY(check_type_at(*array->items, depth + 1, fields_seen));
    } else if (const auto* object = std::get_if<records::ObjectType>(&type)) {
        if (object->fields.size() > k_most_object_fields)
            return fail("An object may declare at most 64 fields.");
        for (const auto& [name, field] : object->fields) {
            TRY(check_interface_name(name));
            // The count runs over the whole type, not over one object. An object of 64 fields,
            // each an object of 3 fields, reaches 64 + 192 = 256 and passes; one more field
            // anywhere is refused.
            if (++fields_seen > k_most_type_fields)
                return fail("An interface type may declare at most 256 fields.");
            TRY(check_type_at(field.data_type, depth + 1, fields_seen));
        }
    }
    // Integer, number and boolean types carry no limits of their own and arrive here with only
    // their depth checked.
    return {};
}

// Characters as Unicode scalar values: every byte that does not continue a sequence.
size_t scalar_count(std::string_view text) {
    // Continuation bytes have the bit form 10xxxxxx. "é" is the two bytes C3 A9, of which only C3
    // is counted, so it uses up one character of the limit.
    return static_cast<size_t>(std::ranges::count_if(text, [](char c) { return (static_cast<unsigned char>(c) & 0xC0) != 0x80; }));
}

Result<> mismatch(const std::string& path) {
    return fail(path + " does not match its declared type or size limit.");
}

}  // namespace

Result<> check_stable_identifier(std::string_view identifier, std::string_view label) {
    // all_of holds for an empty text, so emptiness needs its own test.
    if (identifier.empty() || identifier.size() > k_longest_identifier ||
        !std::ranges::all_of(identifier, [](char c) { return is_ascii_word(c) || c == '.' || c == ':' || c == '-'; }))
        return fail(std::string(label) + " needs a bounded stable identifier.");
    return {};
}

Result<> check_interface_name(std::string_view name) {
    if (name.empty() || name.size() > k_longest_interface_name || !std::ranges::all_of(name, is_ascii_word))
        return fail("Interface names must use 1 to 64 letters, digits or underscores.");
    return {};
}

Result<> check_data_pointer(std::string_view pointer) {
    // The empty pointer selects the whole value. Returning here also keeps front() below from
    // being called on an empty view.
    if (pointer.empty())
        return {};
    if (pointer.size() > k_longest_pointer || pointer.front() != '/')
        return fail("Use a bounded JSON pointer to select data.");
    // A "~" at the very end is refused before the next character is looked at, so the loop never
    // reads past the text. "/a~1b" passes, while "/a~" and "/a~2" do not.
    for (size_t index = 0; index < pointer.size(); ++index)
        if (pointer[index] == '~' && (index + 1 == pointer.size() || (pointer[index + 1] != '0' && pointer[index + 1] != '1')))
            return fail("The data pointer contains an invalid escape.");
    return {};
}

Result<> check_version_pin(const records::CallableVersionPin& pin) {
    TRY(check_stable_identifier(pin.task_id, "Task"));
    TRY(check_stable_identifier(pin.version_id, "Callable version"));
    if (!support::is_sha256_hex_digest(pin.digest))
        return fail("A callable version needs its exact SHA-256 digest.");
    return {};
}

Result<> check_data_type_limits(const records::DataType& type) {
    // The count starts again for each declared type, so the 256 fields apply per port, not per
    // interface.
    size_t fields_seen = 0;
    return check_type_at(type, 0, fields_seen);
}

Result<> check_value_bounds(const nlohmann::json& value, size_t byte_limit, std::string_view label) {
    // The structure is proven before the value is written out as text. A text of exactly
    // `byte_limit` bytes still passes.
    TRY(json::check_structure_limits(value));
    if (json::to_text(value).size() > byte_limit)
        return fail(std::string(label) + " exceeds its " + std::to_string(byte_limit) + "-byte limit.");
    return {};
}

Result<> match_typed_value(const records::DataType& type, const nlohmann::json& value, const std::string& path) {
    return std::visit(
        [&](const auto& variant) -> Result<> {
            using Variant = std::decay_t<decltype(variant)>;
            if constexpr (std::is_same_v<Variant, records::IntegerType>) {
                // The JSON number 3 passes as an integer and 3.0 does not, because the parser
                // stores it as floating point; NumberType takes both.
                return value.is_number_integer() ? Result<>{} : mismatch(path);
            } else if constexpr (std::is_same_v<Variant, records::NumberType>) {
                return value.is_number() ? Result<>{} : mismatch(path);
            } else if constexpr (std::is_same_v<Variant, records::BooleanType>) {
                return value.is_boolean() ? Result<>{} : mismatch(path);
            } else if constexpr (std::is_same_v<Variant, records::TextType>) {
                // The string test has to come first, since get_ref throws on a value of another
                // type.
                if (!value.is_string() || scalar_count(value.template get_ref<const std::string&>()) > variant.max_chars.value)
                    return mismatch(path);
                return {};
            } else if constexpr (std::is_same_v<Variant, records::ArrayType>) {
                if (!value.is_array())
                    return fail(path + " must be a list.");
                if (value.size() > variant.max_items.value)
                    return fail(path + " exceeds its item limit; input is never silently truncated.");
                for (size_t index = 0; index < value.size(); ++index)
                    TRY(match_typed_value(*variant.items, value[index], path + "[" + std::to_string(index) + "]"));
                return {};
            } else {
                if (!value.is_object())
                    return fail(path + " must be an object.");
                // Undeclared keys are refused before the declared fields are matched, so an extra
                // key is reported ahead of a missing one.
                for (const auto& [key, member] : value.items())
                    if (!variant.fields.contains(key))
                        return fail(path + " contains an undeclared field.");
                for (const auto& [name, field] : variant.fields) {
                    auto member = value.find(name);
                    // Only absence excuses an optional field. A member present with null is
                    // matched like any other value and refused, as no type accepts null.
                    if (member != value.end())
                        TRY(match_typed_value(field.data_type, *member, path + "." + name));
                    else if (field.required)
                        return fail(path + "." + name + " is required.");
                }
                return {};
            }
        },
        type);
}

Result<> check_typed_value(const records::DataType& type, const nlohmann::json& value) {
    TRY(check_data_type_limits(type));
    TRY(check_value_bounds(value, k_largest_typed_value, "Typed value"));
    TRY(screen_callable_value(value));
    return match_typed_value(type, value, "value");
}

}  // namespace tovik::task_calls
