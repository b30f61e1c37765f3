/*
 * Lookups here answer a missing member or a wrong type with null, an empty optional or a fallback
 * instead of throwing. Dot-path lookup feeds both the number reading and the field comparison, and
 * numeric text is checked against a strict grammar before it is converted. Returned pointers and
 * references lead into the caller's JSON, except for one shared null, so they last only while that
 * value lives unchanged.
 */
#include "json/value_helpers.h"

#include <cctype>
#include <cstdlib>
#include <limits>
#include <locale.h>

#include <nlohmann/json.hpp>

#include "json/value_equality.h"
#include "support/text.h"

namespace tovik::json {

namespace {

// Decimal grammar of a number written by a person or a page: optional sign, then
// "inf", "infinity", "nan" in any letter case, or digits with an optional point (at
// least one digit on either side) and an optional exponent.
bool is_decimal_number_text(std::string_view text) {
    if (!text.empty() && (text[0] == '+' || text[0] == '-'))
        text.remove_prefix(1);
    if (support::equals_ignoring_ascii_case(text, "inf") ||
        support::equals_ignoring_ascii_case(text, "infinity") || support::equals_ignoring_ascii_case(text, "nan"))
        return true;
    size_t i = 0;
    size_t integer_digits = 0;
    while (i < text.size() && std::isdigit(static_cast<unsigned char>(text[i]))) {
        ++i;
        ++integer_digits;
    }
    size_t fraction_digits = 0;
    if (i < text.size() && text[i] == '.') {
        ++i;
        while (i < text.size() && std::isdigit(static_cast<unsigned char>(text[i]))) {
            ++i;
            ++fraction_digits;
        }
    }
    // One count may be zero but not both: "5." and ".5" pass, while "." and "e5" fail here.
    if (integer_digits + fraction_digits == 0)
        return false;
    if (i < text.size() && (text[i] == 'e' || text[i] == 'E')) {
        ++i;
        if (i < text.size() && (text[i] == '+' || text[i] == '-'))
            ++i;
        size_t exponent_digits = 0;
        while (i < text.size() && std::isdigit(static_cast<unsigned char>(text[i]))) {
            ++i;
            ++exponent_digits;
        }
        if (exponent_digits == 0)
            return false;
    }
    // Anything left over rejects the text, so "12px" fails, and so does "0x10", which stops at the
    // x.
    return i == text.size();
}

}  // namespace

const nlohmann::json& member_or_null(const nlohmann::json& value, std::string_view key) {
    // Static, so the reference handed back for a missing member stays valid after the call.
    static const nlohmann::json null_value;
    if (!value.is_object())
        return null_value;
    auto found = value.find(key);
    return found == value.end() ? null_value : *found;
}

nlohmann::json text_or_null(const std::optional<std::string>& value) {
    return value ? nlohmann::json(*value) : nlohmann::json();
}

nlohmann::json integer_or_null(const std::optional<std::int64_t>& value) {
    return value ? nlohmann::json(*value) : nlohmann::json();
}

nlohmann::json unsigned_or_null(const std::optional<std::uint64_t>& value) {
    return value ? nlohmann::json(*value) : nlohmann::json();
}

// The end hint makes insertion cheap when keys arrive in ascending order; a key out of order still
// lands in its sorted place, only more slowly. A key already present keeps its old value. Throws
// if `object` is not a JSON object.
void add_member_in_key_order(nlohmann::json& object, std::string_view key, nlohmann::json value) {
    nlohmann::json::object_t& members = object.get_ref<nlohmann::json::object_t&>();
    members.emplace_hint(members.end(), std::string(key), std::move(value));
}

bool is_json_text(const nlohmann::json& value, std::string_view text) {
    return value.is_string() && value.get_ref<const std::string&>() == text;
}

// Unlike member_or_null(), this tells an absent member (nullptr) from one that holds a JSON null.
const nlohmann::json* object_member(const nlohmann::json& object, std::string_view key) {
    if (!object.is_object())
        return nullptr;
    auto found = object.find(key);
    return found == object.end() ? nullptr : &*found;
}

const std::string* text_member(const nlohmann::json& object, std::string_view key) {
    const nlohmann::json* member = object_member(object, key);
    return member && member->is_string() ? &member->get_ref<const std::string&>() : nullptr;
}

// The fallback covers a missing or non-string member; an empty string that is present is returned
// as it is.
std::string text_member_or(const nlohmann::json& object, std::string_view key, std::string_view fallback) {
    const std::string* text = text_member(object, key);
    return text ? *text : std::string(fallback);
}

// Walks one object level per segment: "a.b" finds "a", then "b" inside it. Empty segments are
// skipped, so "a..b" means the same and an empty path yields `value` itself. Arrays are not
// indexed, and a key containing a dot can't be reached.
const nlohmann::json* json_lookup_dot_path(const nlohmann::json& value, std::string_view path) {
    const nlohmann::json* current = &value;
    while (!path.empty()) {
        size_t dot = path.find('.');
        std::string_view segment = path.substr(0, dot);
        // The npos case needs its own branch: npos + 1 wraps to 0, so the last segment would be
        // read again forever.
        path = dot == std::string_view::npos ? std::string_view{} : path.substr(dot + 1);
        if (segment.empty())
            continue;
        if (!current->is_object())
            return nullptr;
        auto found = current->find(segment);
        if (found == current->end())
            return nullptr;
        current = &*found;
    }
    return current;
}

std::optional<double> number_at_dot_path(const nlohmann::json& item, std::string_view path) {
    return number_of_value(json_lookup_dot_path(item, path));
}

// The result may be infinite or NaN, since text such as "inf", "nan" or "1e400" is accepted.
// Integers beyond 2^53 may lose precision.
std::optional<double> number_of_value(const nlohmann::json* found) {
    if (!found)
        return std::nullopt;
    if (found->is_number())
        return found->get<double>();
    if (!found->is_string())
        return std::nullopt;
    std::string text(support::trim_white_space(found->get_ref<const std::string&>()));
    // strtod_l alone would take the 12 from "12px" and read hexadecimal; after this check it
    // consumes the whole text, so no end pointer is needed.
    if (!is_decimal_number_text(text))
        return std::nullopt;
    // A fixed "C" locale keeps '.' as the decimal point whatever locale the process has set. It is
    // created once and reused by later calls.
    static locale_t c_locale = newlocale(LC_ALL_MASK, "C", nullptr);
    return strtod_l(text.c_str(), nullptr, c_locale);
}

bool field_differs_at_dot_path(const nlohmann::json& new_item, const nlohmann::json& saved_item,
                               std::string_view path) {
    const nlohmann::json* fresh = json_lookup_dot_path(new_item, path);
    const nlohmann::json* saved = json_lookup_dot_path(saved_item, path);
    // A field missing on both sides counts as unchanged; missing on one side is a difference, even
    // if the other holds a JSON null.
    if (!fresh || !saved)
        return (fresh == nullptr) != (saved == nullptr);
    return !values_equal(*fresh, *saved);
}

std::optional<int64_t> whole_number(const nlohmann::json& value) {
    if (value.is_number_unsigned()) {
        uint64_t number = value.get<uint64_t>();
        // Above 9223372036854775807 the cast would turn the number negative, so such values give
        // no result.
        if (number > static_cast<uint64_t>(std::numeric_limits<int64_t>::max()))
            return std::nullopt;
        return static_cast<int64_t>(number);
    }
    if (value.is_number_integer())
        return value.get<int64_t>();
    return std::nullopt;
}

std::optional<uint64_t> non_negative_integer(const nlohmann::json& value) {
    if (value.is_number_unsigned())
        return value.get<uint64_t>();
    // A non-negative number can also sit in signed storage, as when it was built from an int64_t.
    if (value.is_number_integer() && value.get<int64_t>() >= 0)
        return static_cast<uint64_t>(value.get<int64_t>());
    return std::nullopt;
}

bool is_extra_item_field(std::string_view name) {
    return name != "url" && name != "title" && name != "content" && name != "sourcePageUrl";
}

std::optional<std::string> remap_identifier(const std::map<std::string, std::string>& replacements,
                                            std::string_view identifier) {
    auto found = replacements.find(std::string(identifier));
    if (found == replacements.end())
        return std::nullopt;
    return found->second;
}

std::optional<std::string> text_or_instructions(const std::optional<std::string>& text,
                                                const nlohmann::json& value) {
    // A text that is present wins even when empty; only an absent one falls through to the
    // object's "instructions".
    if (text)
        return text;
    if (value.is_object()) {
        auto instructions = value.find("instructions");
        if (instructions != value.end() && instructions->is_string())
            return instructions->get<std::string>();
    }
    return std::nullopt;
}

}  // namespace tovik::json
