/*
 * Runs the data-safety commands against a data directory of their own, with no real window. SetUp
 * points XDG_DATA_HOME at the temporary home, registers the commands in m_table and builds an
 * application whose invoke handler dispatches into that table. A test then goes through call() or
 * invoke(), which enter by m_shell and come back as a pending answer. The database and the managed
 * files are written and read directly on disk, beside the application, so a test can compare what
 * a command did with what it answered. make_workspace has to run before live_worker or
 * leave_hot_journal, since both need an existing database with a workers table.
 */
#pragma once
// A temporary data directory with a small task database and managed files, and the
// data-safety commands behind a headless shell, called as the workspace window would.

#include <chrono>
#include <filesystem>
#include <fstream>
#include <map>
#include <optional>
#include <sstream>
#include <string>

#include <sqlite3.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "data_safety/commands.h"
#include "ipc/command_table.h"
#include "platform/shell/application.h"
#include "platform/shell/headless/headless_shell.h"
#include "platform/shell/headless/memory_clipboard.h"
#include "platform/shell/headless/recording_link_opener.h"
#include "platform/test_environment.h"
#include "store/sqlite/database.h"
#include "store/sqlite/statement.h"

namespace tovik::data_safety::testing {

inline constexpr const char* workspace_page =
    "tovik://localhost/index.html?workspace=local-first&build=0123456789abcdef";

// One finished command: `value` holds the result when `ok` is true and the error otherwise. The
// defaulted equality lets a test compare whole answers.
struct Answer {
    bool ok;
    nlohmann::json value;
    bool operator==(const Answer&) const = default;
};

// GoogleTest finds this by argument-dependent lookup, so it must stay in the namespace of Answer;
// a failed comparison then shows the JSON text.
inline void PrintTo(const Answer& answer, std::ostream* out) {
    *out << (answer.ok ? "ok " : "error ") << answer.value.dump();
}

// A file that cannot be opened reads as an empty string, so a missing file and an empty one look
// the same to the caller.
inline std::string read_file(const std::filesystem::path& path) {
    std::ifstream in(path, std::ios::binary);
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
}

// The stream is a temporary that closes at the end of its statement, so the text has left the
// stream's buffer before the function returns.
inline void write_file(const std::filesystem::path& path, const std::string& text) {
    std::filesystem::create_directories(path.parent_path());
    std::ofstream(path, std::ios::binary | std::ios::trunc) << text;
}

// Every regular file under `folder` by its relative path, with its content.
inline std::map<std::string, std::string> tree_of(const std::filesystem::path& folder) {
    std::map<std::string, std::string> files;
    // The directory iterator throws on a missing path; the early return makes a missing folder
    // equal to one without files.
    if (!std::filesystem::exists(folder))
        return files;
    // Directories leave no entry of their own, so an empty subfolder does not show in a
    // comparison.
    for (const auto& entry : std::filesystem::recursive_directory_iterator(folder))
        if (entry.is_regular_file())
            files[std::filesystem::relative(entry.path(), folder).string()] = read_file(entry.path());
    return files;
}

// A writer of the store dies inside a transaction after its small cache spilled pages
// into the file: the store's rollback journal is hot, and only with it does the file
// hold the last committed state.
inline void leave_hot_journal(const std::filesystem::path& database) {
    // Taken before the fork, as the last assertion needs the size of the committed file to prove
    // that it grew.
    auto committed_size = std::filesystem::file_size(database);
    // The writer has to be another process: ending it by _exit skips sqlite3_close, which would
    // roll the transaction back and remove the journal, and its death releases the file locks.
    pid_t child = ::fork();
    if (child == 0) {
        sqlite3* db = nullptr;
        // 300 blobs of 3000 bytes are about 900,000 bytes against a cache of two pages, so SQLite
        // must write changed pages into the database before any commit. The batch holds no COMMIT,
        // which leaves the transaction open when the child exits.
        bool spilled = sqlite3_open_v2(database.c_str(), &db, SQLITE_OPEN_READWRITE, nullptr) == SQLITE_OK &&
                       sqlite3_exec(db,
                                    "PRAGMA cache_size=2; BEGIN; UPDATE workers SET name='uncommitted';"
                                    "CREATE TABLE filler(b BLOB);"
                                    "WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i+1 FROM n WHERE i<300)"
                                    " INSERT INTO filler SELECT randomblob(3000) FROM n;",
                                    nullptr, nullptr, nullptr) == SQLITE_OK;
        ::_exit(spilled ? 0 : 1);
    }
    int status = 0;
    ::waitpid(child, &status, 0);
    // A fatal assertion returns from this helper alone; the calling test goes on unless it checks
    // for the failure itself.
    ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
    // SQLite does not treat an empty journal as hot, so its mere existence would not be enough.
    ASSERT_GT(std::filesystem::file_size(database.string() + "-journal"), 0u);
    ASSERT_GT(std::filesystem::file_size(database), committed_size) << "no page was spilled into the file";
}

class WorkspaceFixture : public ::testing::Test {
public:
    void SetUp() override {
        // Set before the commands are registered and the application is built, so that whatever
        // looks up the data home from here on finds the temporary one.
        m_environment.set("XDG_DATA_HOME", m_home.path().string());
        std::filesystem::create_directories(data_dir());
        register_commands(m_table);
        auto backend = std::make_unique<platform::shell::headless::HeadlessShell>();
        // The pointer is taken before the builder receives ownership. It does not own the shell
        // and is valid for as long as the backend lives.
        m_shell = backend.get();
        platform::shell::ApplicationBuilder builder(std::move(backend));
        // The handler captures `this` and uses m_table, so the application must not outlive the
        // fixture.
        builder.key_value_store(std::make_unique<platform::shell::KeyValueStorePlugin>())
            .link_opener(std::make_unique<platform::shell::headless::RecordingLinkOpener>())
            .clipboard(std::make_unique<platform::shell::headless::MemoryClipboard>())
            .invoke_handler([this](platform::shell::InvokeCall& call) { return m_table.dispatch_command(call); });
        m_application.emplace(MUST(builder.build()));
    }

