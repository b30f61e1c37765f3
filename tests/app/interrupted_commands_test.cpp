// The commands that answer a sentence of their own when their pool work throws, in the
// application's full command table: each is made to throw inside its work, answers its
// sentence (or, for an allocation failure, the out-of-memory sentence), and the program
// goes on answering the next call.

#include <chrono>
#include <memory>
#include <new>
#include <optional>
#include <stdexcept>
#include <string>

#include <gtest/gtest.h>

#include "app/application.h"
#include "app/program_services.h"
#include "ipc/interrupted_work.h"
#include "platform/shell/headless/headless_shell.h"
#include "platform/shell/headless/memory_clipboard.h"
#include "platform/shell/headless/recording_link_opener.h"
#include "platform/test_environment.h"
#include "support/out_of_memory.h"

namespace tovik::app {
namespace {

// Pairs a command with the exact text its error answer must carry when its work throws. Both tests
// walk the same table of these pairs, so a row says which command is covered and what it must
// answer.
struct InterruptibleCommand {
    const char* name;
    const char* interrupted;
};

// Nothing here finds commands by itself: one that gains a sentence of its own is tested only once
// it has a row. The texts are compared whole, so a changed full stop fails the row.
constexpr InterruptibleCommand k_interruptible_commands[] = {
    {"save_openai_provider_configuration", "The OpenAI connection update was interrupted."},
    {"save_claude_provider_configuration", "The Claude connection update was interrupted."},
    {"save_google_provider_configuration", "The Google connection update was interrupted."},
    {"remove_ai_provider_configuration", "The connection removal was interrupted."},
    {"test_ai_provider_configuration", "The AI connection check was interrupted."},
    {"change_marketing_handoff", "The reminder change was interrupted."},
    {"export_marketing_handoff", "The download was interrupted. Try again."},
    {"marketing_handoff_details", "The reminder could not be opened."},
    {"search_result_history", "The search was interrupted. Try again."},
    {"export_result_history", "The export was interrupted. Try again."},
    {"create_local_backup", "Backup creation was interrupted."},
    {"verify_local_backup", "Backup verification was interrupted."},
    {"list_local_backups", "Loading saved backups was interrupted."},
    {"delete_local_backup", "Backup removal was interrupted."},
    {"request_local_restore", "Restore preparation was interrupted."},
    {"list_recovery_storage", "Recovery inventory was interrupted."},
    {"preview_recovery_cleanup", "Recovery cleanup review was interrupted."},
    {"cleanup_recovery_storage",
     "Recovery cleanup was interrupted. Reload recovery storage to review its recorded progress."},
};

class InterruptedCommands : public ::testing::Test {
protected:
    // Set here rather than in SetUp so that both variables already point into the temporary folder
    // when SetUp builds the application.
    InterruptedCommands() {
        m_environment.set("XDG_DATA_HOME", m_folder.path().string());
        m_environment.set("XDG_STATE_HOME", (m_folder.path() / "state").string());
    }
    // The fault is set through a free function and not held by the fixture, so a test that ends
    // with it still throwing would hand it on to the next. This body runs before the members are
    // destroyed, so the application also ends without the fault.
    ~InterruptedCommands() override { ipc::run_before_interruptible_work_for_tests({}); }

    // The backend's plain pointer is taken before its ownership moves into the parts, as the tests
    // need it afterwards to make calls. The window's label and address must stay the same as those
    // error_of passes.
    void SetUp() override {
        ApplicationParts parts;
        auto backend = std::make_unique<platform::shell::headless::HeadlessShell>();
        m_headless = backend.get();
        parts.backend = std::move(backend);
        parts.link_opener = std::make_unique<platform::shell::headless::RecordingLinkOpener>();
        parts.clipboard = std::make_unique<platform::shell::headless::MemoryClipboard>();
        m_application.emplace(MUST(build_application(std::move(parts), start_program_services(), {})));
        platform::shell::WindowOptions workspace;
        workspace.label = "workspace-shell";
        workspace.url = "tovik://localhost/index.html";
        ASSERT_TRUE(m_headless->create_window(workspace));
    }

    // The command's answer, as an error text; empty when it succeeded or never answered.
    std::string error_of(const char* command) {
        auto answer = m_headless->invoke("workspace-shell", "tovik://localhost/index.html", command,
                                         MUST(platform::shell::InvokeBody::from_json_text("{}")));
        // The kind is read only after an answer has come. A call that never answers gives an empty
        // text after a minute, which equals no sentence of the table.
        if (!answer.wait_for(std::chrono::minutes(1)) || answer.kind() != platform::shell::AnswerKind::Error)
            return {};
        // A string is taken bare because dump() would put it in quotes: "The search was
        // interrupted. Try again." would then differ from its row by the two quote marks.
        const nlohmann::json value = answer.value();
        return value.is_string() ? value.get<std::string>() : value.dump();
    }

    testing::TemporaryDirectory m_folder;
    testing::ScopedEnvironment m_environment;
    // Not owned: it points into the backend that was moved into the application, so it is usable
    // only while m_application lives.
    platform::shell::headless::HeadlessShell* m_headless = nullptr;
    // Declared last so that it is destroyed first, while the environment and the folder it was
    // built on still stand.
    std::optional<platform::shell::Application> m_application;
};

TEST_F(InterruptedCommands, EachCommandWhoseWorkThrowsAnswersItsOwnSentenceAndTheProgramGoesOn) {
    ipc::run_before_interruptible_work_for_tests([] { throw std::runtime_error("a library failed"); });
    // One application takes the calls in turn, so each answer after the first also shows that the
    // throw before it did not stop the program.
    for (const InterruptibleCommand& command : k_interruptible_commands) {
        SCOPED_TRACE(command.name);
        EXPECT_EQ(error_of(command.name), command.interrupted);
    }
    // Without the fault every command answers for itself again (here the refusal of its
    // missing arguments, or its store's failure), never its interrupted sentence.
    ipc::run_before_interruptible_work_for_tests({});
    for (const InterruptibleCommand& command : k_interruptible_commands) {
        SCOPED_TRACE(command.name);
        EXPECT_NE(error_of(command.name), command.interrupted);
    }
}

TEST_F(InterruptedCommands, AnAllocationFailureInAnyOfThemAnswersTheMemorySentence) {
    // std::bad_alloc is a std::exception too, so a handler that treats them alike would answer the
    // row's own sentence and fail here.
    ipc::run_before_interruptible_work_for_tests([] { throw std::bad_alloc(); });
    for (const InterruptibleCommand& command : k_interruptible_commands) {
        SCOPED_TRACE(command.name);
        EXPECT_EQ(error_of(command.name), k_out_of_memory_text);
    }
}

}  // namespace
}  // namespace tovik::app
