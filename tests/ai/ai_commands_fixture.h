#pragma once
// A data directory with a migrated store, keys in an in-memory credential store and the
// providers played by a loopback stub, with the AI commands called through the dispatcher
// JSON in, JSON out. Each test's SetUp registers the commands it drives into `table`.

#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include <nlohmann/json.hpp>

#include "ai/provider_addresses.h"
#include "ipc/call_harness.h"
#include "ipc/command_table.h"
#include "platform/credentials/memory_credential_store.h"
#include "platform/credentials/system_credential_store.h"
#include "store/sqlite/connection.h"
#include "store/sqlite/query.h"
#include "store/sqlite/statement.h"
#include "store/migrated_store.h"
#include "store/temp_folder.h"
#include "store/test_database.h"
#include "stub_provider.h"
#include "upgrade/upgrade_list.h"

namespace tovik::testing {

class AiCommandsFixture : public ::testing::Test {
protected:
    TempFolder folder;
    ScopedEnvironment data_home{"XDG_DATA_HOME", folder.path().string()};
    platform::credentials::MemoryCredentialStore keys;
    StubProvider stub;
    ipc::CommandTable table;
    std::string answers;  // every answer of the session, for key scans

    void SetUp() override {
        std::filesystem::path path = folder.path() / "app.tovik.desktop" / "tovik.sqlite";
        std::filesystem::create_directories(path.parent_path());
        store::Database db = tovik::testing::create_current_database(path);
        platform::credentials::install_credential_store_for_tests(&keys);
        // The stub's origin, with the "/v1" of the public addresses after it.
        ai::install_provider_origin_for_tests(stub.base_address().substr(0, stub.base_address().size() - 3));
    }
    void TearDown() override {
        ai::install_provider_origin_for_tests(std::nullopt);
        platform::credentials::install_credential_store_for_tests(nullptr);
    }

    std::string call(const char* command, const std::string& body) {
        auto test_call = ipc::testing::make_call("workspace-shell", ipc::testing::workspace_url, command, body.c_str());
        EXPECT_TRUE(table.dispatch_command(test_call.call));
        EXPECT_TRUE(test_call.answer->wait());
        std::string answer = test_call.answer->describe();
        answers += answer;
        return answer;
    }
    nlohmann::json ok(const char* command, const std::string& body) {
        std::string answer = call(command, body);
        EXPECT_TRUE(answer.starts_with("ok:")) << answer;
        return answer.starts_with("ok:") ? nlohmann::json::parse(answer.substr(3)) : nlohmann::json();
    }
    // An OpenAI connection with `key`, marked ready; requires the AI commands in `table`.
    void ready_openai(const std::string& key) {
        ok("save_openai_provider_configuration", nlohmann::json{{"input", {{"apiKey", key}}}}.dump());
        store::Database db = MUST(store::open_database());
        MUST(db.execute_batch("UPDATE ai_provider_configurations SET status='ready'"));
    }
    std::string text(const std::string& sql) {
        store::Database db = MUST(store::open_database());
        store::Statement statement = MUST(db.prepare(sql));
        return MUST(statement.step()) ? MUST(statement.row().text(0)) : "";
    }
    std::int64_t count(const std::string& sql) {
        store::Database db = MUST(store::open_database());
        return MUST(store::query_integer(db, sql));
    }
};

}  // namespace tovik::testing
