// The real program's own start and scheduler on an X server of their own: work that comes
// due a few seconds after the start is done by the background ticks alone, with no command
// asking for a tick, and a start on the store that an earlier start left current writes
// nothing to it.

#include <chrono>
#include <cstdlib>
#include <fstream>
#include <thread>

#include <gtest/gtest.h>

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

// SQLite's file change counter: bytes 24 to 27 of the file's header, which every write
// transaction that changes the file moves on.
std::string change_counter(const std::filesystem::path& store) {
    std::ifstream file(store, std::ios::binary);
    std::string header(28, '\0');
    file.read(header.data(), static_cast<std::streamsize>(header.size()));
    return header.substr(24, 4);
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

TEST(DesktopStart, AStartOnTheStoreAnEarlierStartLeftCurrentWritesNothing) {
    XvfbServer display;
    ASSERT_FALSE(display.display().empty()) << "Xvfb did not start";
    struct Case {
        const char* name;
        bool made_by_invoke;
    } cases[] = {
        {"a store the program made", false},
        {"a store tovik-invoke made", true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        TemporaryDirectory home;
        if (c.made_by_invoke) {
            const std::string invoke = "XDG_DATA_HOME='" + (home.path() / "data").string() + "' XDG_STATE_HOME='" +
                                       (home.path() / "state").string() + "' '" + TOVIK_INVOKE_PROGRAM +
                                       "' list_workers '{}' > /dev/null";
            ASSERT_EQ(std::system(invoke.c_str()), 0);
        }
        start_and_stop(home.path(), display.display(), false);
        const auto store = home.path() / "data" / "app.tovik.desktop" / "tovik.sqlite";
        const std::string after_first = change_counter(store);
        ASSERT_EQ(after_first.size(), 4u);

        start_and_stop(home.path(), display.display(), true);
        EXPECT_EQ(change_counter(store), after_first);
    }
}

}  // namespace
}  // namespace tovik::testing