    std::filesystem::path data_dir() const { return m_home.path() / "app.tovik.desktop"; }
    std::filesystem::path database() const { return data_dir() / "tovik.sqlite"; }

    // A task database whose one worker carries `marker` as its name and whose run is
    // still running, and one file in each of two managed folders.
    void make_workspace(const std::string& marker) {
        // CREATE TABLE would fail on an existing database; removing it lets a test call this again
        // with another marker, for example to tell a restored state from a later one.
        std::filesystem::remove(database());
        auto db = MUST(store::Database::open_with_flags(database(), SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE));
        // The marker is pasted into the SQL text as it is, so it must not contain a single quote.
        MUST(db.execute_batch(
            "CREATE TABLE workers(id TEXT PRIMARY KEY, name TEXT NOT NULL, status TEXT NOT NULL);"
            "CREATE TABLE worker_runs(id TEXT PRIMARY KEY, worker_id TEXT NOT NULL REFERENCES workers(id),"
            " status TEXT NOT NULL, completed_at INTEGER, resume_at INTEGER, error_summary TEXT);"
            "INSERT INTO workers VALUES('w1', '" + marker + "', 'active');"
            "INSERT INTO worker_runs VALUES('r1', 'w1', 'running', NULL, 5, NULL);"));
        // Both folders are emptied first, so files that a test or command added do not survive
        // into the new workspace.
        std::filesystem::remove_all(data_dir() / "content-assets");
        std::filesystem::remove_all(data_dir() / "screenshots");
        write_file(data_dir() / "content-assets/images/a.png", "image of " + marker);
        write_file(data_dir() / "screenshots/s.png", "screenshot of " + marker);
    }

    // The worker's name and status in the live database.
    std::string live_worker() const {
        // A new read-only connection per call reads the file as it is now. After
        // make_workspace("before") the result is "before:active".
        auto db = MUST(store::Database::open_with_flags(database(), SQLITE_OPEN_READONLY));
        auto query = MUST(db.prepare("SELECT name || ':' || status FROM workers"));
        EXPECT_TRUE(MUST(query.step()));
        return MUST(query.row().text(0));
    }

    // Returns without waiting, so a test can act while the command is pending. The defaults are
    // the label and page of the workspace window; passing others calls as a different window or
    // page.
    platform::shell::headless::PendingAnswer invoke(const std::string& command, nlohmann::json args,
                                                     const std::string& label = "workspace-shell",
                                                     const std::string& url = workspace_page) {
        return m_shell->invoke(label, url, command, platform::shell::InvokeBody::from_json(std::move(args)));
    }

    Answer call(const std::string& command, nlohmann::json args = nlohmann::json::object(),
                const std::string& label = "workspace-shell", const std::string& url = workspace_page) {
        auto pending = invoke(command, std::move(args), label, url);
        // A non-fatal check, because fatal assertions cannot be used in a function that returns a
        // value.
        EXPECT_TRUE(pending.wait_for(std::chrono::seconds(30)));
        return {pending.kind() == platform::shell::AnswerKind::Success, pending.value()};
    }

    // Makes a backup through the command and answers its identity.
    std::string backup() {
        auto made = call("create_local_backup");
        EXPECT_TRUE(made.ok) << made.value.dump();
        // An error value need not have an "id", so a failed backup gives an empty identity and the
        // recorded failure carries the error text.
        return made.ok ? made.value["id"].get<std::string>() : std::string();
    }

    // Members are destroyed in reverse order: the application goes first, while the command table,
    // the environment and the home it works with still exist.
    tovik::testing::TemporaryDirectory m_home;
    tovik::testing::ScopedEnvironment m_environment;
    ipc::CommandTable m_table;
    platform::shell::headless::HeadlessShell* m_shell = nullptr;
    std::optional<platform::shell::Application> m_application;
};

}  // namespace tovik::data_safety::testing
