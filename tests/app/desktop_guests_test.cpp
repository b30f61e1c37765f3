// The real program on an X server of its own beside tovik-invoke processes, which are
// guests of the store: however long or frequent their calls, a windowed start beside them
// succeeds quickly and leaves their work alone, and a second windowed start is still refused.

#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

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

// One call of a loop: the command and its arguments.
struct LoopCall {
    std::string command;
    std::string arguments;
};

// Loops of tool calls, each in a process of its own, making its calls in turn one after
// another until told to stop, and at least `minimum` calls. Stopping them (also when a test
// ends early) answers how many calls were made and the answer of each that failed.
class CallLoops {
public:
    CallLoops(const InvokeFolders& folders, const std::filesystem::path& folder,
              const std::vector<std::vector<LoopCall>>& loops, int minimum)
        : m_folder(folder) {
        std::fflush(nullptr);
        for (std::size_t loop = 0; loop < loops.size(); ++loop) {
            const pid_t child = ::fork();
            if (child == 0)
                run_loop(folders, loops[loop], minimum, folder / ("loop-" + std::to_string(loop)));
            m_loops.push_back(child);
        }
    }
    CallLoops(const CallLoops&) = delete;
    CallLoops& operator=(const CallLoops&) = delete;
    ~CallLoops() { stop(); }

    struct Tally {
        int calls = 0;
        std::string failures;  // the answers of the calls that failed, one after another
    };

    Tally stop() {
        std::ofstream(m_folder / "stop") << "";
        Tally tally;
        for (std::size_t loop = 0; loop < m_loops.size(); ++loop) {
            if (wait_for_exit(m_loops[loop]) != 0)
                tally.failures += "loop " + std::to_string(loop) + " did not end well\n";
            const auto base = m_folder / ("loop-" + std::to_string(loop));
            std::ifstream calls(base.string() + "-calls");
            int made = 0;
            calls >> made;
            tally.calls += made;
            tally.failures += file_text(base.string() + "-failures");
        }
        m_loops.clear();
        return tally;
    }

private:
    [[noreturn]] void run_loop(const InvokeFolders& folders, const std::vector<LoopCall>& calls, int minimum,
                               const std::filesystem::path& base) {
        int made = 0;
        std::ofstream failures(base.string() + "-failures");
        // Also ends when the test ended without telling it (its process is gone).
        const pid_t test = ::getppid();
        while ((made < minimum || !std::filesystem::exists(m_folder / "stop")) && ::getppid() == test) {
            const LoopCall& call = calls[static_cast<std::size_t>(made) % calls.size()];
            const auto answer = base.string() + "-answer";
            if (wait_for_exit(start_invoke(folders, call.command, call.arguments, answer)) != 0)
                failures << call.command << ": " << file_text(answer) << std::flush;
            ++made;
        }
        std::ofstream(base.string() + "-calls") << made;
        ::_exit(0);
    }

    std::filesystem::path m_folder;
    std::vector<pid_t> m_loops;
};

