/*
 * Builds the descriptions of the two drafting tools as JSON: a name, a text for the agent,
 * annotations and a JSON Schema for the input. Small helpers make the repeated schema parts, and
 * both tools share list_operations_schema with different minimums. The numeric limits on names,
 * pages and operations repeat those enforced in draft_preview.cpp, so a change to one of them has
 * to be made in both places.
 */
#include <nlohmann/json.hpp>

#include "agents/draft_tools.h"

namespace tovik::agents {

namespace {

using nlohmann::json;

// JSON Schema counts characters, whereas is_clean_text counts UTF-16 units and also refuses blank
// text and control characters. A text can therefore fit this schema and still fail the draft
// check.
json text_schema(int minimum, int maximum) {
    return {{"maxLength", maximum}, {"minLength", minimum}, {"type", "string"}};
}

json field_name_schema() {
    return text_schema(1, 200);
}

// `required` must already list "kind": the property is added below, but the list is taken as
// given.
json operation_schema(const char* kind, json required, json properties) {
    // The fixed value sets the four kinds apart, so an operation can match no more than one branch
    // of the oneOf.
    properties["kind"] = {{"const", kind}};
    return {{"additionalProperties", false},
            {"properties", std::move(properties)},
            {"required", std::move(required)},
            {"type", "object"}};
}

// Hints for the agent's program that a call changes nothing and reaches nothing outside.
json read_only_annotations() {
    return {{"openWorldHint", false}, {"readOnlyHint", true}};
}

json name_property() {
    return text_schema(1, 80);
}

json purpose_property() {
    return text_schema(1, 180);
}

json page_schema() {
    json properties = {
        {"url",
         {{"format", "uri"}, {"maxLength", 2048}, {"pattern", "^https://"}, {"type", "string"}}},
        {"collect", {{"enum", {"links", "text"}}, {"type", "string"}}},
        {"selector", text_schema(1, 256)},
        {"operations", list_operations_schema(0)},
        {"limit", {{"maximum", 100}, {"minimum", 1}, {"type", "integer"}}},
    };
    // "operations" is absent from this list and has a minimum of 0 above, so a page may omit it or
    // leave it empty.
    return {{"additionalProperties", false},
            {"properties", std::move(properties)},
            {"required", {"url", "collect", "selector", "limit"}},
            {"type", "object"}};
}

}  // namespace

// The minimum is the one difference between the uses: 0 for a page, which may be saved as
// collected, and 1 for a list workflow.
json list_operations_schema(std::uint64_t minimum_operations) {
    // The operator names must stay the same set as in add_operation_step, or the schema would
    // offer an operator that the check refuses.
    json filter = operation_schema(
        "filter", {"kind", "field", "operator", "value"},
        {{"field", field_name_schema()},
         {"operator",
          {{"enum",
            {"contains", "contains_phrase", "not_contains", "not_contains_phrase", "equals",
             "starts_with", "ends_with"}}}},
         {"value", text_schema(1, 500)}});
    json sort = operation_schema("sort", {"kind", "field", "direction"},
                                 {{"field", field_name_schema()},
                                  {"direction", {{"enum", {"ascending", "descending"}}}}});
    json deduplicate = operation_schema(
        "deduplicate", {"kind", "fields", "keep"},
        {{"fields",
          {{"items", field_name_schema()}, {"maxItems", 20}, {"minItems", 1}, {"type", "array"}}},
         {"keep", {{"enum", {"first", "last"}}}}});
    json limit = operation_schema("limit", {"kind", "maximum"},
                                  {{"maximum", {{"maximum", 10000}, {"minimum", 1}, {"type", "integer"}}}});
    // The schema does not tie field names to a collection; that a page of links has just title and
    // url is told in the tool's description and enforced by check_collection_fields.
    return {{"items", {{"oneOf", json::array({filter, sort, deduplicate, limit})}}},
            {"maxItems", 20},
            {"minItems", minimum_operations},
            {"type", "array"}};
}

json draft_page_reader_tool() {
    // A page's own limit applies before its operations: with a limit of 50 and a limit operation
    // of 10, up to 50 items are collected and at most 10 are saved.
    json input_schema = {
        {"additionalProperties", false},
        {"properties",
         {{"name", name_property()},
          {"purpose", purpose_property()},
          {"pages", {{"items", page_schema()}, {"maxItems", 8}, {"minItems", 1}, {"type", "array"}}}}},
        {"required", {"name", "purpose", "pages"}},
        {"type", "object"},
    };
    return {{"annotations", read_only_annotations()},
            {"description",
             "Prepare a manual Tovik task that collects and saves links or text from HTTPS pages. "
             "Optionally filter, sort, deduplicate and limit each page in order before saving. "
             "Link fields are title and url. Text collections expose the text field. The page "
             "limit controls how many items are collected before these operations. Give the user "
             "the exact returned JSON as a .json file or text to review in Tovik (Create \u2192 Use "
             "your agent). No page is visited and no task is saved by this tool."},
            {"inputSchema", std::move(input_schema)},
            {"name", "draft_page_reader"}};
}

json draft_list_workflow_tool() {
    // The empty object is a schema that accepts any value, so records may have any shape. "items"
    // is required but has no minimum, which allows the empty list the description mentions.
    json input_schema = {
        {"additionalProperties", false},
        {"properties",
         {{"name", name_property()},
          {"purpose", purpose_property()},
          {"items", {{"items", json::object()}, {"maxItems", 1000}, {"type", "array"}}},
          {"operations", list_operations_schema(1)}}},
        {"required", {"name", "purpose", "items", "operations"}},
        {"type", "object"},
    };
    return {{"annotations", read_only_annotations()},
            {"description",
             "Draft a manual, browser-free Tovik task that starts with records, filters, sorts, "
             "deduplicates or limits them in the specified order, then saves each resulting item "
             "locally. Use sample records or an empty list that the user can fill in Tovik. Return "
             "the exact result JSON as a file or text for review in Create \u2192 Use your agent."},
            {"inputSchema", std::move(input_schema)},
            {"name", "draft_list_workflow"}};
}

}  // namespace tovik::agents
