/*
 * Drives the store's commands through the dispatcher as a page's call would, and compares each
 * answer as text: "ok:" and JSON, or "error:" and a message. The fixture points XDG_DATA_HOME at a
 * temporary folder and registers the commands in its own table, so each test starts with no store
 * file there. One test makes the file and passes settings through it; the other leaves it absent
 * to show which command still answers.
 */
#include <gtest/gtest.h>

#include "app/store_commands.h"
#include "ipc/call_harness.h"
#include "ipc/command_table.h"
#include "store/sqlite/connection.h"
#include "platform/test_environment.h"
#include "store/schema.h"

namespace tovik::app {
namespace {

const std::string workspace_url = "tovik://localhost/index.html";

class StoreCommandsTest : public ::testing::Test {
protected:
    // The app tests share the platform's test helpers (the store's have the same names).
    testing::TemporaryDirectory folder;
    testing::ScopedEnvironment environment;
    // Initialised from the folder, which must therefore stay declared above it. The tests expect
    // the commands to arrive at this same path from XDG_DATA_HOME alone.
    std::filesystem::path path = folder.path() / "app.tovik.desktop" / "tovik.sqlite";
    ipc::CommandTable table;

    void SetUp() override {
        environment.set("XDG_DATA_HOME", folder.path().string());
        register_store_commands(table);
    }

    // A null body stands for a call without arguments. The wait comes before the description
    // because the answer may arrive after the dispatch returns.
    std::string call(const char* command, const char* body) {
        auto test_call = ipc::testing::make_call("workspace-shell", workspace_url, command, body);
        EXPECT_TRUE(table.dispatch_command(test_call.call));
        EXPECT_TRUE(test_call.answer->wait());
        return test_call.answer->describe();
    }
};

TEST_F(StoreCommandsTest, SettingsRoundTripThroughTheDispatcher) {
    // SQLite creates a missing file but not its folder, so the folder comes first. The inner block
    // closes this connection before a command runs.
    std::filesystem::create_directories(path.parent_path());
    {
        store::Database db = MUST(store::open_database_at(path, store::OpenMode::ReadWriteCreate));
        MUST(db.execute_batch(store::app_settings_ddl()));
    }
    // The order matters, as rows share one store: "introduction_completed" reads null until the
    // second row stores true. An object comes back with its keys sorted, and a stored null reads
    // like a key never set, while a missing value is an error.
    struct Case {
        const char* command;
        const char* body;
        std::string expected;
    } const cases[] = {
        {"get_tovik_setting", R"({"key":"introduction_completed"})", "ok:null"},
        {"set_tovik_setting", R"({"key":"introduction_completed","value":true})", "ok:null"},
        {"get_tovik_setting", R"({"key":"introduction_completed"})", "ok:true"},
        {"set_tovik_setting", R"({"key":"view","value":{"b":[1,2.5],"a":null}})", "ok:null"},
        {"get_tovik_setting", R"({"key":"view"})", R"(ok:{"a":null,"b":[1,2.5]})"},
        {"set_tovik_setting", R"({"key":"view","value":null})", "ok:null"},
        {"get_tovik_setting", R"({"key":"view"})", "ok:null"},
        {"set_tovik_setting", R"({"key":"  ","value":1})", "error:Invalid setting key"},
        {"set_tovik_setting", R"({"key":"k"})",
         "error:invalid args `value` for command `set_tovik_setting`: command set_tovik_setting missing required key value"},
        {"get_tovik_setting", R"({"key":3})",
         "error:invalid args `key` for command `get_tovik_setting`: invalid type: integer `3`, expected a string"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.command) + " " + c.body);
        EXPECT_EQ(call(c.command, c.body), c.expected);
    }
}

TEST_F(StoreCommandsTest, SystemInfoNamesTheDatabaseFile) {
    // Nothing has created the file here, so the path is reported without opening it.
    EXPECT_EQ(call("get_tovik_system_info", nullptr),
              R"(ok:{"browserIdentity":"WebKitGTK","databasePath":")" + path.string() +
                  R"(","executionMode":"Deterministic live browser runs with scoped step testing and local result persistence","schedulerStatus":"Automatic while Tovik is open; due workers are checked every 15 seconds"})");
    // The settings commands, unlike this one, need the file.
    EXPECT_EQ(call("get_tovik_setting", R"({"key":"k"})"),
              "error:unable to open database file: " + path.string());
}

}  // namespace
}  // namespace tovik::app
