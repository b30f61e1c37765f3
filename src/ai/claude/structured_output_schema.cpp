/*
 * Rewrites a JSON schema by walking it recursively through properties, items and the anyOf, allOf
 * and oneOf lists. At each object it removes the listed limit keywords and writes them as a
 * sentence at the end of the description.
 */
#include "ai/claude/structured_output_schema.h"

#include <nlohmann/json.hpp>

#include "json/value_helpers.h"
#include "json/writer.h"
#include "support/text.h"

namespace tovik::ai::claude {

namespace {

using nlohmann::json;

constexpr const char* k_moved_keywords[] = {"minimum", "maximum", "minLength", "maxLength", "maxItems", "minItems"};

// A minItems of 0 or 1 stays: structured output supports those two.
bool stays_in_schema(std::string_view keyword, const json& value) {
    const auto count = tovik::json::non_negative_integer(value);
    return keyword == "minItems" && count && *count <= 1;
}

std::string trimmed_text(std::string_view text) {
    return std::string(support::trim_white_space(text));
}

}  // namespace

json prepare_structured_output_schema(const json& schema) {
    json prepared = schema;
    if (!prepared.is_object())
        return prepared;
    std::string notes;
    // The array fixes the order of the notes. An integer with minimum 1, maximum 5 and description
    // "Score" ends as "Score Required constraints: minimum 1, maximum 5."
    for (const char* keyword : k_moved_keywords) {
        auto found = prepared.find(keyword);
        if (found == prepared.end() || stays_in_schema(keyword, *found))
            continue;
        if (!notes.empty())
            notes.append(", ");
        // The value has to be written out before the erase, which invalidates the iterator.
        notes.append(keyword).append(" ").append(tovik::json::to_text(*found));
        prepared.erase(found);
    }
    if (!notes.empty()) {
        auto description = prepared.find("description");
        // A description that is not a string is replaced; trimming later removes the leading space
        // this leaves.
        std::string text = description != prepared.end() && description->is_string() ? description->get<std::string>() : "";
        text.append(" Required constraints: ").append(notes).append(".");
        prepared["description"] = trimmed_text(text);
    }
    // Recursion goes into the members, not the map itself, so a property that is named "minimum"
    // is kept.
    if (auto properties = prepared.find("properties"); properties != prepared.end() && properties->is_object())
        for (auto& [key, member] : properties->items())
            member = prepare_structured_output_schema(member);
    if (auto items = prepared.find("items"); items != prepared.end())
        *items = prepare_structured_output_schema(*items);
    for (const char* keyword : {"anyOf", "allOf", "oneOf"})
        if (auto list = prepared.find(keyword); list != prepared.end() && list->is_array())
            for (json& element : *list)
                element = prepare_structured_output_schema(element);
    return prepared;
}

}  // namespace tovik::ai::claude
