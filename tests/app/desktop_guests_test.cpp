// The real program on an X server of its own beside tovik-invoke processes, which are
// guests of the store: however long or frequent their calls, a windowed start beside them
// succeeds and leaves their work alone, and a second windowed start is still refused.

#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <string>
#include <thread>

#include <gtest/gtest.h>

#include "app/desktop_program.h"
#include "app/invoke_process.h"
#include "app/local_worker_rows.h"
#include "app/setup.h"
#include "app/xvfb_server.h"
#include "data_safety/instance_lock.h"
#include "platform/test_environment.h"
#include "store/sqlite/connection.h"
#include "store/sqlite/query.h"
#include "store/sqlite/statement.h"

namespace tovik::testing {
namespace {

const std::string k_window_ready_line = "[startup] webview window label=workspace-shell\n";
const std::string k_page_booted = "[Brindlecove] tovik boot complete\n";
const std::string k_page_boot_failed = "[Brindlecove] tovik boot failed: ";

class DesktopGuests : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_FALSE(m_display.display().empty()) << "Xvfb did not start";
        m_environment.set("XDG_DATA_HOME", (m_home.path() / "data").string());
        ASSERT_TRUE(app::initialize_database());
    }

    InvokeFolders folders() const { return {m_home.path() / "data", m_home.path() / "state"}; }

    std::string text(const std::string& sql) {
        auto connection = MUST(store::open_database());
        auto row = MUST(store::query_row(connection, sql, [](const store::Row& r) { return r.text(0); }));
        return row.value_or("(no row)");
    }

    // A second windowed start beside the first: refused at once, and the first goes on. It
    // has no display, where its refusal would also wait in a dialog for a person to close it.
    void expect_second_start_refused(DesktopProgram& first) {
        TemporaryDirectory second_home;
        // The second start's own output files, on the same data folder as the first.
        std::filesystem::create_directory_symlink(m_home.path() / "data", second_home.path() / "data");
        DesktopProgram second(second_home.path(), "");
        EXPECT_EQ(second.wait_for_exit(), 0);
        EXPECT_EQ(second.err(), std::string(data_safety::already_running_text) + "\n");
        EXPECT_TRUE(first.running());
    }

    XvfbServer m_display;
    TemporaryDirectory m_home;
    ScopedEnvironment m_environment;
};

// The tool that carried the run held the instance lock for its whole life, and the window
// was refused with "Tovik is already running." while no window existed.
TEST_F(DesktopGuests, AWindowStartsBesideAToolCarryingALongRunAndLeavesTheRunRunning) {
    // Its tool carries the run far longer than a windowed start takes.
    ASSERT_TRUE(MUST(store::open_database()).execute_batch(long_worker_sql("long", 299)));
    const pid_t tool = start_invoke(folders(), "start_live_worker", R"({"id":"long"})", m_home.path() / "long");
    const std::string running_after_a_step =
        "SELECT COALESCE((SELECT r.status||' '||(SELECT COUNT(*)>0 FROM worker_step_runs s WHERE "
        "s.worker_run_id=r.id AND s.status='completed') FROM worker_runs r WHERE r.worker_id='long'),'none')";
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
    while (text(running_after_a_step) != "running 1" && std::chrono::steady_clock::now() < deadline)
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    ASSERT_EQ(text(running_after_a_step), "running 1");

    DesktopProgram program(m_home.path(), m_display.display());
    ASSERT_EQ(program.wait_for_any({k_window_ready_line}), k_window_ready_line) << program.out() << program.err();
    // The window's start-up repairs have run: the run its tool still carries goes on.
    ASSERT_EQ(::waitpid(tool, nullptr, WNOHANG), 0) << "the run ended before the window started";
    EXPECT_EQ(text("SELECT status FROM worker_runs WHERE worker_id='long'"), "running");
    expect_second_start_refused(program);

    EXPECT_EQ(wait_for_exit(tool), 0) << file_text(m_home.path() / "long");
    EXPECT_EQ(text("SELECT status||' '||coalesce(error_summary,'-') FROM worker_runs WHERE worker_id='long'"),
              "completed -");
    EXPECT_EQ(program.stop(), 0) << program.err();
}

// Each reading call held the instance lock while it ran: most windowed starts during a loop
// of such calls were refused.
TEST_F(DesktopGuests, WindowsStartBesideALoopOfReadingCalls) {
    const std::filesystem::path stop_file = m_home.path() / "stop";
    const std::filesystem::path tally_file = m_home.path() / "tally";
    // Calls list_workers one after another until told to stop, and at least 20 times; writes
    // how many were made and how many failed.
    std::fflush(nullptr);
    const pid_t loop = ::fork();
    if (loop == 0) {
        int calls = 0;
        int failures = 0;
        // Also ends when the test ended without telling it (its process is gone).
        const pid_t test = ::getppid();
        while ((calls < 20 || !std::filesystem::exists(stop_file)) && ::getppid() == test) {
            const auto answer = m_home.path() / "loop-answer";
            if (wait_for_exit(start_invoke(folders(), "list_workers", "{}", answer)) != 0)
                ++failures;
            ++calls;
        }
        std::ofstream(tally_file) << calls << " " << failures;
        ::_exit(0);
    }
    // A start that fails ends the test early: the loop is told to stop either way.
    struct StopLoop {
        const std::filesystem::path& file;
        ~StopLoop() { std::ofstream(file) << ""; }
    } stop_loop{stop_file};
    for (int start = 0; start < 3; ++start) {
        SCOPED_TRACE("start " + std::to_string(start));
        // The lines of the start before are not this start's.
        std::filesystem::remove(m_home.path() / "out");
        DesktopProgram program(m_home.path(), m_display.display());
        ASSERT_EQ(program.wait_for_any({k_window_ready_line}), k_window_ready_line) << program.out() << program.err();
        // The page's own calls are answered beside the tool's.
        ASSERT_EQ(program.wait_for_any({k_page_booted, k_page_boot_failed}), k_page_booted) << program.out();
        if (start == 0)
            expect_second_start_refused(program);
        EXPECT_EQ(program.stop(), 0) << program.err();
    }
    std::ofstream(stop_file) << "";
    ASSERT_EQ(wait_for_exit(loop), 0);
    std::string calls;
    std::string failures;
    std::ifstream(tally_file) >> calls >> failures;
    EXPECT_GE(std::stoi(calls), 20);
    EXPECT_EQ(failures, "0");
}

}  // namespace
}  // namespace tovik::testing
