/*
 * Gives each item an identity key and matches current items against earlier ones by it. A match is
 * then compared, on the watched details or as a whole, to tell changed from unchanged; a current
 * item without a match is new, and an earlier one whose key did not turn up is removed. The keys
 * of both lists must come from the same settings, or nothing lines up.
 */
#include "items/operations/compare_items.h"

#include <unordered_map>
#include <unordered_set>

#include <nlohmann/json.hpp>

#include "items/operations/item_values.h"
#include "json/value_equality.h"
#include "json/value_helpers.h"
#include "json/writer.h"
#include "items/operations/setting_readers.h"
#include "items/operations/setting_values.h"
#include "support/text.h"

namespace tovik::items {

namespace {

// True for an empty key as well. Two selected details that are both blank leave just the
// separator, which would otherwise make all such items look like the same one.
bool only_separators(std::string_view key) {
    for (char32_t code_point : support::decode_utf8(key))
        if (code_point != U'\x1f' && !support::is_white_space(code_point))
            return false;
    return true;
}

std::string detail_text(const nlohmann::json& item, std::string_view path) {
    return json_value_to_text(json::json_lookup_dot_path(item, path));
}

// Any `matchBy` other than the two named here, or none, falls through to the link details.
std::string identity_from_details(const nlohmann::json& item, const nlohmann::json& settings) {
    const std::string* match_by = items::text_setting(settings, "matchBy");
    if (match_by && *match_by == "title")
        return detail_text(item, "title");
    if (match_by && *match_by == "selected_fields") {
        std::string joined;
        bool first = true;
        if (const nlohmann::json* fields = items::setting_value(settings, "matchFields"); fields && fields->is_array())
            for (const nlohmann::json& path : *fields) {
                if (!path.is_string())
                    continue;
                // The separator goes in even after a blank detail, so positions stay apart: "a"
                // and "" differ from "" and "a", and "ab", "c" from "a", "bc".
                if (!first)
                    joined += '\x1f';
                joined += detail_text(item, path.get_ref<const std::string&>());
                first = false;
            }
        return joined;
    }
    for (const char* path : {"canonical_url", "canonicalUrl", "url", "sourceUrl"})
        if (std::string text = detail_text(item, path); !text.empty())
            return text;
    return {};
}

// The watched details, trimmed, blank ones dropped; empty means every detail matters.
std::vector<std::string> watched_fields(const nlohmann::json& settings) {
    std::vector<std::string> fields;
    if (const nlohmann::json* listed = items::setting_value(settings, "changedFields"); listed && listed->is_array())
        for (const nlohmann::json& path : *listed)
            if (path.is_string())
                if (std::string_view trimmed = support::trim_white_space(path.get_ref<const std::string&>());
                    !trimmed.empty())
                    fields.emplace_back(trimmed);
    return fields;
}

}  // namespace

// With the whole text as key, an item without identity matches only an exact copy of itself. Any
// change to it shows up as one new and one removed item, not as a changed one.
std::string item_identity_key(const nlohmann::json& item, const nlohmann::json& settings) {
    std::string key = identity_from_details(item, settings);
    return only_separators(key) ? json::to_text(item) : key;
}

// Each current item lands in exactly one of new, changed or unchanged, duplicates included. For
// earlier keys A, B, B and current keys B, C, item C is new, A is removed, and B is compared with
// the first earlier B.
Result<nlohmann::json> detect_changed_fields(const nlohmann::json& settings, ItemList current,
                                             std::optional<ItemList> previous) {
    TRY(items::read_item_match_settings(settings));
    // An earlier run with an empty list is not a first comparison, although every item is new in
    // both cases.
    const bool first_comparison = !previous.has_value();
    ItemList earlier = previous ? std::move(*previous) : ItemList{};
    const std::vector<std::string> watched = watched_fields(settings);

    std::unordered_map<std::string, size_t> earlier_of;
    std::vector<std::string> earlier_keys;
    earlier_keys.reserve(earlier.size());
    for (size_t index = 0; index < earlier.size(); ++index) {
        earlier_keys.push_back(item_identity_key(earlier[index], settings));
        // Keeps the first of several earlier items with the same key; later ones are never
        // compared.
        earlier_of.try_emplace(earlier_keys.back(), index);
    }

    nlohmann::json attention = nlohmann::json::array();
    nlohmann::json new_items = nlohmann::json::array();
    nlohmann::json changed_items = nlohmann::json::array();
    nlohmann::json changed_versions = nlohmann::json::array();
    size_t unchanged = 0;
    std::unordered_set<std::string> current_keys;
    for (const nlohmann::json& item : current) {
        std::string key = item_identity_key(item, settings);
        // Recorded for matched and new items alike, since the search for removed items needs every
        // current key.
        current_keys.insert(key);
        auto found = earlier_of.find(key);
        if (found == earlier_of.end()) {
            new_items.push_back(item);
            continue;
        }
        // Refers into `earlier`, whose items are moved out only after this loop.
        const nlohmann::json& before = earlier[found->second];
        nlohmann::json changed = nlohmann::json::array();
        // Without watched details any difference counts, and the entry names no path, only the
        // words "Any detail".
        if (watched.empty()) {
            if (!json::values_equal(before, item))
                changed.push_back("Any detail");
        } else {
            for (const std::string& path : watched)
                if (json::field_differs_at_dot_path(item, before, path))
                    changed.push_back(path);
        }
        if (changed.empty()) {
            ++unchanged;
            continue;
        }
        changed_items.push_back(nlohmann::json{
            {"identity", key}, {"changedFields", std::move(changed)}, {"before", before}, {"after", item}});
        changed_versions.push_back(item);
    }
    nlohmann::json removed = nlohmann::json::array();
    // Has to wait until all current keys are known. Earlier duplicates stand or fall together, as
    // they share a key.
    for (size_t index = 0; index < earlier.size(); ++index)
        if (!current_keys.contains(earlier_keys[index]))
            removed.push_back(std::move(earlier[index]));

    // New items are copied because `comparison` needs them too; the changed versions serve this
    // list alone and can be moved.
    for (const nlohmann::json& item : new_items)
        attention.push_back(item);
    for (nlohmann::json& item : changed_versions)
        attention.push_back(std::move(item));
    // Built before the lists are moved into the answer, which would leave their sizes wrong.
    // `earlier.size()` still holds, since moving items out does not shorten the list.
    nlohmann::json summary = {
        {"currentCount", current.size()},     {"previousCount", earlier.size()},
        {"newCount", new_items.size()},       {"changedCount", changed_items.size()},
        {"removedCount", removed.size()},     {"unchangedCount", unchanged},
        {"firstComparison", first_comparison},
    };
    return nlohmann::json{
        {"items", std::move(attention)},
        {"comparison",
         {{"newItems", std::move(new_items)},
          {"changedItems", std::move(changed_items)},
          {"removedItems", std::move(removed)},
          {"unchangedCount", unchanged}}},
        {"summary", std::move(summary)},
    };
}

}  // namespace tovik::items
