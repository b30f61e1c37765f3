/*
 * Checks a condition step's settings and answers with the fixed output for zero items. The rules
 * only have to be present; their contents are not examined here.
 */
#include "items/item_conditions.h"

#include <nlohmann/json.hpp>

namespace tovik::items {

namespace {

// Gives nullptr both for a missing key and for settings that are not an object, so callers need no
// check of their own. The pointer refers into `settings` and lives no longer than it.
const nlohmann::json* member(const nlohmann::json& settings, const char* key) {
    if (!settings.is_object())
        return nullptr;
    auto found = settings.find(key);
    return found == settings.end() ? nullptr : &*found;
}

bool text_is(const nlohmann::json* value, const char* text) {
    return value && value->is_string() && value->get_ref<const std::string&>() == text;
}

}  // namespace

Result<nlohmann::json> parse_item_condition_rules(const nlohmann::json& settings,
                                                  std::vector<nlohmann::json> items) {
    const nlohmann::json* rules = member(settings, "rules");
    if (!rules || !rules->is_array() || rules->empty())
        return fail("Add at least one condition");
    if (!items.empty())
        return fail("This local item operation is not implemented");
    // The match is exact, so "Any" or a value that is not text falls back to "all" without an
    // error.
    std::string match_mode = text_is(member(settings, "matchMode"), "any") ? "any" : "all";
    std::string item_scope = text_is(member(settings, "itemScope"), "all_items") ? "all_items" : "any_item";
    const nlohmann::json* when = member(settings, "whenNoMatch");
    // Unlike the two modes above, any text passes through, even an empty or unknown one.
    std::string when_no_match = when && when->is_string() ? when->get<std::string>() : "finish_workstream";
    // Without items there is nothing to continue with, whatever the scope.
    return nlohmann::json{
        {"items", nlohmann::json::array()},
        {"controlDecision", {{"continue", false}, {"whenNoMatch", when_no_match}}},
        {"summary",
         {{"inputCount", 0},
          {"matchingCount", 0},
          {"itemScope", item_scope},
          {"matchMode", match_mode},
          {"continued", false}}},
    };
}

}  // namespace tovik::items
