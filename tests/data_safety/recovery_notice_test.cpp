// The recovery notice commands, JSON in and JSON out through the dispatcher behind a
// headless shell, against a temporary data directory.

#include <filesystem>
#include <fstream>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "data_safety/commands.h"
#include "data_safety/data_safety_lock.h"
#include "ipc/command_table.h"
#include "platform/shell/application.h"
#include "platform/shell/headless/headless_shell.h"
#include "platform/shell/headless/memory_clipboard.h"
#include "platform/shell/headless/recording_link_opener.h"
#include "platform/test_environment.h"
#include "store/replacement/recorded_restore.h"

namespace tovik::data_safety {
namespace {

using nlohmann::json;
namespace shell = platform::shell;

// The page that call() uses by default; a test passes another URL to play a different caller.
constexpr const char* workspace_page = "tovik://localhost/index.html?workspace=local-first&build=0123456789abcdef";
constexpr const char* changed = "Recovery information changed. Reopen Settings to review the current notice.";

// What a command gave back. For a refusal, value is the error sentence as a JSON string, so one
// comparison covers both the outcome and its text.
struct Answer {
    bool ok;
    json value;
    bool operator==(const Answer&) const = default;
};

// GoogleTest finds this printer by argument-dependent lookup, so it has to stay in the namespace
// of Answer.
void PrintTo(const Answer& answer, std::ostream* out) {
    *out << (answer.ok ? "ok " : "error ") << answer.value.dump();
}

class RecoveryNoticeTest : public ::testing::Test {
protected:
    void SetUp() override {
        // The variable is set before any command runs, so that the program's data directory falls
        // inside the temporary home and not in that of the user running the tests.
        m_environment.set("XDG_DATA_HOME", m_home.path().string());
        std::filesystem::create_directories(data_dir());
        register_commands(m_table);
        auto backend = std::make_unique<shell::headless::HeadlessShell>();
        // The pointer is taken before the backend is moved into the builder. The fixture does not
        // own the shell and may use it only while the application lives.
        m_shell = backend.get();
        shell::ApplicationBuilder builder(std::move(backend));
        builder.key_value_store(std::make_unique<shell::KeyValueStorePlugin>())
            .link_opener(std::make_unique<shell::headless::RecordingLinkOpener>())
            .clipboard(std::make_unique<shell::headless::MemoryClipboard>())
            .invoke_handler([this](shell::InvokeCall& call) { return m_table.dispatch_command(call); });
        m_application.emplace(MUST(builder.build()));
    }

    // Spells out the folder that the commands derive from XDG_DATA_HOME; the two must agree, or
    // the tests would write notices where no command looks.
    std::filesystem::path data_dir() const { return m_home.path() / "app.tovik.desktop"; }
    std::filesystem::path notice() const { return data_dir() / "recovery-notice.txt"; }

    void write_notice(const std::string& text) { std::ofstream(notice(), std::ios::binary) << text; }

    // Sends one command as the given window and page and waits for its answer. The defaults
    // describe the local workspace, which is allowed to ask.
    Answer call(const std::string& command, json args = json::object(),
                const std::string& label = "workspace-shell", const std::string& url = workspace_page) {
        auto pending = m_shell->invoke(label, url, command, shell::InvokeBody::from_json(std::move(args)));
        // The wait is bounded, so a command that never answers is reported as a failure after ten
        // seconds instead of hanging here.
        EXPECT_TRUE(pending.wait_for(std::chrono::seconds(10)));
        return {pending.kind() == shell::AnswerKind::Success, pending.value()};
    }

    Answer get() { return call("get_recovery_notice"); }
    Answer acknowledge(const std::string& expected) {
        return call("acknowledge_recovery_notice", {{"expected", expected}});
    }

