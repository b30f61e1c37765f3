// The marks by which processes sharing a folder tell whether one another lives, asked of
// real processes: forked children that hold a mark, end, or ask about their parent.

#include <sys/wait.h>
#include <unistd.h>

#include <csignal>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "platform/killed_at_rename.h"
#include "platform/process_marks.h"
#include "platform/test_environment.h"

namespace tovik::platform {
namespace {

namespace fs = std::filesystem;

// Runs `body` in a forked child, which ends with exit() and its code (its exit handlers
// run, as a normal end's do); answers that code.
template <class Body>
int in_child(Body body) {
    const pid_t child = ::fork();
    if (child == 0)
        std::exit(body());
    int status = 0;
    ::waitpid(child, &status, 0);
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

// A child that takes its mark, writes its id to `id_file` and waits until `release_file`
// exists, so that the test can ask about it while it lives.
pid_t start_marked_child(const fs::path& folder, const fs::path& id_file, const fs::path& release_file) {
    const pid_t child = ::fork();
    if (child == 0) {
        if (!hold_this_process_mark(folder))
            ::_exit(1);
        std::ofstream(id_file) << this_process_mark_id();
        while (!fs::exists(release_file))
            ::usleep(1000);
        ::_exit(0);
    }
    return child;
}

std::string read_text(const fs::path& path) {
    std::ifstream in(path);
    return std::string(std::istreambuf_iterator<char>(in), {});
}

TEST(ProcessMarks, AMarkTellsWhetherItsProcessLives) {
    testing::TemporaryDirectory home;
    const fs::path folder = home.path() / "marks";
    const fs::path id_file = home.path() / "id";
    const pid_t child = start_marked_child(folder, id_file, home.path() / "release");
    while (read_text(id_file).empty())
        ::usleep(1000);
    const std::string id = read_text(id_file);
    EXPECT_NE(id, this_process_mark_id());
    EXPECT_EQ(marked_process_state(folder, id), MarkedProcess::alive);
    EXPECT_TRUE(fs::exists(folder / id));

    // Killed or ended, the process no longer holds its lock: it is gone and its file goes.
    std::ofstream(home.path() / "release") << "";
    ::waitpid(child, nullptr, 0);
    EXPECT_EQ(marked_process_state(folder, id), MarkedProcess::gone);
    EXPECT_FALSE(fs::exists(folder / id));
    EXPECT_EQ(marked_process_state(folder, id), MarkedProcess::gone);
}

TEST(ProcessMarks, NamesThatAreNoMarkIdAreGoneAndTouchNothing) {
    testing::TemporaryDirectory home;
    const fs::path folder = home.path() / "marks";
    fs::create_directories(folder);
    std::ofstream(home.path() / "12-34") << "kept";
    std::ofstream(folder / "notes") << "kept";
    const char* names[] = {"", "-", "12-", "-34", "12", "1-2-3", "../12-34", "12-34/..", "notes", "12-3a"};
    for (const char* name : names) {
        SCOPED_TRACE(name);
        EXPECT_EQ(marked_process_state(folder, name), MarkedProcess::gone);
    }
    EXPECT_TRUE(fs::exists(home.path() / "12-34"));
    EXPECT_TRUE(fs::exists(folder / "notes"));
}

TEST(ProcessMarks, ThisProcessLivesAndAForkedChildEndingFreesOnlyItsOwnMark) {
    testing::TemporaryDirectory home;
    const fs::path folder = home.path() / "marks";
    ASSERT_TRUE(hold_this_process_mark(folder));
    ASSERT_TRUE(hold_this_process_mark(folder));
    const std::string id = this_process_mark_id();
    EXPECT_EQ(marked_process_state(folder, id), MarkedProcess::alive);

    // The child inherits the descriptor of this process's mark; taking its own mark and
    // ending normally must leave this process's lock and file in place.
    const fs::path child_id = home.path() / "child-id";
    EXPECT_EQ(in_child([&] {
                  if (!hold_this_process_mark(folder) || this_process_mark_id() == id)
                      return 1;
                  std::ofstream(child_id) << this_process_mark_id();
                  return 0;
              }),
              0);
    EXPECT_FALSE(fs::exists(folder / read_text(child_id)));
    EXPECT_TRUE(fs::exists(folder / id));
    // Another process finds this one alive through its lock.
    EXPECT_EQ(in_child([&] { return marked_process_state(folder, id) == MarkedProcess::alive ? 0 : 1; }), 0);
}

TEST(ProcessMarks, TheMarksOfEndedProcessesAreRemovedAndThoseOfLivingOnesKept) {
    testing::TemporaryDirectory home;
    const fs::path folder = home.path() / "marks";
    ASSERT_TRUE(hold_this_process_mark(folder));
    const fs::path ended_id = home.path() / "ended-id";
    // A child killed before its end, leaving its file behind.
    const pid_t ended = start_marked_child(folder, ended_id, home.path() / "never");
    while (read_text(ended_id).empty())
        ::usleep(1000);
    ::kill(ended, SIGKILL);
    ::waitpid(ended, nullptr, 0);
    ASSERT_TRUE(fs::exists(folder / read_text(ended_id)));

    remove_gone_marks(folder);
    EXPECT_FALSE(fs::exists(folder / read_text(ended_id)));
    EXPECT_TRUE(fs::exists(folder / this_process_mark_id()));
}

// A process killed after making its mark's file and before renaming it into place leaves a
// ".<id>.new" that no lock holds; the sweep of gone marks removes it, and keeps one whose
// process still runs (made, and not yet locked).
TEST(ProcessMarks, AMarkLeftHalfMadeByAKilledProcessIsRemovedWithTheGoneOnes) {
    testing::TemporaryDirectory home;
    const fs::path folder = home.path() / "marks";
    ASSERT_TRUE(testing::killed_at_first_rename([&] { (void)hold_this_process_mark(folder); }));
    std::vector<std::string> left;
    for (const auto& entry : fs::directory_iterator(folder))
        left.push_back(entry.path().filename().string());
    ASSERT_EQ(left.size(), 1u);
    EXPECT_TRUE(left[0].starts_with(".") && left[0].ends_with(".new")) << left[0];
    const std::string living = "." + std::to_string(::getpid()) + "-1.new";
    std::ofstream(folder / living) << "";
    std::ofstream(folder / ".notes.new") << "kept";

    remove_gone_marks(folder);
    EXPECT_FALSE(fs::exists(folder / left[0]));
    EXPECT_TRUE(fs::exists(folder / living));
    EXPECT_TRUE(fs::exists(folder / ".notes.new"));
}

}  // namespace
}  // namespace tovik::platform
