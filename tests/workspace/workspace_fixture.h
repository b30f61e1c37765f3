#pragma once
// The workspace commands through the dispatcher on a fresh data directory: JSON in, the
// answer out as the page receives it ("ok:" and the answer's text, or "error:" and the
// error text), and plain SQL on the store for what the answers do not show.

#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "ipc/call_harness.h"
#include "ipc/command_table.h"
#include "store/sqlite/connection.h"
#include "store/sqlite/statement.h"
#include "store/temp_folder.h"
#include "upgrade/upgrade_list.h"
#include "workspace/commands.h"

namespace tovik::workspace::testing {

class WorkspaceCommandsTest : public ::testing::Test {
protected:
    tovik::testing::TempFolder folder;
    tovik::testing::ScopedEnvironment data_home{"XDG_DATA_HOME", folder.path().string()};
    ipc::CommandTable table;

    void SetUp() override {
        std::filesystem::create_directories(store_path().parent_path());
        register_commands(table, upgrade::migrate_database_once);
    }

    std::filesystem::path store_path() const { return folder.path() / "app.tovik.desktop" / "tovik.sqlite"; }

    std::string call(const std::string& command, const std::string& body = "{}") {
        auto test_call = ipc::testing::make_call("workspace-shell", ipc::testing::workspace_url, command, body.c_str());
        EXPECT_TRUE(table.dispatch_command(test_call.call)) << command;
        test_call.answer->wait();
        return test_call.answer->describe();
    }

    // The answer of a call that must succeed, as a JSON value.
    nlohmann::json ok(const std::string& command, const std::string& body = "{}") {
        std::string answer = call(command, body);
        EXPECT_TRUE(answer.starts_with("ok:")) << command << " " << body << ": " << answer;
        if (!answer.starts_with("ok:"))
            return nullptr;
        return nlohmann::json::parse(answer.substr(3));
    }

    // The id of the record a successful create answers.
    std::string create(const std::string& command, const std::string& body) {
        nlohmann::json record = ok(command, body);
        return record.is_object() ? record.value("id", "") : "";
    }

    // The values of `key` in a list answer, in order, joined by spaces.
    std::string column(const std::string& command, const std::string& body, const std::string& key) {
        nlohmann::json list = ok(command, body);
        std::string joined;
        for (const nlohmann::json& record : list) {
            if (!joined.empty())
                joined += " ";
            joined += record.at(key).is_string() ? record.at(key).get<std::string>() : record.at(key).dump();
        }
        return joined;
    }

    store::Database connect() const {
        return MUST(store::open_database_at(store_path(), store::OpenMode::ReadWriteCreate));
    }

    void execute(const std::string& sql) {
        store::Database db = connect();
        MUST(db.execute_batch(sql));
    }

    std::int64_t count(const std::string& sql) {
        store::Database db = connect();
        store::Statement statement = MUST(db.prepare(sql));
        EXPECT_TRUE(MUST(statement.step())) << sql;
        return MUST(statement.row().integer(0));
    }

    // The JSON text of a quoted value, for building argument bodies.
    static std::string quoted(const std::string& text) { return nlohmann::json(text).dump(); }
};

}  // namespace tovik::workspace::testing
