/*
 * Joins two item lists into one by giving each item a text key and remembering at which output
 * position each key was first seen. The first list is taken over as it stands, then each item of
 * the second list is either appended or settled against the item that holds its key. The settings
 * are checked before they are read, and the summary records the counts and where both inputs came
 * from.
 */
#include "items/operations/merge_items.h"

#include <unordered_map>

#include <nlohmann/json.hpp>

#include "items/operations/setting_readers.h"
#include "items/operations/setting_values.h"
#include "store/text_checks/item_identity.h"

namespace tovik::items {

namespace {

// An input counts as historical when its run id differs from the current one, so output reused
// from an earlier run stays visible in the summary.
nlohmann::json input_source(const ConnectedItemInput& input, std::string_view current_run_id) {
    return {{"runId", input.run_id},
            {"stepRunId", input.step_run_id},
            {"reusedHistoricalOutput", input.run_id != current_run_id}};
}

}  // namespace

std::string merge_match_key(const nlohmann::json& item, const std::vector<std::string>& match_by) {
    store::ItemIdentityKey key = store::item_identity_key(match_by, item);
    // When whole_text is set it is the entire key, and path_texts is not used.
    if (key.whole_text)
        return std::move(*key.whole_text);
    std::string joined;
    for (size_t index = 0; index < key.path_texts.size(); ++index) {
        // The separator keeps neighbouring details apart: "ab" with "c" and "a" with "bc" would
        // otherwise give the same key.
        if (index > 0)
            joined += '\x1f';
        joined += key.path_texts[index];
    }
    return joined;
}

Result<nlohmann::json> merge_item_inputs(const nlohmann::json& settings, ConnectedItemInput first,
                                         ConnectedItemInput second, std::string_view current_run_id) {
    nlohmann::json sources = {{"first_items", input_source(first, current_run_id)},
                              {"second_items", input_source(second, current_run_id)}};
    // This must pass before the loop below, which dereferences matchBy and reads each entry as a
    // string without checking again.
    TRY(items::check_item_match_settings(settings));
    std::vector<std::string> match_by;
    for (const nlohmann::json& path : *items::setting_value(settings, "matchBy"))
        match_by.push_back(path.get<std::string>());
    const std::string* behavior_setting = items::text_setting(settings, "mergeBehavior");
    const std::string behavior = behavior_setting ? *behavior_setting : "combine";
    // Both counts are taken before the lists are moved from.
    const size_t first_count = first.items.size();
    const size_t second_count = second.items.size();

    ItemList output = std::move(first.items);
    size_t matched = 0;
    if (behavior == "keep_both") {
        for (nlohmann::json& item : second.items)
            output.push_back(std::move(item));
    } else {
        // Repeats inside the first group keep the first position and are never merged
        // with each other.
        std::unordered_map<std::string, size_t> position_of;
        for (size_t index = 0; index < output.size(); ++index)
            position_of.try_emplace(merge_match_key(output[index], match_by), index);
        for (nlohmann::json& item : second.items) {
            // The candidate position is the current end of the output, which is where push_back
            // puts the item if its key is new. A later item of the second group with that key
            // therefore matches this one and is counted too.
            auto [found, added] = position_of.try_emplace(merge_match_key(item, match_by), output.size());
            if (added) {
                output.push_back(std::move(item));
                continue;
            }
            ++matched;
            nlohmann::json& kept = output[found->second];
            // Combining works on top-level keys and the second item wins: {a:1, b:2} with {b:3,
            // c:4} gives {a:1, b:3, c:4}. If either side is not an object, the later item replaces
            // the kept one whole, as under prefer_second.
            if (behavior == "combine" && kept.is_object() && item.is_object()) {
                for (auto& [key, value] : item.items())
                    kept[key] = std::move(value);
            } else if (behavior != "prefer_first") {
                kept = std::move(item);
            }
        }
    }
    const size_t output_count = output.size();
    return nlohmann::json{
        {"items", std::move(output)},
        {"summary",
         {{"firstCount", first_count},
          {"secondCount", second_count},
          {"outputCount", output_count},
          {"matchedCount", matched},
          {"behavior", behavior},
          {"matchBy", match_by},
          {"inputSources", std::move(sources)}}},
    };
}

}  // namespace tovik::items
