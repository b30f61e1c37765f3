#include "data_safety/instance_lock.h"

#include <cstdio>
#include <chrono>
#include <functional>
#include <optional>
#include <thread>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include "platform/test_environment.h"

namespace tovik::data_safety {
namespace {

class InstanceLockTest : public ::testing::Test {
protected:
    // The data directory sits two folders below the temporary one, so the first start
    // has to create its parents.
    InstanceLockTest() { m_environment.set("XDG_DATA_HOME", (m_root.path() / "a/b").string()); }

    std::filesystem::path data_dir() const { return m_root.path() / "a/b/app.tovik.desktop"; }
    std::filesystem::path lock_file() const { return data_dir() / ".instance.lock"; }

    tovik::testing::TemporaryDirectory m_root;
    tovik::testing::ScopedEnvironment m_environment;
};

TEST_F(InstanceLockTest, FirstStartCreatesTheFolderAndAnEmptyLockFile) {
    auto lock = acquire_single_instance_lock();
    ASSERT_TRUE(lock) << lock.error();
    EXPECT_TRUE(lock->holds_lock());
    EXPECT_TRUE(std::filesystem::is_regular_file(lock_file()));
    EXPECT_EQ(std::filesystem::file_size(lock_file()), 0u);
}

TEST_F(InstanceLockTest, SecondInstanceIsRefusedUntilTheFirstLetsGo) {
    auto first = acquire_single_instance_lock();
    ASSERT_TRUE(first) << first.error();

    // Another process.
    std::fflush(nullptr);
    pid_t child = ::fork();
    if (child == 0) {
        auto second = acquire_single_instance_lock();
        ::_exit(!second && second.error() == already_running_text ? 0 : 1);
    }
    int status = 0;
    ::waitpid(child, &status, 0);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);

    // The same process opening the file again is a second holder too.
    auto again = acquire_single_instance_lock();
    ASSERT_FALSE(again);
    EXPECT_EQ(again.error(), "Tovik is already running. Open the existing window.");

