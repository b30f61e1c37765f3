#pragma once
// The application's own key-value settings (table app_settings), values stored as
// compact JSON text.

#include <optional>
#include <string_view>

#include <nlohmann/json_fwd.hpp>

#include "store/sqlite/database.h"
#include "support/result.h"

namespace tovik::store {

// A key is valid when it is not blank after trimming white space and holds at most 80
// bytes as given. Keys are stored untrimmed: " a" and "a" are different settings.
bool is_valid_setting_key(std::string_view key);

// Work function of get_tovik_setting: opens its own connection and answers the stored
// value, or nothing when the key has no row. The key is used exactly as given, without
// checks. A stored text that is not JSON fails with the JSON reader's text.
Result<std::optional<nlohmann::json>> get_tovik_setting(std::string_view key);

// Work function of set_tovik_setting: refuses an invalid key with "Invalid setting key"
// before opening anything, then inserts or replaces the row with a fresh updated_at in
// one immediate transaction. A value that the JSON reader could not read back (nested
// 128 levels or more) is refused with the reader's text and nothing is stored.
Result<> set_tovik_setting(std::string_view key, const nlohmann::json& value);

// The same two operations on a caller's connection (no key check when reading).
Result<std::optional<nlohmann::json>> read_setting(Database& connection, std::string_view key);
Result<> write_setting(Database& connection, std::string_view key, const nlohmann::json& value);

}  // namespace tovik::store
