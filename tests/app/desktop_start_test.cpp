// The real program's own start and scheduler on an X server of their own: work that comes
// due a few seconds after the start is done by the background ticks alone, with no command
// asking for a tick, and a start on the store that an earlier start left current writes
// nothing to it.

#include <chrono>
#include <cstdlib>
#include <cstdint>
#include <fstream>
#include <thread>
#include <vector>

#include <gtest/gtest.h>
#include <sqlite3.h>

#include "app/desktop_program.h"
#include "app/due_work_store.h"
#include "app/setup.h"
#include "app/xvfb_server.h"
#include "platform/test_environment.h"
#include "store/time_and_ids/clock.h"

namespace tovik::testing {
namespace {

const std::string k_setup_line = "[startup] webview window label=workspace-shell\n";
const std::string k_boot_complete = "[Brindlecove] tovik boot complete\n";
const std::string k_boot_failed = "[Brindlecove] tovik boot failed: ";

TEST(DesktopScheduler, TheProgramPlansADueCampaignSlotAndMakesADueHandoffReadyByItself) {
    XvfbServer display;
    ASSERT_FALSE(display.display().empty()) << "Xvfb did not start";
    TemporaryDirectory home;
    // This process reads and prepares the store the program uses.
    ScopedEnvironment environment;
    environment.set("XDG_DATA_HOME", (home.path() / "data").string());
    ASSERT_TRUE(app::initialize_database());
    const std::int64_t due_at = store::now_ms() + 2'000;
    auto added = add_due_campaign_slot_and_handoff(due_at);
    ASSERT_TRUE(added) << added.error();
    auto before = read_due_work_done(due_at);
    ASSERT_TRUE(before) << before.error();
    EXPECT_EQ(before->occurrences, 0);
    EXPECT_EQ(before->handoff_status, "scheduled");

    DesktopProgram program(home.path(), display.display());
    ASSERT_EQ(program.wait_for_any({k_setup_line}), k_setup_line) << program.out() << program.err();

    // The first tick comes 4 s after the setup step; the bound only keeps a program whose
    // passes are missing from holding the test for long.
    DueWorkDone done;
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
    while (std::chrono::steady_clock::now() < deadline) {
        auto read = read_due_work_done(due_at);
        ASSERT_TRUE(read) << read.error();
        done = *read;
        if (done.occurrences == 1 && done.handoff_status == "ready")
            break;
        std::this_thread::sleep_for(std::chrono::milliseconds(200));
    }
    EXPECT_EQ(done.occurrences, 1) << program.err();
    EXPECT_EQ(done.handoff_status, "ready") << program.err();
    EXPECT_EQ(program.stop(), 0) << program.err();
}

// SQLite's data version as a connection of the test sees it: it moves when any other
// connection commits to the store, and not for a checkpoint, which moves committed pages
// from the write-ahead log into the file without changing what they hold.
std::int64_t data_version(sqlite3* connection) {
    sqlite3_stmt* statement = nullptr;
    std::int64_t version = -1;
    if (sqlite3_prepare_v2(connection, "PRAGMA data_version", -1, &statement, nullptr) == SQLITE_OK &&
        sqlite3_step(statement) == SQLITE_ROW)
        version = sqlite3_column_int64(statement, 0);
    sqlite3_finalize(statement);
    return version;
}

// One start until its page has booted; with `through_first_tick` it also lets the
// scheduler's first tick (4 s after the setup step) pass before the program is stopped.
void start_and_stop(const std::filesystem::path& home, const std::string& display, bool through_first_tick) {
    DesktopProgram program(home, display);
    ASSERT_EQ(program.wait_for_any({k_setup_line}), k_setup_line) << program.out() << program.err();
    const auto setup_done = std::chrono::steady_clock::now();
    ASSERT_EQ(program.wait_for_any({k_boot_complete, k_boot_failed}), k_boot_complete) << program.out()
                                                                                        << program.err();
    if (through_first_tick)
        std::this_thread::sleep_until(setup_done + std::chrono::seconds(6));
    EXPECT_EQ(program.stop(), 0) << program.err();
}

// One call of tovik-invoke that reads the store.
void invoke_once(const std::filesystem::path& home) {
    const std::string invoke = "XDG_DATA_HOME='" + (home / "data").string() + "' XDG_STATE_HOME='" +
                               (home / "state").string() + "' '" + TOVIK_INVOKE_PROGRAM +
                               "' list_workers '{}' > /dev/null";
    ASSERT_EQ(std::system(invoke.c_str()), 0);
}

// The window and the tool of one build stamp the store alike, so a start of either on a
// store the other left current writes nothing either.
TEST(DesktopStart, AStartOnTheStoreAnEarlierStartLeftCurrentWritesNothing) {
    XvfbServer display;
    ASSERT_FALSE(display.display().empty()) << "Xvfb did not start";
    enum class Start { program, program_through_first_tick, invoke };
    struct Case {
        const char* name;
        std::vector<Start> starts;  // the first makes the store; none after it may write
    } cases[] = {
        {"the program twice", {Start::program, Start::program_through_first_tick}},
        {"tovik-invoke, then the program", {Start::invoke, Start::program, Start::program_through_first_tick}},
        {"the program and tovik-invoke by turns", {Start::program, Start::invoke, Start::program, Start::invoke}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        TemporaryDirectory home;
        const auto store = home.path() / "data" / "app.tovik.desktop" / "tovik.sqlite";
        // Kept open from the first start on, so that it sees every commit of a later one.
        sqlite3* watching = nullptr;
        std::int64_t made = -1;
        for (std::size_t i = 0; i < c.starts.size(); ++i) {
            SCOPED_TRACE("start " + std::to_string(i + 1));
            if (c.starts[i] == Start::invoke)
                invoke_once(home.path());
            else
                start_and_stop(home.path(), display.display(), c.starts[i] == Start::program_through_first_tick);
            if (i == 0) {
                ASSERT_EQ(sqlite3_open_v2(store.c_str(), &watching, SQLITE_OPEN_READONLY, nullptr), SQLITE_OK);
                made = data_version(watching);
                ASSERT_GE(made, 0);
            } else {
                EXPECT_EQ(data_version(watching), made) << "the start committed to the store";
            }
        }
        sqlite3_close(watching);
    }
}

}  // namespace
}  // namespace tovik::testing
