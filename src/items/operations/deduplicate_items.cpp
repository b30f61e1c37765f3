/*
 * Keeps one item per identity, the first or the last, and answers the survivors in input order
 * with the counts. It works in two passes: the first only marks which positions stay, the second
 * moves those items out, so that the direction of the search does not affect the order of the
 * answer.
 */
#include <string>
#include <unordered_set>

#include <nlohmann/json.hpp>

#include "items/operations/item_operations.h"
#include "items/operations/setting_values.h"
#include "store/text_checks/item_identity.h"

namespace tovik::items {

Result<nlohmann::json> deduplicate_items(const nlohmann::json& settings, ItemList items) {
    std::vector<std::string> match_by;
    if (const nlohmann::json* paths = items::setting_value(settings, "matchBy"); paths && paths->is_array())
        for (const nlohmann::json& path : *paths)
            if (path.is_string())
                match_by.push_back(path.get<std::string>());
    // Also reached when the list holds no text at all.
    if (match_by.empty())
        match_by.push_back("url");
    const std::string* keep = items::text_setting(settings, "keep");
    // Anything but the exact text "last" keeps the first.
    const bool keep_last = keep && *keep == "last";

    // Walk from the end when the last of each identity stays; the survivors still come
    // out in input order.
    std::vector<bool> kept(items.size(), false);
    std::unordered_set<store::ItemIdentityKey, store::ItemIdentityKeyHash> met;
    for (size_t step = 0; step < items.size(); ++step) {
        // With three items and "last" the steps 0, 1, 2 visit positions 2, 1, 0.
        const size_t index = keep_last ? items.size() - 1 - step : step;
        // `second` is true only for the first item met with this identity. For A1, B, A2, where A1
        // and A2 share one, "last" keeps B, A2 and "first" keeps A1, B. The key comes from
        // `store`, not from the compare step's function of the same name.
        kept[index] = met.insert(store::item_identity_key(match_by, items[index])).second;
    }
    const size_t input_count = items.size();
    ItemList survivors;
    for (size_t index = 0; index < items.size(); ++index)
        if (kept[index])
            survivors.push_back(std::move(items[index]));
    const size_t kept_count = survivors.size();
    return nlohmann::json{
        {"items", std::move(survivors)},
        {"summary",
         {{"inputCount", input_count},
          {"keptCount", kept_count},
          {"removedCount", input_count - kept_count},
          {"matchBy", match_by}}},
    };
}

}  // namespace tovik::items
