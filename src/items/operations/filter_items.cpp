/*
 * Splits a list into the items that satisfy the rules, which are returned in input order, and the
 * rest, which are only counted. Rules that say nothing are dropped first, so a half-filled rule
 * neither removes nor admits items. The remaining ones are tested one by one with
 * `item_matches_filter_condition`, and the match mode decides how the answers combine.
 */
#include <nlohmann/json.hpp>

#include "items/operations/item_conditions.h"
#include "items/operations/item_operations.h"
#include "items/operations/item_values.h"
#include "items/operations/setting_values.h"
#include "support/text.h"

namespace tovik::items {

namespace {

// The rules that say something: a text that is not blank, an object asking whether a
// detail exists, or an object whose `value` has a comparison text (false, 0 and [] do).
std::vector<const nlohmann::json*> effective_filter_rules(const nlohmann::json& settings) {
    std::vector<const nlohmann::json*> rules;
    const nlohmann::json* listed = items::setting_value(settings, "rules");
    if (!listed || !listed->is_array())
        return rules;
    for (const nlohmann::json& rule : *listed) {
        bool says_something = false;
        if (rule.is_string()) {
            says_something = !support::trim_white_space(rule.get_ref<const std::string&>()).empty();
        } else if (rule.is_object()) {
            const std::string* op = items::text_setting(rule, "operator");
            says_something = (op && (*op == "exists" || *op == "not_exists")) ||
                             !json_value_to_text(items::setting_value(rule, "value")).empty();
        }
        // The pointers refer to elements of the settings, which must stay unchanged while the
        // rules are in use.
        if (says_something)
            rules.push_back(&rule);
    }
    return rules;
}

}  // namespace

Result<nlohmann::json> filter_items(const nlohmann::json& settings, ItemList items) {
    const std::vector<const nlohmann::json*> rules = effective_filter_rules(settings);
    const std::string* mode = items::text_setting(settings, "matchMode");
    // Any other mode, or none, requires all rules to match.
    const bool any_rule = mode && *mode == "any";
    const size_t input_count = items.size();
    ItemList kept;
    for (nlohmann::json& item : items) {
        // The answer if no rule settles it: true with no rules or in "all" mode, false in "any"
        // mode.
        bool keep = rules.empty() || !any_rule;
        for (const nlohmann::json* rule : rules) {
            // The first decisive rule ends the loop. In "any" mode that is a match, which keeps
            // the item; in "all" mode it is a failure, which drops it.
            if (item_matches_filter_condition(item, *rule) == any_rule) {
                keep = any_rule;
                break;
            }
        }
        if (keep)
            kept.push_back(std::move(item));
    }
    const size_t kept_count = kept.size();
    return nlohmann::json{
        {"items", std::move(kept)},
        {"summary",
         {{"inputCount", input_count}, {"keptCount", kept_count}, {"removedCount", input_count - kept_count}}},
    };
}

}  // namespace tovik::items
