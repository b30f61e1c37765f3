/*
 * Tests items against rules and decides from the matches whether a task continues. A text rule is
 * searched for in the whole item, while an object rule compares one detail, either as numbers or
 * as normalized text. `evaluate_item_condition` combines the rule results per item, counts the
 * matching items and turns that count into the decision, passing the items through unchanged.
 */
#include "items/operations/item_conditions.h"

#include <nlohmann/json.hpp>

#include "items/operations/item_values.h"
#include "json/value_helpers.h"
#include "json/writer.h"
#include "items/operations/setting_values.h"
#include "support/text.h"

namespace tovik::items {

namespace {

// A side that is missing or does not read as a number makes every operator false, so such an item
// fails both "greater_than" and "at_most".
bool numbers_compare(const nlohmann::json* field, const nlohmann::json* value, std::string_view op) {
    std::optional<double> left = json_value_as_number(field);
    std::optional<double> right = json_value_as_number(value);
    if (!left || !right)
        return false;
    // Every comparison with not-a-number is false, as IEEE comparisons are.
    if (op == "greater_than")
        return *left > *right;
    if (op == "less_than")
        return *left < *right;
    if (op == "at_least")
        return *left >= *right;
    // The caller passes just the four numeric operators, so what remains here is "at_most".
    return *left <= *right;
}

bool object_rule_matches(const nlohmann::json& item, const nlohmann::json& rule) {
    std::string field = json::text_member_or(rule, "field", "title");
    std::string op = json::text_member_or(rule, "operator", "contains");
    const nlohmann::json* found = json::json_lookup_dot_path(item, field);
    const nlohmann::json* value = items::setting_value(rule, "value");
    if (op == "greater_than" || op == "less_than" || op == "at_least" || op == "at_most")
        return numbers_compare(found, value, op);
    // Both sides are trimmed and lower-cased, so " Yes" equals "yes" and the number 5 equals the
    // text "5", but 2.0 becomes "2.0" and differs from "2".
    std::string f = json_value_to_text(found);
    std::string v = json_value_to_text(value);
    // Null and blank text have an empty comparison text and count as not existing; an empty array
    // gives "[]" and exists.
    if (op == "exists")
        return found && !f.empty();
    if (op == "not_exists")
        return !found || f.empty();
    if (op == "equals")
        return f == v;
    if (op == "not_equals")
        return f != v;
    // An empty value matches nothing here, whereas under "contains" it matches everything.
    if (op == "not_contains")
        return !v.empty() && f.find(v) == std::string::npos;
    if (op == "starts_with")
        return f.starts_with(v);
    if (op == "ends_with")
        return f.ends_with(v);
    if (op == "contains_phrase")
        return text_contains_phrase(f, v);
    // A phrase without any letters or digits is never found, so this operator then matches every
    // item.
    if (op == "not_contains_phrase")
        return !text_contains_phrase(f, v);
    return f.find(v) != std::string::npos;
}

bool is_exact(const nlohmann::json& settings, std::string_view key, std::string_view text) {
    const std::string* value = items::text_setting(settings, key);
    return value && *value == text;
}

}  // namespace

bool item_matches_filter_condition(const nlohmann::json& item, const nlohmann::json& rule) {
    if (rule.is_string()) {
        std::string wanted = json_value_to_text(rule);
        // The search covers member names as well as values: the rule "title" matches an item that
        // merely has a title member.
        return wanted.empty() || support::to_lowercase(json::to_text(item)).find(wanted) != std::string::npos;
    }
    // A rule of any other kind has none of the three members: an empty "contains" on the
    // title, which every item matches.
    return object_rule_matches(item, rule.is_object() ? rule : nlohmann::json::object());
}

Result<nlohmann::json> evaluate_item_condition(const nlohmann::json& settings, ItemList items) {
    // Rules are used as listed, without dropping blank ones: in "any" mode a blank text rule makes
    // every item match.
    const nlohmann::json* rules = items::setting_value(settings, "rules");
    if (!rules || !rules->is_array() || rules->empty())
        return fail("Add at least one condition");
    const bool any_rule = is_exact(settings, "matchMode", "any");
    const bool all_items = is_exact(settings, "itemScope", "all_items");
    size_t matching = 0;
    for (const nlohmann::json& item : items) {
        bool matched = !any_rule;
        for (const nlohmann::json& rule : *rules) {
            // Stops at the first match in "any" mode and at the first failure in "all" mode.
            if (item_matches_filter_condition(item, rule) == any_rule) {
                matched = any_rule;
                break;
            }
        }
        matching += matched ? 1 : 0;
    }
    // Without the emptiness test, "all_items" would continue on an empty list, since 0 equals 0.
    // With 2 of 3 items matching, "all_items" stops and any other scope continues.
    const bool go_on = !items.empty() && (all_items ? matching == items.size() : matching > 0);
    const std::string* when = items::text_setting(settings, "whenNoMatch");
    const size_t input_count = items.size();
    return nlohmann::json{
        {"items", std::move(items)},
        {"controlDecision", {{"continue", go_on}, {"whenNoMatch", when ? *when : "finish_workstream"}}},
        {"summary",
         {{"inputCount", input_count},
          {"matchingCount", matching},
          {"itemScope", all_items ? "all_items" : "any_item"},
          {"matchMode", any_rule ? "any" : "all"},
          {"continued", go_on}}},
    };
}

}  // namespace tovik::items
