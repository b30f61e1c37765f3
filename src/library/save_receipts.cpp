/*
 * Checks the text form of a save's request ID, reads and writes the receipt row kept under it, and
 * shapes a save's failure text as JSON.
 */
#include "library/save_receipts.h"

#include <array>
#include <utility>

#include <nlohmann/json.hpp>

#include "store/sqlite/query.h"

namespace tovik::library {

namespace {

bool is_hex_digit(char c) { return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F'); }

}  // namespace

bool is_save_request_id(std::string_view request_id) {
    if (request_id.size() != 36)
        return false;
    for (size_t i = 0; i < request_id.size(); ++i) {
        // The places follow from groups of 8, 4, 4, 4 and 12 digits: 8, then 8+1+4 = 13, 18 and
        // 23, and 23+1+12 = 36 characters.
        bool dash_place = i == 8 || i == 13 || i == 18 || i == 23;
        if (dash_place ? request_id[i] != '-' : !is_hex_digit(request_id[i]))
            return false;
    }
    return true;
}

Result<std::optional<SaveReceipt>> find_save_receipt(store::Database& connection, std::string_view key) {
    return store::query_row(
        connection, "SELECT intent_digest,package_id,version FROM task_library_save_receipts WHERE request_id=?1",
        [](const store::Row& row) -> Result<SaveReceipt> {
            SaveReceipt receipt;
            receipt.intent_digest = TRY(row.text(0));
            receipt.package_id = TRY(row.text(1));
            std::optional<uint32_t> version = TRY(row.optional_u32(2));
            // A row without a version is a failure, not version 0; reading the column again
            // through integer() supplies the error text.
            if (!version)
                return fail(row.integer(2).error());
            receipt.version = *version;
            return receipt;
        },
        key);
}

// A plain INSERT on the table's primary key: a second receipt for the same key fails and the first
// one stays.
Result<> insert_save_receipt(store::Database& connection, std::string_view key, const SaveReceipt& receipt) {
    return store::execute(
        connection, "INSERT INTO task_library_save_receipts(request_id,intent_digest,package_id,version) VALUES(?1,?2,?3,?4)",
        key, receipt.intent_digest, receipt.package_id, receipt.version);
}

nlohmann::json library_save_error(const std::string& error) {
    static const std::array<std::pair<std::string_view, std::string_view>, 3> coded = {{
        {"This pack was removed. Review its tasks before saving again.", "release_removed"},
        {"This pack has changed. Reopen the latest saved version before editing it.", "pack_changed"},
        {"This saved version was removed. Review the task before saving again.", "release_removed"},
    }};
    // The match is exact, so a changed word or an added prefix turns a conflict into a plain JSON
    // string without a code.
    for (const auto& [sentence, code] : coded)
        if (error == sentence)
            return nlohmann::json{{"code", code}, {"message", error}};
    return error;
}

}  // namespace tovik::library
