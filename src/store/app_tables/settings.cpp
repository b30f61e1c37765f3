#include "store/app_tables/settings.h"

#include <nlohmann/json.hpp>

#include "json/parse.h"
#include "json/writer.h"
#include "store/time_and_ids/clock.h"
#include "store/sqlite/connection.h"
#include "store/sqlite/statement.h"
#include "store/sqlite/transaction.h"
#include "support/text.h"

namespace tovik::store {

bool is_valid_setting_key(std::string_view key) {
    return !support::trim_white_space(key).empty() && key.size() <= 80;
}

Result<std::optional<nlohmann::json>> read_setting(Database& connection, std::string_view key) {
    Statement statement = TRY(connection.prepare("SELECT value_json FROM app_settings WHERE key=?1"));
    TRY(statement.bind_all(key));
    if (!TRY(statement.step()))
        return std::nullopt;
    std::string text = TRY(statement.row().text(0));
    return TRY(json::parse(text));
}

Result<> write_setting(Database& connection, std::string_view key, const nlohmann::json& value) {
    std::string text = json::to_text(value);
    // Store only what read_setting can read again: a value nested deeper than the reader
    // allows would be kept but refused on every later read.
    TRY(json::parse(text));
    std::int64_t updated_at = now_ms();
    Statement statement = TRY(connection.prepare(
        "INSERT INTO app_settings (key,value_json,updated_at) VALUES (?1,?2,?3) "
        "ON CONFLICT(key) DO UPDATE SET value_json=excluded.value_json,"
        "updated_at=excluded.updated_at"));
    TRY(statement.bind_all(key, text, updated_at));
    return statement.run();
}

Result<std::optional<nlohmann::json>> get_tovik_setting(std::string_view key) {
    Database connection = TRY(open_database());
    return read_setting(connection, key);
}

Result<> set_tovik_setting(std::string_view key, const nlohmann::json& value) {
    if (!is_valid_setting_key(key))
        return fail("Invalid setting key");
    Database connection = TRY(open_database());
    auto transaction = TRY(Transaction::begin(connection, TransactionKind::Immediate));
    TRY(write_setting(connection, key, value));
    return transaction.commit();
}

}  // namespace tovik::store
