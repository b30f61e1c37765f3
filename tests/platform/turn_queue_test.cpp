// The queue of turns across processes: turns follow in the order they were asked for, so a
// caller that asks again at once after its turn comes after those already waiting, and a
// holder killed in its turn hands it on at once.

#include "platform/turn_queue.h"

#include <fcntl.h>
#include <signal.h>
#include <sys/file.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <fstream>
#include <iterator>
#include <mutex>
#include <optional>
#include <vector>
#include <string>
#include <thread>

#include <gtest/gtest.h>

#include "platform/held_draw.h"
#include "platform/queued_turn_probe.h"
#include "platform/test_environment.h"

namespace tovik::platform {
namespace {

using namespace std::chrono_literals;

// A byte through a pipe, so that one process waits for another to reach a point.
struct TurnSignal {
    TurnSignal() { EXPECT_EQ(::pipe(fds), 0); }
    ~TurnSignal() {
        ::close(fds[0]);
        ::close(fds[1]);
    }
    void give(char byte = 'x') { (void)!::write(fds[1], &byte, 1); }
    char take() {
        char byte = 0;
        return ::read(fds[0], &byte, 1) == 1 ? byte : 0;
    }
    int fds[2] = {-1, -1};
};

// One process holds a turn while a second and then a third ask; the first then ends its turn
// and asks again at once. The turns come as asked: second, third, then the first's second.
TEST(TurnQueue, TurnsFollowInTheOrderAskedEvenForACallerThatAsksAgainAtOnce) {
    testing::TemporaryDirectory home;
    const auto folder = home.path() / "turns";
    TurnSignal order;  // each turn's holder writes its letter once its turn has come
    TurnSignal first_holds;
    TurnSignal let_go;
    const pid_t first = ::fork();
    if (first == 0) {
        auto turn = QueuedTurn::wait_for_turn(folder, 60s);
        first_holds.give();
        let_go.take();
        turn->end();
        auto again = QueuedTurn::wait_for_turn(folder, 60s);
        order.give('1');
        ::_exit(again && again->came_in_order() ? 0 : 1);
    }
    ASSERT_EQ(first_holds.take(), 'x');
    auto waiter = [&](char letter) {
        const pid_t child = ::fork();
        if (child == 0) {
            auto turn = QueuedTurn::wait_for_turn(folder, 60s);
            order.give(letter);
            std::this_thread::sleep_for(50ms);
            ::_exit(turn && turn->came_in_order() ? 0 : 1);
        }
        return child;
    };
    const pid_t second = waiter('2');
    // The second has drawn its number once the count is at 2; the third draws after it.
    while (testing::last_turn_drawn(folder) < 2)
        std::this_thread::sleep_for(1ms);
    const pid_t third = waiter('3');
    while (testing::last_turn_drawn(folder) < 3)
        std::this_thread::sleep_for(1ms);
    let_go.give();
    std::string turns;
    for (int i = 0; i < 3; ++i)
        turns += order.take();
    EXPECT_EQ(turns, "231");
    for (pid_t child : {first, second, third}) {
        int status = 0;
        ::waitpid(child, &status, 0);
        EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
    }
}

// A holder killed in its turn hands it on at once: the next caller comes in order without
// waiting out its patience (a minute), and nothing of the killed turn stays held.
TEST(TurnQueue, AHolderKilledInItsTurnHandsItOnAtOnce) {
    testing::TemporaryDirectory home;
    const auto folder = home.path() / "turns";
    TurnSignal holds;
    const pid_t holder = ::fork();
    if (holder == 0) {
        auto turn = QueuedTurn::wait_for_turn(folder, 60s);
        holds.give();
        ::pause();
        ::_exit(0);
    }
    ASSERT_EQ(holds.take(), 'x');
    EXPECT_TRUE(testing::queued_turn_held(folder, 1));
    ::kill(holder, SIGKILL);
    ::waitpid(holder, nullptr, 0);
    auto turn = QueuedTurn::wait_for_turn(folder, 60s);
    ASSERT_TRUE(turn);
    EXPECT_TRUE(turn->came_in_order());
    EXPECT_TRUE(testing::queued_turn_held(folder, 2));
    turn->end();
    EXPECT_FALSE(testing::any_queued_turn_held(folder));
}

// A holder killed after the caller behind it stopped waiting for it (and went on) leaves
// nothing that a later caller would wait for; and the queue's files, used again turn after
// turn, keep the order for every number, also for a waiter of another process far into
// the count.
TEST(TurnQueue, TurnsStayInOrderPastAKilledHolderAndFarIntoTheCount) {
    testing::TemporaryDirectory home;
    const auto folder = home.path() / "turns";
    TurnSignal holds;
    const pid_t killed = ::fork();
    if (killed == 0) {
        auto turn = QueuedTurn::wait_for_turn(folder, 0ms);
        holds.give();
        ::pause();
        ::_exit(0);
    }
    ASSERT_EQ(holds.take(), 'x');
    {
        auto impatient = QueuedTurn::wait_for_turn(folder, 10ms);
        ASSERT_TRUE(impatient);
        EXPECT_FALSE(impatient->came_in_order());
    }
    ::kill(killed, SIGKILL);
    ::waitpid(killed, nullptr, 0);
    EXPECT_FALSE(testing::any_queued_turn_held(folder));
    for (int turn_number = 3; turn_number < 200; ++turn_number) {
        auto turn = QueuedTurn::wait_for_turn(folder, 60s);
        ASSERT_TRUE(turn);
        EXPECT_TRUE(turn->came_in_order()) << turn_number;
        if (turn_number != 130)
            continue;
        // A caller of another process waits behind this turn, on a file used before.
        TurnSignal order;
        const pid_t waiter = ::fork();
        if (waiter == 0) {
            auto next = QueuedTurn::wait_for_turn(folder, 60s);
            order.give(next && next->came_in_order() ? 'w' : '!');
            ::_exit(0);
        }
        std::this_thread::sleep_for(50ms);
        order.give('h');
        turn->end();
        std::string turns;
        turns += order.take();
        turns += order.take();
        EXPECT_EQ(turns, "hw");
        ::waitpid(waiter, nullptr, 0);
    }
    EXPECT_FALSE(testing::any_queued_turn_held(folder));
}

// The queue's files replaced by links, to a path that does not exist and to a file of
// someone else's: the queue follows neither, so nothing is made at the missing path and the
// other file is neither locked nor written; the caller goes on unordered.
TEST(TurnQueue, FilesReplacedByLinksAreNotFollowed) {
    for (const char* replaced : {"turns", "next"}) {
        SCOPED_TRACE(replaced);
        testing::TemporaryDirectory home;
        const auto folder = home.path() / "turns-folder";
        ASSERT_TRUE(QueuedTurn::wait_for_turn(folder, 1s));
        const auto missing = home.path() / "missing";
        std::filesystem::remove(folder / replaced);
        std::filesystem::create_symlink(missing, folder / replaced);
        EXPECT_FALSE(QueuedTurn::wait_for_turn(folder, 1s).has_value());
        EXPECT_FALSE(std::filesystem::exists(missing));

        const auto other = home.path() / "other";
        { std::ofstream(other) << "kept"; }
        std::filesystem::remove(folder / replaced);
        std::filesystem::create_symlink(other, folder / replaced);
        EXPECT_FALSE(QueuedTurn::wait_for_turn(folder, 1s).has_value());
        std::ifstream kept(other);
        EXPECT_EQ(std::string(std::istreambuf_iterator<char>(kept), {}), "kept");
    }
}

// A draw that waits for another process's hold of one folder's `next` keeps no draw of the
// same process in another folder waiting: the second folder's turn comes while the first
// draw still waits, and the first comes in order once the holder lets go.
TEST(TurnQueue, ADrawWaitingInOneFolderKeepsNoDrawInAnotherWaiting) {
    testing::TemporaryDirectory home;
    testing::HeldDraw holder(home.path() / "held", testing::HeldDraw::Holder::keeps_it);
    ASSERT_TRUE(holder.holds());
    std::atomic<bool> held_draw_ended = false;
    std::optional<QueuedTurn> held_turn;
    std::thread waiting([&] {
        held_turn = QueuedTurn::wait_for_turn(home.path() / "held", 60s);
        held_draw_ended = true;
    });
    // The waiting draw has the folder before the other one asks.
    while (!std::filesystem::exists(home.path() / "held" / "turns"))
        std::this_thread::sleep_for(1ms);
    std::this_thread::sleep_for(20ms);
    const std::optional<QueuedTurn> other = QueuedTurn::wait_for_turn(home.path() / "free", 10min);
    EXPECT_FALSE(held_draw_ended.load());
    ASSERT_TRUE(other.has_value());
    EXPECT_TRUE(other->came_in_order());
    holder.let_go();
    waiting.join();
    ASSERT_TRUE(held_turn.has_value());
    EXPECT_TRUE(held_turn->came_in_order());
}

// Once a draw ran out of patience for a `next` that another process holds, the later draws in
// that folder, of the same process or of another that starts afterwards (calls that queue
// behind one another), do not wait out their own patience for it (a call's writes would each
// wait it again, and each call in turn): they go on unordered at once while it is still held,
// and the first draw after the holder let go comes in order again.
TEST(TurnQueue, AfterADrawRanOutOfPatienceTheNextDrawsDoNotWaitForTheSameHolder) {
    for (const bool in_another_process : {false, true}) {
        SCOPED_TRACE(in_another_process ? "the first draw in another process" : "the first draw in this process");
        testing::TemporaryDirectory home;
        const auto folder = home.path() / "held";
        testing::HeldDraw holder(folder, testing::HeldDraw::Holder::stopped);
        ASSERT_TRUE(holder.holds());
        if (in_another_process) {
            const pid_t first = ::fork();
            if (first == 0)
                ::_exit(QueuedTurn::wait_for_turn(folder, 200ms).has_value() ? 1 : 0);
            int status = -1;
            ASSERT_EQ(::waitpid(first, &status, 0), first);
            ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
        } else {
            EXPECT_FALSE(QueuedTurn::wait_for_turn(folder, 200ms).has_value());
        }
        // A patience the test never waits out. Should a draw wait for the holder all the same,
        // the holder lets go after a while and that draw comes with a turn.
        std::mutex watch_mutex;
        std::condition_variable watch_ended;
        bool drawn = false;
        std::thread watch([&] {
            std::unique_lock lock(watch_mutex);
            if (!watch_ended.wait_for(lock, 30s, [&] { return drawn; }))
                holder.let_go();
        });
        for (int write = 0; write < 8; ++write)
            EXPECT_FALSE(QueuedTurn::wait_for_turn(folder, 10min).has_value()) << "write " << write;
        {
            std::lock_guard lock(watch_mutex);
            drawn = true;
        }
        watch_ended.notify_one();
        watch.join();
        holder.let_go();
        const std::optional<QueuedTurn> again = QueuedTurn::wait_for_turn(folder, 10min);
        ASSERT_TRUE(again.has_value());
        EXPECT_TRUE(again->came_in_order());
    }
}

// Many waiters at once, each asking again as soon as its turn ends and holding each turn for
// 0.2 ms, as writers that commit back to back do: however many wait (fewer, as many and
// more than 64, a number the count passes again and again), every turn comes in order and
// none waits anywhere near its patience. A wait of half the patience would mean waiters
// waiting for one another in a circle, which only their patience breaks; a loaded machine
// with two cores lets a waiter of 64 wait about a second for the others' turns in order.
TEST(TurnQueue, ManyWaitersAtOnceEachComeInOrderWithoutLongWaits) {
    constexpr std::chrono::milliseconds patience = 5s;
    for (const int waiters : {63, 64, 80, 130}) {
        SCOPED_TRACE(std::to_string(waiters) + " waiters");
        testing::TemporaryDirectory home;
        const auto folder = home.path() / "turns";
        std::atomic<bool> stop = false;
        std::mutex figures_mutex;
        std::chrono::steady_clock::duration longest{};
        long out_of_order = 0;
        long turns = 0;
        std::vector<std::thread> threads;
        for (int i = 0; i < waiters; ++i)
            threads.emplace_back([&] {
                std::chrono::steady_clock::duration own_longest{};
                long own_out_of_order = 0;
                long own_turns = 0;
                while (!stop.load()) {
                    const auto asked = std::chrono::steady_clock::now();
                    auto turn = QueuedTurn::wait_for_turn(folder, patience);
                    own_longest = std::max(own_longest, std::chrono::steady_clock::now() - asked);
                    if (!turn || !turn->came_in_order())
                        ++own_out_of_order;
                    std::this_thread::sleep_for(200us);
                    turn.reset();
                    ++own_turns;
                }
                std::lock_guard lock(figures_mutex);
                longest = std::max(longest, own_longest);
                out_of_order += own_out_of_order;
                turns += own_turns;
            });
        std::this_thread::sleep_for(2s);
        stop.store(true);
        for (std::thread& thread : threads)
            thread.join();
        EXPECT_EQ(out_of_order, 0);
        EXPECT_LT(longest, patience / 2);
    }
}

// A process keeps the opens of `turns` whose turns have ended for its later turns. When the
// folder's `turns` is removed, replaced by another file or moved away meanwhile, or the
// folder is removed with its files, a process that opens the queue then locks the new file,
// and this process's next turn still waits for that process's turn before it: it looks at
// the file the name now gives, in the folder the path now gives.
TEST(TurnQueue, ATurnsFileChangedUnderAKeptOpenStillOrdersTurnsWithAProcessThatOpensTheNewOne) {
    struct Case {
        const char* name;
        void (*change)(const std::filesystem::path& turns);
        // The number this process's next turn draws: a new folder counts from nothing.
        std::uint64_t own_number;
    };
    const Case cases[] = {
        {"removed", [](const std::filesystem::path& turns) { std::filesystem::remove(turns); }, 3},
        {"replaced by another file",
         [](const std::filesystem::path& turns) {
             const auto other = turns.parent_path() / "other";
             { std::ofstream(other) << ""; }
             std::filesystem::rename(other, turns);
         },
         3},
        {"moved away",
         [](const std::filesystem::path& turns) { std::filesystem::rename(turns, turns.parent_path() / "moved"); },
         3},
        {"removed with its folder",
         [](const std::filesystem::path& turns) { std::filesystem::remove_all(turns.parent_path()); }, 2},
    };
    for (const Case& each : cases) {
        SCOPED_TRACE(each.name);
        testing::TemporaryDirectory home;
        const auto folder = home.path() / "turns-folder";
        // Turn 1, whose open this process keeps.
        ASSERT_TRUE(QueuedTurn::wait_for_turn(folder, 60s).has_value());
        each.change(folder / "turns");
        TurnSignal order;
        TurnSignal holds;
        TurnSignal let_go;
        const pid_t other = ::fork();
        if (other == 0) {
            auto turn = QueuedTurn::wait_for_turn(folder, 60s);  // turn 2
            holds.give();
            let_go.take();
            order.give('o');
            ::_exit(turn ? 0 : 1);
        }
        ASSERT_EQ(holds.take(), 'x');
        std::thread own([&] {
            auto turn = QueuedTurn::wait_for_turn(folder, 60s);  // turn 3
            order.give(turn && turn->came_in_order() ? 't' : '!');
        });
        while (testing::last_turn_drawn(folder) < each.own_number)
            std::this_thread::sleep_for(1ms);
        let_go.give();
        std::string turns;
        turns += order.take();
        turns += order.take();
        own.join();
        EXPECT_EQ(turns, "ot");
        int status = 0;
        ::waitpid(other, &status, 0);
        EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
    }
}

}  // namespace
}  // namespace tovik::platform
