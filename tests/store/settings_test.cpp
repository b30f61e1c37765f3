/*
 * Exercises get_tovik_setting and set_tovik_setting against a real SQLite file in a temporary
 * folder. Neither function takes a path or a connection, so the fixture steers them to that file
 * through XDG_DATA_HOME. Tests that need a store call create() first and keep its connection to
 * look at the raw rows or to plant one behind the setter's back. The last test leaves the file out
 * on purpose.
 */
#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include "json/parse.h"
#include "store/sqlite/connection.h"
#include "store/schema.h"
#include "store/app_tables/settings.h"
#include "store/sqlite/statement.h"
#include "store/temp_folder.h"
#include "store/test_database.h"

namespace tovik::store {
namespace {

class SettingsTest : public ::testing::Test {
protected:
    // Members are built in the order they are declared: the folder must exist before its path goes
    // into the environment and into the database path.
    testing::TempFolder folder;
    testing::ScopedEnvironment data_home{"XDG_DATA_HOME", folder.path().string()};
    std::filesystem::path path = folder.path() / "app.tovik.desktop" / "tovik.sqlite";

    Database create() {
        std::filesystem::create_directories(path.parent_path());
        Database db = testing::create_database(path);
        MUST(db.execute_batch(app_settings_ddl()));
        return db;
    }

    std::vector<std::pair<std::string, std::int64_t>> stored_rows(Database& db) {
        Statement statement = MUST(db.prepare("SELECT value_json, updated_at FROM app_settings"));
        return MUST(list_rows(statement, [](const Row& row) -> Result<std::pair<std::string, std::int64_t>> {
            return std::pair{TRY(row.text(0)), TRY(row.integer(1))};
        }));
    }
};

TEST_F(SettingsTest, KeysAreCheckedByBytesAndStoredAsGiven) {
    Database db = create();
    struct Case {
        const char* name;
        std::string key;
        bool accepted;
    } const cases[] = {
        {"80 bytes", std::string(80, 'k'), true},
        {"81 bytes", std::string(81, 'k'), false},
        {"40 two-byte characters", [] {
             // Each é takes two bytes in UTF-8, so 40 of them make 80 bytes, the longest key
             // accepted.
             std::string key;
             for (int i = 0; i < 40; ++i)
                 key += "é";
             return key;
         }(), true},
        {"40 two-byte characters and one more byte", [] {
             // One byte and 40 times two make 81 bytes, refused although the key has only 41
             // characters.
             std::string key = "x";
             for (int i = 0; i < 40; ++i)
                 key += "é";
             return key;
         }(), false},
        {"empty", "", false},
        {"spaces only", "   ", false},
        {"other white space only", "\t\u00a0\u3000", false},
        {"leading space", " introduction_completed", true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        auto written = set_tovik_setting(c.key, true);
        if (c.accepted) {
            ASSERT_TRUE(written) << written.error();
            EXPECT_EQ(MUST(get_tovik_setting(c.key)), nlohmann::json(true));
        } else {
            EXPECT_EQ(written.error(), "Invalid setting key");
        }
    }
    // The key is not trimmed: the leading space makes it a different setting.
    EXPECT_EQ(MUST(get_tovik_setting("introduction_completed")), std::nullopt);
}

TEST_F(SettingsTest, ReadsWritesAndReplacesValues) {
    Database db = create();
    EXPECT_EQ(MUST(get_tovik_setting("never_written")), std::nullopt);
    // Reading with an empty key finds nothing and is no error, while writing with one is refused.
    EXPECT_EQ(MUST(get_tovik_setting("")), std::nullopt);

    // The object sorts its keys, so b given before a is stored with a first.
    MUST(set_tovik_setting("theme", nlohmann::json{{"b", 1}, {"a", "x"}}));
    EXPECT_EQ(stored_rows(db).at(0).first, R"({"a":"x","b":1})");
    auto first_time = stored_rows(db).at(0).second;

    // A stored null is a value of its own: it reads back as JSON null, not as the nullopt of a key
    // never written.
    MUST(set_tovik_setting("theme", nullptr));
    auto rows = stored_rows(db);
    ASSERT_EQ(rows.size(), 1u);
    EXPECT_EQ(rows[0].first, "null");
    // Both writes can fall on the same clock reading, so equal times must pass.
    EXPECT_GE(rows[0].second, first_time);
    EXPECT_EQ(MUST(get_tovik_setting("theme")), nlohmann::json(nullptr));
}

TEST_F(SettingsTest, UnreadableStoredValueFailsWithTheJsonReadersText) {
    Database db = create();
    // Inserted directly, because the setter takes a JSON value and could not be given this cut-off
    // text.
    MUST(db.execute("INSERT INTO app_settings VALUES ('broken', '{\"a\":', 1)"));
    EXPECT_EQ(get_tovik_setting("broken").error(), json::parse("{\"a\":").error());
}

// What is stored can always be read again: a value nested as deep as the reader refuses
// is refused when written, with the reader's text, and the earlier value stays.
TEST_F(SettingsTest, AValueTooDeepToReadBackIsRefusedWhenWritten) {
    Database db = create();
    // Wraps the number 1 in the given count of arrays: nested(2) is [[1]].
    auto nested = [](int levels) {
        nlohmann::json value = 1;
        for (int level = 0; level < levels; ++level)
            value = nlohmann::json::array({std::move(value)});
        return value;
    };
    MUST(set_tovik_setting("layout", nested(127)));
    EXPECT_EQ(MUST(get_tovik_setting("layout")), nested(127));
    // 128 is the first depth refused. The text opens with one bracket per level, so the 128th
    // stands at column 128, and deeper values fail at that same place with the same message.
    for (int levels : {128, 129, 5000}) {
        SCOPED_TRACE(levels);
        EXPECT_EQ(set_tovik_setting("layout", nested(levels)).error(), "recursion limit exceeded at line 1 column 128");
        EXPECT_EQ(MUST(get_tovik_setting("layout")), nested(127));
    }
    EXPECT_EQ(stored_rows(db).size(), 1u);
}

TEST_F(SettingsTest, InvalidKeyIsRefusedBeforeTheStoreIsOpened) {
    // No database file exists: a valid key reaches the opener, an invalid one does not.
    EXPECT_EQ(set_tovik_setting(" ", 1).error(), "Invalid setting key");
    // create() was not called, so the open fails; the path in the message also shows that the
    // setter looks where the fixture pointed it.
    EXPECT_EQ(set_tovik_setting("k", 1).error(), "unable to open database file: " + path.string());
    EXPECT_EQ(get_tovik_setting("k").error(), "unable to open database file: " + path.string());
}

}  // namespace
}  // namespace tovik::store
