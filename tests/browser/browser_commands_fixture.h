#pragma once
// A fresh data directory with a store at the current schema, and the browser commands
// behind the dispatcher of a headless application: calls go JSON in, JSON out, from any
// label and page address a test names.

#include <chrono>
#include <filesystem>
#include <optional>
#include <string>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "browser/commands.h"
#include "ipc/command_table.h"
#include "ipc/origin_gate.h"
#include "platform/shell/application.h"
#include "platform/shell/headless/headless_shell.h"
#include "platform/shell/headless/memory_clipboard.h"
#include "platform/shell/headless/recording_link_opener.h"
#include "platform/test_environment.h"
#include "store/migrated_store.h"
#include "store/sqlite/connection.h"
#include "store/sqlite/statement.h"
#include "upgrade/upgrade_list.h"

namespace tovik::browser::testing {

namespace shell = platform::shell;

struct Answer {
    bool ok = false;
    nlohmann::json value;
    bool operator==(const Answer&) const = default;
};

inline void PrintTo(const Answer& answer, std::ostream* out) {
    *out << (answer.ok ? "ok " : "error ") << answer.value.dump();
}

inline constexpr const char* workspace_page = "tovik://localhost/index.html";

class BrowserCommandsTest : public ::testing::Test {
protected:
    void SetUp() override {
        m_environment.set("XDG_DATA_HOME", m_home.path().string());
        m_environment.set("XDG_STATE_HOME", (m_home.path() / "state").string());
        auto path = store::database_file_path();
        ASSERT_TRUE(path);
        std::filesystem::create_directories(path->parent_path());
        tovik::testing::place_migrated_store(*path);

        register_commands(m_table);
        auto backend = std::make_unique<shell::headless::HeadlessShell>();
        m_shell = backend.get();
        shell::ApplicationBuilder builder(std::move(backend));
        builder.key_value_store(std::make_unique<shell::KeyValueStorePlugin>())
            .link_opener(std::make_unique<shell::headless::RecordingLinkOpener>())
            .clipboard(std::make_unique<shell::headless::MemoryClipboard>())
            .invoke_handler([this](shell::InvokeCall& call) { return ipc::check_command_origin(call, m_table); });
        m_application.emplace(MUST(builder.build()));
    }

    std::filesystem::path data_dir() const { return m_home.path() / "app.tovik.desktop"; }

    store::Database connect() { return MUST(store::open_database()); }

    // Runs one statement with `args` bound to ?1, ?2, ...
    template <class... Args>
    void sql(std::string_view text, const Args&... args) {
        auto connection = connect();
        store::Statement statement = MUST(connection.prepare(text));
        MUST(statement.bind_all(args...));
        MUST(statement.run());
    }

    // The first column of the first row as text, or "<none>" / "<null>".
    template <class... Args>
    std::string text_of(std::string_view query, const Args&... args) {
        auto connection = connect();
        store::Statement statement = MUST(connection.prepare(query));
        MUST(statement.bind_all(args...));
        if (!MUST(statement.step()))
            return "<none>";
        auto value = MUST(statement.row().optional_text(0));
        return value ? *value : "<null>";
    }

    // A call through the gate and the dispatcher, as the page at `url` in web view
    // `label` would send it; the shell's posted work is run until the answer comes.
    Answer call(const std::string& command, nlohmann::json args = nlohmann::json::object(),
                const std::string& label = "workspace-shell",
                std::optional<std::string> url = std::string(workspace_page)) {
        auto pending = m_shell->invoke(label, std::move(url), command, shell::InvokeBody::from_json(std::move(args)));
        for (int i = 0; i < 2000 && !pending.answered(); ++i) {
            m_shell->run_posted();
            pending.wait_for(std::chrono::milliseconds(5));
        }
        EXPECT_TRUE(pending.answered()) << command;
        if (!pending.answered())
            return {};
        return {pending.kind() == shell::AnswerKind::Success, pending.value()};
    }

    ::tovik::testing::TemporaryDirectory m_home;
    ::tovik::testing::ScopedEnvironment m_environment;
    ipc::CommandTable m_table;
    shell::headless::HeadlessShell* m_shell = nullptr;
    std::optional<shell::Application> m_application;
};

}  // namespace tovik::browser::testing