// A tool carrying a run holds the instance lock only for its start's repairs, so a window
// starts beside it and leaves the run it carries alone.
TEST_F(DesktopGuests, AWindowStartsBesideAToolCarryingALongRunAndLeavesTheRunRunning) {
    // Its tool carries the run far longer than a windowed start takes.
    ASSERT_TRUE(MUST(store::open_database()).execute_batch(long_worker_sql("long", 299)));
    const pid_t tool = start_run_carrier(folders(), "long", m_home.path() / "long", RunReached::running_after_a_step);
    ASSERT_EQ(run_state(folders(), "long"), "running 1");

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

// Beside the window, a tool carrying a live run meets its store given a second name (a hard
// link in another folder) a second into the run: the store refuses every write from then
// on, and the tool, which cannot carry its run to its end, says so as its last line and
// exits 1. Once the link has gone, the run it left is ended (the window's watch repairs the
// runs of carriers that ended), and the window ends as ever.
TEST_F(DesktopGuests, AToolBesideTheWindowWhoseStoreGainsASecondNameUnderItsRunExitsOneSayingWhy) {
    ASSERT_TRUE(MUST(store::open_database()).execute_batch(long_worker_sql("long", 600)));
    DesktopProgram program(m_home.path(), m_display.display());
    ASSERT_EQ(program.wait_for_any({k_window_ready_line}), k_window_ready_line) << program.out() << program.err();
    const pid_t tool = start_run_carrier(folders(), "long", m_home.path() / "long", RunReached::running_after_a_step);
    ASSERT_EQ(run_state(folders(), "long"), "running 1");
    std::this_thread::sleep_for(std::chrono::seconds(1));
    const auto store_file = m_home.path() / "data" / "app.tovik.desktop" / "tovik.sqlite";
    const auto link = m_home.path() / "elsewhere" / "tovik.sqlite";
    std::filesystem::create_directories(link.parent_path());
    store::close_idle_connections();
    std::filesystem::create_hard_link(store_file, link);
    EXPECT_EQ(wait_for_exit(tool), 1) << file_text(m_home.path() / "long");
    std::string output = file_text(m_home.path() / "long");
    while (!output.empty() && output.back() == '\n')
        output.pop_back();
    const std::string refusal = "The store file " + store_file.string() + " has more than one name (a link)";
    EXPECT_TRUE(output.substr(output.rfind('\n') + 1).starts_with(refusal)) << output;
    std::filesystem::remove(link);
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
    while (text("SELECT status FROM worker_runs WHERE worker_id='long'") == "running" &&
           std::chrono::steady_clock::now() < deadline)
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
    EXPECT_NE(text("SELECT status FROM worker_runs WHERE worker_id='long'"), "running");
    EXPECT_EQ(program.stop(), 0) << program.err();
}

// A reading call holds no instance lock while it runs: every windowed start during a loop
// of such calls succeeds.
TEST_F(DesktopGuests, WindowsStartBesideALoopOfReadingCalls) {
    CallLoops loops(folders(), m_home.path(), {{{"list_workers", "{}"}}}, 20);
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
    const CallLoops::Tally tally = loops.stop();
    EXPECT_GE(tally.calls, 20);
    EXPECT_EQ(tally.failures, "");
}

// Each call with no window takes the start-up lock in turn for its repairs, and a window
// that marks its start goes before every call that comes after: beside four loops of
// writing calls, each start waits at most for the repairs under way when it came. A start
// that queued behind the calls' repairs would take a busy timeout or more; one that waits
// only for the repairs under way takes about what the same start takes without the loops,
// which is what each start is held to (twice that and a second, which a loaded machine
// keeps, where two seconds alone did not).
TEST_F(DesktopGuests, TwentyWindowedStartsBesideFourLoopsOfWritingCallsEachOpenAboutAsFastAsAlone) {
    std::vector<std::vector<LoopCall>> writing;
    for (int loop = 0; loop < 4; ++loop) {
        const std::string worker = "writer-" + std::to_string(loop);
        ASSERT_TRUE(MUST(store::open_database())
                        .execute_batch(local_worker_sql(worker, {{"create_items", R"({"items":[{"title":"One"}]})"}})));
        writing.push_back({{"set_worker_status", R"({"id":")" + worker + R"(","status":"paused"})"},
                           {"set_worker_status", R"({"id":")" + worker + R"(","status":"active"})"}});
    }
    store::close_idle_connections();
    // The same start on this machine as it is now, without the loops.
    const auto timed_start = [&]() {
        std::filesystem::remove(m_home.path() / "out");
        const auto began = std::chrono::steady_clock::now();
        DesktopProgram program(m_home.path(), m_display.display());
        EXPECT_EQ(program.wait_for_any({k_window_ready_line}), k_window_ready_line) << program.out() << program.err();
        const double taken = std::chrono::duration<double>(std::chrono::steady_clock::now() - began).count();
        EXPECT_EQ(program.stop(), 0) << program.err();
        return taken;
    };
    double alone = 0;
    for (int start = 0; start < 3; ++start)
        alone = std::max(alone, timed_start());
    const double bound = 2 * alone + 1.0;
    CallLoops loops(folders(), m_home.path(), writing, 20);
    std::vector<double> seconds;
    for (int start = 0; start < 20; ++start) {
        SCOPED_TRACE("start " + std::to_string(start));
        std::filesystem::remove(m_home.path() / "out");
        // Each start comes while the loops are in full swing again, their calls taking the
        // start-up lock one after another.
        std::this_thread::sleep_for(std::chrono::milliseconds(300));
        const auto began = std::chrono::steady_clock::now();
        DesktopProgram program(m_home.path(), m_display.display());
        ASSERT_EQ(program.wait_for_any({k_window_ready_line}), k_window_ready_line) << program.out() << program.err();
        seconds.push_back(std::chrono::duration<double>(std::chrono::steady_clock::now() - began).count());
        EXPECT_LE(seconds.back(), bound) << "alone the start took at most " << alone << " s\n" << program.err();
        if (start == 0) {
            ASSERT_EQ(program.wait_for_any({k_page_booted, k_page_boot_failed}), k_page_booted) << program.out();
            expect_second_start_refused(program);
        }
        EXPECT_EQ(program.stop(), 0) << program.err();
    }
    std::vector<double> sorted = seconds;
    std::sort(sorted.begin(), sorted.end());
    std::printf("windowed starts beside four writing loops: longest %.2f s, median %.2f s, shortest %.2f s"
                " (alone at most %.2f s)\n",
                sorted.back(), sorted[sorted.size() / 2], sorted.front(), alone);
    const CallLoops::Tally tally = loops.stop();
    std::printf("writing calls made meanwhile: %d\n", tally.calls);
    EXPECT_GE(tally.calls, 80);
    EXPECT_EQ(tally.failures, "");
}

}  // namespace
}  // namespace tovik::testing
