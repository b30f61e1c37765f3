#pragma once
// The replay guard shared by library task saves and pack saves: a request ID in the UUID
// text form, the receipt that binds it to the intent of the first save, and the error form
// in which the save commands answer their conflicts.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include <nlohmann/json_fwd.hpp>

#include "store/sqlite/database.h"
#include "support/result.h"

namespace tovik::library {

// The save a request ID was first used for.
struct SaveReceipt {
    std::string intent_digest;
    std::string package_id;
    uint32_t version = 0;
};

// True for 36 characters with "-" at the 0-based positions 8, 13, 18 and 23 and a
// hexadecimal digit of either case everywhere else.
bool is_save_request_id(std::string_view request_id);

// The receipt stored under `key`, or none. Store failures answer the store's text.
Result<std::optional<SaveReceipt>> find_save_receipt(store::Database& connection, std::string_view key);

// Records `receipt` under `key`, inside the caller's transaction.
Result<> insert_save_receipt(store::Database& connection, std::string_view key, const SaveReceipt& receipt);

// The failure value of a save command: the three conflict sentences the pages tell apart
// become {"code", "message"} (code "release_removed" or "pack_changed"), every other text
// stays a JSON string.
nlohmann::json library_save_error(const std::string& error);

}  // namespace tovik::library