    first->release();
    auto after_release = acquire_single_instance_lock();
    EXPECT_TRUE(after_release) << after_release.error();
}

// A start beside an instance that has marked its end is told that the instance is ending,
// so that it waits; beside one that has not, that Tovik is already running; and it takes
// the lock as soon as the ending instance lets go of it, its mark still held or not.
TEST_F(InstanceLockTest, AStartBesideAnEndingInstanceIsToldToWaitForIt) {
    auto first = acquire_single_instance_lock();
    ASSERT_TRUE(first) << first.error();
    auto ending = mark_window_end();
    ASSERT_TRUE(ending) << ending.error();

    auto beside_ending = acquire_single_instance_lock();
    ASSERT_FALSE(beside_ending);
    EXPECT_TRUE(beside_ending.error().is(ErrorKind::closing));
    EXPECT_EQ(beside_ending.error(),
              "Tovik is waiting for its previous window to finish closing. Tovik opens as soon as it has.");

    ending->release();
    auto beside_running = acquire_single_instance_lock();
    ASSERT_FALSE(beside_running);
    EXPECT_EQ(beside_running.error(), already_running_text);

    ending = mark_window_end();
    ASSERT_TRUE(ending) << ending.error();
    first->release();
    auto after_end = acquire_single_instance_lock();
    EXPECT_TRUE(after_end) << after_end.error();
}

// A mark of an instance's end that cannot be opened marks nothing: beside a running
// instance the start is told that Tovik is running, and once that instance has let go of
// its lock the start takes it, whatever the mark is.
TEST_F(InstanceLockTest, ADamagedEndMarkLeavesTheAnswerToTheInstanceLock) {
    const auto mark = [&] { return data_dir() / window_end_mark_file; };
    struct Case {
        const char* name;
        std::function<void()> damage;
    };
    const Case cases[] = {
        {"a folder", [&] { std::filesystem::create_directories(mark()); }},
        {"a loop of links",
         [&] {
             std::filesystem::create_symlink(data_dir() / "loop-b", mark());
             std::filesystem::create_symlink(mark(), data_dir() / "loop-b");
         }},
        {"a link to a folder",
         [&] {
             std::filesystem::create_directories(m_root.path() / "elsewhere");
             std::filesystem::create_symlink(m_root.path() / "elsewhere", mark());
         }},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        std::filesystem::remove_all(m_root.path() / "a");
        std::filesystem::remove_all(m_root.path() / "elsewhere");
        std::filesystem::create_directories(data_dir());
        c.damage();
        auto first = acquire_single_instance_lock();
        ASSERT_TRUE(first) << first.error();
        // The instance cannot mark its end on such a file.
        EXPECT_FALSE(mark_window_end());

        auto beside = acquire_single_instance_lock();
        ASSERT_FALSE(beside);
        EXPECT_FALSE(beside.error().is(ErrorKind::closing));
        EXPECT_EQ(beside.error(), already_running_text);

        first->release();
        auto after_end = acquire_single_instance_lock();
        EXPECT_TRUE(after_end) << after_end.error();
    }
}

TEST_F(InstanceLockTest, LockOfAProcessThatEndedDoesNotBlock) {
    std::fflush(nullptr);
    pid_t child = ::fork();
    if (child == 0) {
        auto held = acquire_single_instance_lock();
        ::_exit(held ? 0 : 1);  // ends without releasing, as a crash would
    }
    int status = 0;
    ::waitpid(child, &status, 0);
    ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
    ASSERT_TRUE(std::filesystem::exists(lock_file()));
    auto lock = acquire_single_instance_lock();
    EXPECT_TRUE(lock) << lock.error();
}

TEST_F(InstanceLockTest, ExistingContentIsNeverTruncated) {
    std::filesystem::create_directories(data_dir());
    tovik::testing::write_file(lock_file(), "left by hand");
    auto lock = acquire_single_instance_lock();
    ASSERT_TRUE(lock) << lock.error();
    EXPECT_EQ(tovik::testing::read_file(lock_file()), "left by hand");
}

TEST_F(InstanceLockTest, FileSystemFailuresAnswerTheirOwnTextNotAlreadyRunning) {
    struct Case {
        const char* name;
        std::function<void()> prepare;
        std::function<std::string()> expected;
    };
    const Case cases[] = {
        {"a folder named .instance.lock",
         [&] { std::filesystem::create_directories(lock_file()); },
         [&] { return "Could not open " + lock_file().string() + ": Is a directory"; }},
        {"a file where the data directory's parent should be",
         [&] { tovik::testing::write_file(m_root.path() / "a", ""); },
         [&] { return "Could not create " + data_dir().string() + ": Not a directory"; }},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        std::filesystem::remove_all(m_root.path() / "a");
        c.prepare();
        auto lock = acquire_single_instance_lock();
        ASSERT_FALSE(lock);
        EXPECT_EQ(lock.error(), c.expected());
    }
}

// A guest of the store (the developer tool) holds the start-up locks only for a start's own
// repairs, in a process of its own; a windowed start waits for them a bounded moment and
// then takes its lock, and a guest beside a window leaves the start's work to it.
TEST_F(InstanceLockTest, AWindowedStartWaitsForAGuestsRepairsAndAGuestBesideAWindowTakesNoLock) {
    struct Case {
        const char* name;
        std::chrono::milliseconds guest_holds;  // how long the guest's repairs take
        std::chrono::milliseconds window_waits;
        const char* window_answer;  // nullptr: the window starts
    } const cases[] = {
        {"repairs that end within the wait", std::chrono::milliseconds(300), std::chrono::seconds(20), nullptr},
        {"repairs that outlast the wait", std::chrono::seconds(3), std::chrono::milliseconds(200),
         guest_repairs_too_long_text},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        int ready[2];
        ASSERT_EQ(::pipe(ready), 0);
        std::fflush(nullptr);
        pid_t guest = ::fork();
        if (guest == 0) {
            auto locks = acquire_guest_start_up_locks();
            bool held = locks && *locks;
            (void)!::write(ready[1], held ? "1" : "0", 1);
            std::this_thread::sleep_for(c.guest_holds);
            ::_exit(held ? 0 : 1);
        }
        char held = 0;
        ASSERT_EQ(::read(ready[0], &held, 1), 1);
        ::close(ready[0]);
        ::close(ready[1]);
        ASSERT_EQ(held, '1');
        auto window = acquire_single_instance_lock(c.window_waits);
        if (c.window_answer) {
            ASSERT_FALSE(window);
            EXPECT_EQ(window.error(), c.window_answer);
        } else {
            EXPECT_TRUE(window) << window.error();
        }
        int status = 0;
        ::waitpid(guest, &status, 0);
        EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
        if (window) {
            // Beside the window a guest takes neither lock, and leaves the start-up lock free
            // for the next.
            for (int guest_call = 0; guest_call < 2; ++guest_call) {
                auto beside = acquire_guest_start_up_locks();
                ASSERT_TRUE(beside) << beside.error();
                EXPECT_FALSE(beside->has_value());
            }
            // A second window is still refused at once.
            auto second = acquire_single_instance_lock(std::chrono::milliseconds(0));
            ASSERT_FALSE(second);
            EXPECT_EQ(second.error(), already_running_text);
        }
    }
}

// A windowed start marks itself before it waits for the start-up lock and keeps the mark
// until its store is ready; a guest that comes meanwhile lets it go first. The guest takes
// neither lock between the window's mark and its instance lock, so the window waits behind
// no guest; the guest then works beside the window, or refuses when the start outlasts its
// wait.
TEST_F(InstanceLockTest, AGuestLetsAWindowedStartUnderWayGoFirstAndWorksBesideIt) {
    struct Case {
        const char* name;
        std::chrono::milliseconds mark_kept;  // how long the window's start keeps its mark
        std::chrono::milliseconds guest_waits;
        const char* guest_answer;  // nullptr: the guest works beside the window, holding no lock
    } const cases[] = {
        {"a start that ends within the guest's wait", std::chrono::milliseconds(600), std::chrono::seconds(20),
         nullptr},
        {"a start that outlasts the guest's wait", std::chrono::seconds(3), std::chrono::milliseconds(300),
         window_preparing_store_text},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        int marked[2];
        int done[2];
        ASSERT_EQ(::pipe(marked), 0);
        ASSERT_EQ(::pipe(done), 0);
        std::fflush(nullptr);
        pid_t window = ::fork();
        if (window == 0) {
            // The window's start: its mark, a moment before the instance lock, and the
            // store's preparation under both.
            auto mark = mark_window_start();
            (void)!::write(marked[1], mark ? "1" : "0", 1);
            std::this_thread::sleep_for(c.mark_kept / 3);
            auto instance = acquire_single_instance_lock();
            std::this_thread::sleep_for(c.mark_kept - c.mark_kept / 3);
            if (mark)
                mark->release();
            char go = 0;
            (void)!::read(done[0], &go, 1);
            ::_exit(instance ? 0 : 1);
        }
        char mark = 0;
        ASSERT_EQ(::read(marked[0], &mark, 1), 1);
        ASSERT_EQ(mark, '1');
        auto guest = acquire_guest_start_up_locks(c.guest_waits);
        if (c.guest_answer) {
            ASSERT_FALSE(guest);
            EXPECT_EQ(guest.error(), c.guest_answer);
        } else {
            ASSERT_TRUE(guest) << guest.error();
            EXPECT_FALSE(guest->has_value()) << "the guest took the locks ahead of the window";
        }
        (void)!::write(done[1], "1", 1);
        int status = 0;
        ::waitpid(window, &status, 0);
        EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
        for (int fd : {marked[0], marked[1], done[0], done[1]})
            ::close(fd);
    }
    // Once no start is under way, a guest takes both locks at once again.
    auto guest = acquire_guest_start_up_locks(std::chrono::milliseconds(0));
    ASSERT_TRUE(guest) << guest.error();
    EXPECT_TRUE(guest->has_value());
}

// A guest whose start-up lock another guest holds (its start's work under way, or that
// guest stopped inside it): with a bound it waits that long and then answers nothing,
// holding neither lock, as beside a window; without one (a command that ends the program)
// it waits for the other guest's end and takes both.
TEST_F(InstanceLockTest, AGuestWaitsForAnotherGuestsStartAtMostItsBound) {
    struct Case {
        const char* name;
        std::optional<std::chrono::milliseconds> bound;
        bool takes_the_locks;
    } const cases[] = {
        {"a bounded wait", std::chrono::milliseconds(300), false},
        {"a wait without a bound", std::nullopt, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        int ready[2];
        ASSERT_EQ(::pipe(ready), 0);
        std::fflush(nullptr);
        const pid_t other = ::fork();
        if (other == 0) {
            auto locks = acquire_guest_start_up_locks();
            (void)!::write(ready[1], locks && *locks ? "1" : "0", 1);
            std::this_thread::sleep_for(std::chrono::seconds(3));
            ::_exit(0);
        }
        char held = 0;
        ASSERT_EQ(::read(ready[0], &held, 1), 1);
        ASSERT_EQ(held, '1');
        auto guest = acquire_guest_start_up_locks(guest_window_start_wait, c.bound);
        ASSERT_TRUE(guest) << guest.error();
        EXPECT_EQ(guest->has_value(), c.takes_the_locks);
        // The bounded guest answered while the other still held its start: it ends later.
        int status = 0;
        EXPECT_EQ(::waitpid(other, &status, c.takes_the_locks ? 0 : WNOHANG), c.takes_the_locks ? other : 0);
        if (!c.takes_the_locks)
            ::waitpid(other, &status, 0);
        for (int fd : ready)
            ::close(fd);
    }
}

TEST_F(InstanceLockTest, UnlocatableDataDirectoryAnswersTheLookupText) {
    m_environment.set("XDG_DATA_HOME", std::nullopt);
    m_environment.set("HOME", std::nullopt);
    auto lock = acquire_single_instance_lock();
    ASSERT_FALSE(lock);
    EXPECT_EQ(lock.error(), "Could not locate the application data directory");
}

}  // namespace
}  // namespace tovik::data_safety