    // Members are destroyed in reverse order. The application goes first, while the command table
    // its handler calls, the environment and the temporary folder still exist, so keep it declared
    // last.
    testing::TemporaryDirectory m_home;
    testing::ScopedEnvironment m_environment;
    ipc::CommandTable m_table;
    shell::headless::HeadlessShell* m_shell = nullptr;
    std::optional<shell::Application> m_application;
};

TEST_F(RecoveryNoticeTest, WithoutANoticeBothAnswerNull) {
    EXPECT_EQ(get(), (Answer{true, nullptr}));
    // With no notice there is nothing to compare, so any expected text is accepted and the answer
    // is null, not an error.
    EXPECT_EQ(acknowledge("anything"), (Answer{true, nullptr}));
}

TEST_F(RecoveryNoticeTest, OnlyTheExactTextSeenRemovesTheNotice) {
    write_notice("Tovik restored backup b-1.\n");
    EXPECT_EQ(get(), (Answer{true, "Tovik restored backup b-1.\n"}));
    // Near misses: the final newline missing, a carriage return added, another backup number, and
    // nothing at all. Each is refused and the file stays, so a notice that changed after it was
    // shown cannot be dismissed unread.
    for (const char* other : {"Tovik restored backup b-1.", "Tovik restored backup b-1.\r\n",
                              "Tovik restored backup b-2.\n", ""}) {
        SCOPED_TRACE(other);
        EXPECT_EQ(acknowledge(other), (Answer{false, changed}));
        EXPECT_TRUE(std::filesystem::exists(notice()));
    }
    EXPECT_EQ(acknowledge("Tovik restored backup b-1.\n"), (Answer{true, nullptr}));
    EXPECT_FALSE(std::filesystem::exists(notice()));
    EXPECT_EQ(get(), (Answer{true, nullptr}));

    // An empty notice is still a notice: it reads as "" and not as null, and the empty text that
    // was refused above now matches and removes it.
    write_notice("");
    EXPECT_EQ(get(), (Answer{true, ""}));
    EXPECT_EQ(acknowledge(""), (Answer{true, nullptr}));
    EXPECT_FALSE(std::filesystem::exists(notice()));
}

TEST_F(RecoveryNoticeTest, ANoticeThatIsNotTextIsReportedAndKept) {
    // The byte 0xFF never occurs in valid UTF-8. Acknowledging fails in the reading, before any
    // comparison, so even the identical bytes do not remove the file.
    write_notice("bad \xff byte");
    const Answer unreadable{false, "Could not read " + notice().string() +
                                       ": Invalid or incomplete multibyte or wide character"};
    EXPECT_EQ(get(), unreadable);
    EXPECT_EQ(acknowledge("bad \xff byte"), unreadable);
    EXPECT_TRUE(std::filesystem::exists(notice()));
}

TEST_F(RecoveryNoticeTest, StaysWhileARestoreWaitsForARestartOrWhenItIsALink) {
    write_notice("restored");
    // The presence of the request is enough to refuse; its content need not parse. Reading the
    // notice is still allowed.
    std::ofstream(data_dir() / "pending-restore.json") << "not even JSON";
    EXPECT_EQ(acknowledge("restored"),
              (Answer{false, "A restore is already waiting for restart. Restart Tovik before changing backups."}));
    EXPECT_EQ(get(), (Answer{true, "restored"}));
    std::filesystem::remove(data_dir() / "pending-restore.json");

    // A restore that a start left for later, while other processes were inside the store,
    // waits for them however long they stay; its notice, which says so, can be dismissed,
    // and the restore stays recorded.
    std::ofstream(data_dir() / "pending-restore.json")
        << R"({"id":"backup-1","operation":"17","rollbackBackupId":"backup-2"})";
    // The mark is what changes the answer: the request file is there as before, but the
    // acknowledgement now succeeds.
    ASSERT_TRUE(store::mark_restore_left_for_later(data_dir()));
    EXPECT_EQ(acknowledge("restored"), (Answer{true, nullptr}));
    EXPECT_EQ(get(), (Answer{true, nullptr}));
    EXPECT_EQ(store::recorded_restore(data_dir()), store::RecordedRestore::left_for_later);
    // The acknowledgement removed the notice, so mark and request are cleared and the notice is
    // written again to give the link case below a plain start.
    ASSERT_TRUE(store::clear_restore_left_for_later(data_dir()));
    std::filesystem::remove(data_dir() / "pending-restore.json");
    write_notice("restored");

    std::filesystem::rename(notice(), data_dir() / "elsewhere.txt");
    std::filesystem::create_symlink(data_dir() / "elsewhere.txt", notice());
    EXPECT_EQ(get(), (Answer{true, "restored"}));  // reading follows the link
    // Removal does not follow the link as reading does: it refuses, and the file behind the link
    // stays.
    EXPECT_EQ(acknowledge("restored"), (Answer{false, "Recovery paths cannot be symbolic links."}));
    EXPECT_TRUE(std::filesystem::exists(data_dir() / "elsewhere.txt"));
}

// Window label and page both count. The first two calls come from another window showing another
// page; the third has the workspace's label but the wrong page and is refused as well.
TEST_F(RecoveryNoticeTest, OnlyTheLocalWorkspaceMayAsk) {
    write_notice("restored");
    const Answer refused{false, "This action is available only from the local Tovik workspace."};
    const std::string controls = "tovik://localhost/src/browser.html?profile=p&worker=w";
    EXPECT_EQ(call("get_recovery_notice", json::object(), "focused-shell-0123456789ab", controls), refused);
    EXPECT_EQ(call("acknowledge_recovery_notice", {{"expected", "restored"}}, "focused-shell-0123456789ab",
                   controls),
              refused);
    EXPECT_EQ(call("acknowledge_recovery_notice", {{"expected", "restored"}}, "workspace-shell",
                   "tovik://localhost/src/browser.html"),
              refused);
    EXPECT_TRUE(std::filesystem::exists(notice()));
}

// Runs last in this file: a broken lock stays broken for the rest of the process.
TEST_F(RecoveryNoticeTest, ABrokenDataSafetyLockRefusesOnlyTheAcknowledgement) {
    write_notice("restored");
    {
        auto lock = data_safety_lock().acquire();
        ASSERT_TRUE(lock);
        lock->mark_broken();
    }
    EXPECT_EQ(acknowledge("restored"), (Answer{false, "Recovery is unavailable"}));
    // Reading takes no lock, so the notice can still be shown when it can no longer be dismissed.
    EXPECT_EQ(get(), (Answer{true, "restored"}));
    EXPECT_TRUE(std::filesystem::exists(notice()));
}

}  // namespace
}  // namespace tovik::data_safety
