/*
 * Walks a schema and a value side by side and appends an issue wherever they disagree.
 * validate_json_schema is the recursive entry: it settles anyOf and type first, because a miss
 * there ends the check of that value. It then hands object members to check_members, which calls
 * back into it, recurses into array items itself, and finishes with sizes and enum. The issue
 * vector is shared by reference and appended to, so earlier entries stay. Paths grow on the way
 * down, for example from input to input.items[2].
 */
#include "ai/json_schema.h"

#include <cmath>

#include <nlohmann/json.hpp>

#include "json/value_equality.h"
#include "json/value_helpers.h"
#include "support/text.h"

namespace tovik::ai {

namespace {

using nlohmann::json;

void report(std::vector<records::AiValidationIssue>& issues, std::string_view category, std::string path,
            std::string_view message) {
    issues.push_back({std::string(category), std::move(path), std::string(message), true});
}

// An unknown type name matches nothing, so a schema that names just such a type rejects the value.
bool type_name_matches(std::string_view name, const json& value) {
    if (name == "null")
        return value.is_null();
    if (name == "boolean")
        return value.is_boolean();
    if (name == "object")
        return value.is_object();
    if (name == "array")
        return value.is_array();
    if (name == "string")
        return value.is_string();
    if (name == "number")
        return value.is_number();
    if (name == "integer") {
        if (value.is_number_integer())
            return true;
        if (!value.is_number_float())
            return false;
        // A float counts as an integer when it has no fraction: 5.0 passes and 5.5 does not. The
        // finite test is needed since truncating infinity gives infinity back, which would compare
        // equal.
        double number = value.get<double>();
        return std::isfinite(number) && std::trunc(number) == number;
    }
    return false;
}

// The type names of `type`: one string, or the strings of an array.
std::vector<std::string_view> declared_types(const json& schema) {
    // The views point into strings held by the schema, so they must not outlive it. An empty
    // result means no type limit.
    std::vector<std::string_view> names;
    auto type = schema.find("type");
    if (type == schema.end())
        return names;
    if (type->is_string())
        names.push_back(type->get_ref<const std::string&>());
    else if (type->is_array())
        for (const json& element : *type)
            if (element.is_string())
                names.push_back(element.get_ref<const std::string&>());
    return names;
}

// A keyword that takes effect only when it holds a non-negative integer (written without
// a fraction: 5.0 and "5" leave it without effect).
std::optional<std::uint64_t> count_keyword(const json& schema, const char* keyword) {
    auto found = schema.find(keyword);
    if (found == schema.end())
        return std::nullopt;
    return tovik::json::non_negative_integer(*found);
}

// Unlike a count, a bound may be negative or fractional.
std::optional<double> bound_keyword(const json& schema, const char* keyword) {
    auto found = schema.find(keyword);
    if (found == schema.end() || !found->is_number())
        return std::nullopt;
    return found->get<double>();
}

std::string member_path(std::string_view path, std::string_view key) {
    return std::string(path).append(".").append(key);
}

void check_sizes(const json& schema, const json& value, std::string_view path, std::vector<records::AiValidationIssue>& issues) {
    if (value.is_string()) {
        // Lengths are measured on the decoded text, not its bytes: é takes two bytes in UTF-8 but
        // counts as one character.
        const std::size_t characters = support::decode_utf8(value.get_ref<const std::string&>()).size();
        if (auto most = count_keyword(schema, "maxLength"); most && characters > *most)
            report(issues, "length", std::string(path), "Text exceeds the allowed length");
        if (auto least = count_keyword(schema, "minLength"); least && characters < *least)
            report(issues, "length", std::string(path), "Text is shorter than the required length");
    } else if (value.is_array()) {
        auto least = count_keyword(schema, "minItems");
        auto most = count_keyword(schema, "maxItems");
        // Both limits are inclusive: with minItems 2 and maxItems 4, sizes 2 to 4 pass, and 5
        // gives one issue.
        if ((least && value.size() < *least) || (most && value.size() > *most))
            report(issues, "length", std::string(path), "Item count falls outside the allowed range");
    } else if (value.is_number()) {
        const double number = value.get<double>();
        auto least = bound_keyword(schema, "minimum");
        auto most = bound_keyword(schema, "maximum");
        if ((least && number < *least) || (most && number > *most))
            report(issues, "range", std::string(path), "Number falls outside the allowed range");
    }
}

// The required and additionalProperties keywords are read here, so they take effect beside a
// properties object and for an object value; the caller has checked both.
void check_members(const json& schema, const json& properties, const json& value, std::string_view path,
                   std::vector<records::AiValidationIssue>& issues) {
    // Presence is what counts: a required member that holds null is not missing, though its own
    // schema may still refuse null.
    if (auto required = schema.find("required"); required != schema.end() && required->is_array())
        for (const json& name : *required)
            if (name.is_string() && !value.contains(name.get_ref<const std::string&>()))
                report(issues, "required_field", member_path(path, name.get_ref<const std::string&>()),
                       "Required field is missing");
    // Absent members are skipped, since the required list above decides whether absence is an
    // issue.
    for (const auto& [key, member_schema] : properties.items())
        if (auto member = value.find(key); member != value.end())
            validate_json_schema(member_schema, *member, member_path(path, key), issues);
    // Just the literal false closes the object; true, or a schema in its place, lets extra members
    // through.
    if (auto additional = schema.find("additionalProperties");
        additional != schema.end() && additional->is_boolean() && !additional->get<bool>())
        for (const auto& [key, member] : value.items())
            if (!properties.contains(key))
                report(issues, "schema", member_path(path, key), "Unexpected field");
}

}  // namespace

json object_json_schema(json properties, const std::vector<std::string>& required) {
    return json{{"type", "object"},
                {"properties", std::move(properties)},
                {"required", required},
                {"additionalProperties", false}};
}

void validate_json_schema(const json& schema, const json& value, std::string_view path,
                          std::vector<records::AiValidationIssue>& issues) {
    if (!schema.is_object())
        return;
    if (auto alternatives = schema.find("anyOf"); alternatives != schema.end() && alternatives->is_array()) {
        bool matched = false;
        for (const json& alternative : *alternatives) {
            // Each alternative writes to its own scratch list, so issues from a failed branch
            // never reach the caller; an empty list is the sign of a match.
            std::vector<records::AiValidationIssue> scratch;
            validate_json_schema(alternative, value, path, scratch);
            if (scratch.empty()) {
                matched = true;
                break;
            }
        }
        // An empty anyOf array also ends here, as nothing could match. After a match the keywords
        // beside anyOf still apply.
        if (!matched) {
            report(issues, "schema", std::string(path), "Value does not match any allowed shape");
            return;
        }
    }
    if (auto names = declared_types(schema); !names.empty()) {
        bool any = false;
        for (std::string_view name : names)
            any = any || type_name_matches(name, value);
        // Stopping here spares the caller follow-on issues, such as an enum miss, for a value of
        // the wrong kind.
        if (!any) {
            report(issues, "schema", std::string(path), "Value does not match the declared type");
            return;
        }
    }
    if (auto properties = schema.find("properties");
        properties != schema.end() && properties->is_object() && value.is_object())
        check_members(schema, *properties, value, path, issues);
    if (auto items = schema.find("items"); items != schema.end() && value.is_array())
        for (std::size_t index = 0; index < value.size(); ++index)
            validate_json_schema(*items, value[index],
                                 std::string(path).append("[").append(std::to_string(index)).append("]"), issues);
    check_sizes(schema, value, path, issues);
    if (auto allowed = schema.find("enum"); allowed != schema.end() && allowed->is_array()) {
        bool found = false;
        for (const json& candidate : *allowed)
            found = found || tovik::json::values_equal(candidate, value);
        if (!found)
            report(issues, "allowed_values", std::string(path), "Value is not in the allowed set");
    }
}

}  // namespace tovik::ai
