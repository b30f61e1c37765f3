#pragma once
// The identity of a collected item for duplicate detection: the normalised texts found
// at dotted paths, or the item's exact compact JSON text when no path yields text.

#include <cstddef>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include <nlohmann/json_fwd.hpp>

namespace tovik::store {

struct ItemIdentityKey {
    // One text per path, in path order; a path that yields nothing gives "".
    std::vector<std::string> path_texts;
    // Present only when every path text is empty (also with no paths): the compact JSON
    // text of the whole item, neither trimmed nor lower-cased.
    std::optional<std::string> whole_text;

    bool operator==(const ItemIdentityKey&) const = default;
};

// Hashing that agrees with ItemIdentityKey's equality, for hash sets of keys.
struct ItemIdentityKeyHash {
    std::size_t operator()(const ItemIdentityKey& key) const;
};

// The text of a value for matching: nothing and null give ""; booleans "true"/"false";
// numbers as the JSON writer writes them (1.0 stays "1.0"); strings trimmed of Unicode
// white space and fully lower-cased; arrays and objects as their compact JSON text,
// lower-cased and not trimmed. Never fails.
std::string json_value_to_text(const nlohmann::json* value);

// Looks each path up with json_lookup_dot_path and converts what it finds with
// json_value_to_text. Pure; never fails.
ItemIdentityKey item_identity_key(std::span<const std::string> paths, const nlohmann::json& item);

}  // namespace tovik::store
