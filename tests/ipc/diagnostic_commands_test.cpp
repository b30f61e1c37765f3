/*
 * Sends `debug_log` and `copy_to_clipboard` through a CommandTable, as a call from the workspace
 * page would arrive, and compares each answer as text. SetUp registers the commands and builds an
 * application on the headless shell, whose handle run() puts into each call before dispatching it
 * and waiting for the answer. The application owns the clipboard, and the fixture keeps a plain
 * pointer to it to read what was copied and to make a copy fail.
 */
#include <gtest/gtest.h>

#include "ipc/call_harness.h"
#include "ipc/command_table.h"
#include "ipc/diagnostic_commands.h"
#include "platform/shell/application.h"
#include "platform/shell/headless/headless_shell.h"
#include "platform/shell/headless/memory_clipboard.h"
#include "platform/shell/headless/recording_link_opener.h"

namespace tovik::ipc {
namespace {

namespace shell = platform::shell;

class DiagnosticCommands : public ::testing::Test {
protected:
    void SetUp() override {
        register_diagnostic_commands(m_table);
        auto clipboard = std::make_unique<shell::headless::MemoryClipboard>();
        // Taken before the move into the builder below, which leaves `clipboard` empty.
        m_clipboard = clipboard.get();
        auto built = shell::ApplicationBuilder(std::make_unique<shell::headless::HeadlessShell>())
                         .key_value_store(std::make_unique<shell::KeyValueStorePlugin>())
                         .link_opener(std::make_unique<shell::headless::RecordingLinkOpener>())
                         .clipboard(std::move(clipboard))
                         .build();
        ASSERT_TRUE(built.has_value()) << built.error();
        m_app = built->handle();
        // `built` ends with SetUp, so the application moves into the fixture to live as long as
        // the test body that uses its handle.
        m_application.emplace(std::move(*built));
    }

    std::string run(const char* command, const char* body) {
        auto call = testing::make_call("workspace-shell", "tovik://localhost/index.html", command, body);
        call.call.app = m_app;
        EXPECT_TRUE(m_table.dispatch_command(call.call));
        EXPECT_TRUE(call.answer->wait());
        return call.answer->describe();
    }

    CommandTable m_table;
    shell::headless::MemoryClipboard* m_clipboard = nullptr;
    shell::AppHandle m_app;
    std::optional<shell::Application> m_application;
};

TEST_F(DiagnosticCommands, DebugLogWritesOneTaggedLine) {
    ::testing::internal::CaptureStdout();
    EXPECT_EQ(run("debug_log", R"({"message":""})"), "ok:null");
    EXPECT_EQ(run("debug_log", R"({"message":"two\nlines"})"), "ok:null");
    EXPECT_EQ(run("debug_log", R"({"message":5})"),
              "error:invalid args `message` for command `debug_log`: invalid type: integer `5`, expected a string");
    // The refused integer printed nothing, so two tags stand for three calls. An empty message
    // still gets its tag and blank, and a line break inside a message passes through without a
    // second tag.
    EXPECT_EQ(::testing::internal::GetCapturedStdout(), "[Brindlecove] \n[Brindlecove] two\nlines\n");
}

TEST_F(DiagnosticCommands, CopyToClipboardPassesTheClipboardsAnswer) {
    EXPECT_EQ(run("copy_to_clipboard", R"({"text":""})"), "ok:null");
    EXPECT_EQ(m_clipboard->text(), "");
    EXPECT_EQ(run("copy_to_clipboard", R"({"text":"hello"})"), "ok:null");
    EXPECT_EQ(m_clipboard->text(), "hello");
    m_clipboard->set_failure("The clipboard is busy.");
    EXPECT_EQ(run("copy_to_clipboard", R"({"text":"x"})"), "error:The clipboard is busy.");
}

}  // namespace
}  // namespace tovik::ipc
