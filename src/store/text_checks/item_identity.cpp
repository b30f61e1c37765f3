/*
 * Builds the key by which collected items are compared, and hashes it for sets. Each path's value
 * becomes a normalised text; an item where no path yields text falls back to its whole JSON, so
 * that items lacking the fields do not all count as duplicates of one another.
 */
#include "store/text_checks/item_identity.h"

#include <algorithm>
#include <functional>

#include <nlohmann/json.hpp>

#include "json/value_helpers.h"
#include "json/writer.h"
#include "support/text.h"

namespace tovik::store {

std::size_t ItemIdentityKeyHash::operator()(const ItemIdentityKey& key) const {
    std::hash<std::string> hash_text;
    std::size_t seed = key.path_texts.size();
    auto mix = [&seed](std::size_t value) {
        seed ^= value + 0x9e3779b97f4a7c15ULL + (seed << 6) + (seed >> 2);
    };
    for (const std::string& text : key.path_texts)
        mix(hash_text(text));
    // The 1 added keeps a present whole text apart from an absent one, which mixes 0.
    mix(key.whole_text.has_value() ? hash_text(*key.whole_text) + 1 : 0);
    return seed;
}

std::string json_value_to_text(const nlohmann::json* value) {
    if (value == nullptr || value->is_null())
        return {};
    if (value->is_string())
        return support::to_lowercase(
            support::trim_white_space(value->get_ref<const std::string&>()));
    // Lower-casing the written JSON folds member names as well as values: {"A":"X"} and {"a":"x"}
    // both give {"a":"x"}.
    if (value->is_array() || value->is_object())
        return support::to_lowercase(json::to_text(*value));
    return json::to_text(*value);
}

ItemIdentityKey item_identity_key(std::span<const std::string> paths, const nlohmann::json& item) {
    ItemIdentityKey key;
    key.path_texts.reserve(paths.size());
    for (const std::string& path : paths)
        key.path_texts.push_back(json_value_to_text(json::json_lookup_dot_path(item, path)));
    bool all_empty = std::ranges::all_of(key.path_texts,
                                         [](const std::string& text) { return text.empty(); });
    if (all_empty)
        key.whole_text = json::to_text(item);
    return key;
}

}  // namespace tovik::store
