/*
 * Picks out the texts of a draft or a structured output that are to be checked, each with a label
 * and the JSON path where it was found. The draft function takes its texts directly. The collector
 * for outputs chooses a list of members by kind, gathers them through the helpers and removes
 * blank texts at the end, so the helpers need not care about missing or empty members.
 */
#include "facts/grounded_fields.h"


#include <nlohmann/json.hpp>

#include "json/value_helpers.h"
#include "support/text.h"

namespace tovik::facts {

namespace {

// A value that is missing or not a string still adds a field, with empty text; the collector's
// final erase removes it.
void add_text(std::vector<GroundedField>& fields, std::string_view label, std::string path,
              const nlohmann::json& value) {
    fields.push_back(grounded_field_taking(std::string(label), std::move(path),
                                           value.is_string() ? value.get<std::string>() : std::string()));
}

// Each string element of the array `key` at "$.key[i]"; i counts every element, so one
// that is skipped still uses up its index.
void add_strings(std::vector<GroundedField>& fields, std::string_view label, const nlohmann::json& output,
                 std::string_view key) {
    const nlohmann::json& array = json::member_or_null(output, key);
    if (!array.is_array())
        return;
    for (std::size_t i = 0; i < array.size(); ++i)
        if (array[i].is_string())
            add_text(fields, label, "$." + std::string(key) + "[" + std::to_string(i) + "]", array[i]);
}

void add_plan_items(std::vector<GroundedField>& fields, const nlohmann::json& output) {
    const nlohmann::json& items = json::member_or_null(output, "items");
    if (!items.is_array())
        return;
    // The index is the item's place in the array, so paths stay right when an earlier item lacks a
    // title or purpose. An item can give two fields, one or none.
    for (std::size_t i = 0; i < items.size(); ++i) {
        if (const std::string* title = json::text_member(items[i], "title"))
            fields.push_back(grounded_field("content idea", "$.items[" + std::to_string(i) + "].title", *title));
        if (const std::string* purpose = json::text_member(items[i], "purpose"))
            fields.push_back(grounded_field("content idea note", "$.items[" + std::to_string(i) + "].purpose", *purpose));
    }
}

}  // namespace

std::vector<GroundedField> content_draft_grounding_fields(std::string_view title, std::string_view body,
                                                          const std::optional<std::string_view>& call_to_action) {
    std::vector<GroundedField> fields = {grounded_field("title", "$.title", title),
                                         grounded_field("draft", "$.content", body)};
    // Absent and blank are treated alike, so callers may pass an empty call to action without
    // getting a field for it.
    if (call_to_action && !support::is_blank(*call_to_action))
        fields.push_back(grounded_field("call to action", "$.call_to_action", *call_to_action));
    return fields;
}

std::vector<GroundedField> collect_marketing_grounding_fields(std::string_view kind, const nlohmann::json& output) {
    std::vector<GroundedField> fields;
    if (!output.is_object())
        return fields;
    // Any kind but this one, a misspelt one included, is read with the list in the else branch.
    if (kind == "content_plan") {
        add_text(fields, "plan title", "$.plan_title", json::member_or_null(output, "plan_title"));
        add_text(fields, "strategy", "$.strategy", json::member_or_null(output, "strategy"));
        add_plan_items(fields, output);
    } else {
        add_text(fields, "positioning", "$.positioning", json::member_or_null(output, "positioning"));
        add_strings(fields, "offer", output, "offers");
        add_strings(fields, "business fact", output, "approved_facts");
        add_strings(fields, "voice note", output, "voice");
    }
    // Runs last, when the paths are already fixed, so "$.offers[2]" keeps its index even if
    // "$.offers[1]" was blank and goes.
    std::erase_if(fields, [](const GroundedField& field) { return support::is_blank(field.text); });
    return fields;
}

}  // namespace tovik::facts
