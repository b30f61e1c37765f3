// In-order commands through the dispatcher and the blocking pool: reads called one after
// another run side by side, a read never starts before a write called earlier has ended,
// and a write never starts before every call made earlier has ended.

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <future>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "ipc/blocking_pool.h"
#include "ipc/call_harness.h"
#include "ipc/command_args.h"
#include "ipc/command_table.h"
#include "platform/headless_application.h"
#include "platform/shell/invoke_call.h"

namespace tovik::ipc {
namespace {

using namespace std::chrono_literals;
using testing::make_call;
using testing::workspace_url;

// What each call did: when it started and ended, on one clock of steps.
struct Span {
    int started = -1;
    int ended = -1;
};

// The calls of one sequence ("r" a read, "w" a write), each noting its span. A read waits
// (a while, not for ever) until every read of its run of reads is under way at once, so a
// run that could not overlap shows in `met`; a write takes a moment, long enough for a
// later call to start inside it were it let.
class Sequence {
public:
    explicit Sequence(std::string kinds)
        : m_kinds(std::move(kinds)), m_spans(m_kinds.size()), m_threads(m_kinds.size()) {
        for (std::size_t i = 0; i < m_kinds.size(); ++i)
            m_met.push_back(m_kinds[i] == 'w');
    }

    // How many reads come together with the read at `index` (its run in the sequence).
    int run_of_reads(std::size_t index) const {
        std::size_t first = index, last = index;
        while (first > 0 && m_kinds[first - 1] == 'r')
            --first;
        while (last + 1 < m_kinds.size() && m_kinds[last + 1] == 'r')
            ++last;
        return static_cast<int>(last - first + 1);
    }

    void run(std::size_t index) {
        std::unique_lock lock(m_mutex);
        m_spans[index].started = m_clock++;
        m_threads[index] = std::this_thread::get_id();
        if (m_kinds[index] == 'r') {
            const int together = run_of_reads(index);
            ++m_reads_running;
            m_changed.notify_all();
            m_met[index] = m_changed.wait_for(lock, 5s, [&] { return m_reads_running >= together; });
            // Stays until the others have seen it too.
            lock.unlock();
            std::this_thread::sleep_for(20ms);
            lock.lock();
            --m_reads_running;
        } else {
            lock.unlock();
            std::this_thread::sleep_for(30ms);
            lock.lock();
        }
        m_spans[index].ended = m_clock++;
    }

    const std::string& kinds() const { return m_kinds; }
    const std::vector<Span>& spans() const { return m_spans; }
    bool met(std::size_t index) const { return m_met[index]; }
    bool started(std::size_t index) {
        std::lock_guard lock(m_mutex);
        return m_spans[index].started >= 0;
    }
    std::thread::id thread_of(std::size_t index) const { return m_threads[index]; }

private:
    std::string m_kinds;
    std::mutex m_mutex;
    std::condition_variable m_changed;
    int m_clock = 0;
    int m_reads_running = 0;
    std::vector<Span> m_spans;
    std::vector<std::thread::id> m_threads;
    std::vector<bool> m_met;
};

CommandTable table_of(Sequence& sequence) {
    CommandTable table;
    auto work = [&sequence](const CommandArgs& args, const CommandContext&) -> Result<nlohmann::json> {
        auto index = TRY(args.required<int64_t>("index"));
        sequence.run(static_cast<std::size_t>(index));
        return nullptr;
    };
    table.add("read_in_order", Execution::synchronous, work, StoreUse::reads);
    table.add("write_in_order", Execution::synchronous, work);
    return table;
}

// Every read overlapped the reads of its run, and no call crossed a write called before or
// after it.
void expect_call_order(Sequence& sequence) {
    const std::vector<Span>& spans = sequence.spans();
    for (std::size_t later = 0; later < spans.size(); ++later) {
        EXPECT_TRUE(sequence.met(later)) << "read " << later << " ran without the reads beside it";
        for (std::size_t earlier = 0; earlier < later; ++earlier) {
            if (sequence.kinds()[earlier] == 'w' || sequence.kinds()[later] == 'w') {
                EXPECT_LT(spans[earlier].ended, spans[later].started)
                    << "call " << later << " started before call " << earlier << " ended";
            }
        }
    }
}

TEST(CallOrder, ReadsOverlapAndNoCallCrossesAWriteCalledBeforeOrAfterIt) {
    for (const char* kinds : {"rrr", "wrrw", "rrwrr", "rwrwr", "wwrrrw", "rrrrw"}) {
        SCOPED_TRACE(kinds);
        Sequence sequence(kinds);
        const CommandTable table = table_of(sequence);
        std::vector<testing::TestCall> calls;
        for (std::size_t i = 0; i < sequence.kinds().size(); ++i) {
            const char* command = sequence.kinds()[i] == 'r' ? "read_in_order" : "write_in_order";
            calls.push_back(make_call("workspace-shell", workspace_url, command,
                                      ("{\"index\":" + std::to_string(i) + "}").c_str()));
            ASSERT_TRUE(table.dispatch_command(calls.back().call));
        }
        for (auto& call : calls) {
            ASSERT_TRUE(call.answer->wait());
            EXPECT_EQ(call.answer->describe(), "ok:null");
        }
        expect_call_order(sequence);
    }
}

// Reads that arrive on threads that wait for their answers (the page test host's
// connections, the tool's one call) keep the same order: a read whose turn it is runs on
// its caller's thread, beside reads on other callers' threads; one called behind a write
// waits for it on the pool; a write called after reads under way on their callers'
// threads waits for them. Each call is made once the one before it has been taken: started,
// or left waiting.
TEST(CallOrder, ReadsAnsweredOnTheirCallersThreadsKeepTheOrderOfCalls) {
    for (const char* kinds : {"rrr", "rrw", "wrrw", "rrwrr", "rwrwr"}) {
        SCOPED_TRACE(kinds);
        // A call's turn ends just after its answer: the case before has let go of its turns
        // once the pool is idle.
        wait_until_blocking_pool_idle();
        Sequence sequence(kinds);
        const CommandTable table = table_of(sequence);
        const std::size_t count = sequence.kinds().size();
        std::vector<testing::TestCall> calls;
        calls.reserve(count);
        std::vector<std::thread> callers;
        std::vector<std::thread::id> caller_of(count);
        for (std::size_t i = 0; i < count; ++i) {
            const bool read = sequence.kinds()[i] == 'r';
            calls.push_back(make_call("workspace-shell", workspace_url, read ? "read_in_order" : "write_in_order",
                                      ("{\"index\":" + std::to_string(i) + "}").c_str()));
            if (!read) {
                ASSERT_TRUE(table.dispatch_command(calls.back().call));
                continue;
            }
            calls.back().call.arrival = platform::shell::CallArrival::waiting_thread;
            auto taken = std::make_shared<std::atomic<bool>>(false);
            callers.emplace_back([&table, &call = calls.back().call, taken] {
                table.dispatch_command(call);
                *taken = true;
            });
            caller_of[i] = callers.back().get_id();
            while (!*taken && !sequence.started(i))
                std::this_thread::sleep_for(1ms);
        }
        for (std::thread& caller : callers)
            caller.join();
        for (auto& call : calls) {
            ASSERT_TRUE(call.answer->wait());
            EXPECT_EQ(call.answer->describe(), "ok:null");
        }
        expect_call_order(sequence);
        // The reads before the first write met nothing before them: each ran where it came.
        for (std::size_t i = 0; i < count && sequence.kinds()[i] == 'r'; ++i)
            EXPECT_EQ(sequence.thread_of(i), caller_of[i]) << "read " << i << " was handed to another thread";
    }
}

// A page saves and reads back: the read, called a moment after a slow write, answers what
// the write left; a write called after a slow read changes nothing under it.
TEST(CallOrder, AReadSeesTheWriteCalledBeforeItAndAWriteWaitsForTheReadBeforeIt) {
    CommandTable table;
    std::mutex mutex;
    std::string value = "old";
    std::promise<void> slow_read_started;
    table.add("save_value", Execution::synchronous,
              [&](const CommandArgs& args, const CommandContext&) -> Result<nlohmann::json> {
                  auto text = TRY(args.required<std::string>("value"));
                  std::this_thread::sleep_for(100ms);
                  std::lock_guard lock(mutex);
                  value = text;
                  return nullptr;
              });
    table.add(
        "read_value", Execution::synchronous,
        [&](const CommandArgs& args, const CommandContext&) -> Result<nlohmann::json> {
            std::string first;
            {
                std::lock_guard lock(mutex);
                first = value;
            }
            if (TRY(args.optional<bool>("slow")).value_or(false)) {
                slow_read_started.set_value();
                std::this_thread::sleep_for(150ms);
            }
            std::lock_guard lock(mutex);
            // A write that came in meanwhile would show here.
            return first == value ? nlohmann::json(first) : nlohmann::json("changed under the read");
        },
        StoreUse::reads);

    auto save = make_call("workspace-shell", workspace_url, "save_value", R"({"value":"new"})");
    auto read = make_call("workspace-shell", workspace_url, "read_value", "{}");
    ASSERT_TRUE(table.dispatch_command(save.call));
    ASSERT_TRUE(table.dispatch_command(read.call));
    ASSERT_TRUE(read.answer->wait());
    EXPECT_EQ(read.answer->describe(), R"(ok:"new")");

    auto slow_read = make_call("workspace-shell", workspace_url, "read_value", R"({"slow":true})");
    auto later_save = make_call("workspace-shell", workspace_url, "save_value", R"({"value":"newer"})");
    ASSERT_TRUE(table.dispatch_command(slow_read.call));
    slow_read_started.get_future().wait();
    ASSERT_TRUE(table.dispatch_command(later_save.call));
    ASSERT_TRUE(slow_read.answer->wait());
    EXPECT_EQ(slow_read.answer->describe(), R"(ok:"new")");
    ASSERT_TRUE(later_save.answer->wait());
    auto last_read = make_call("workspace-shell", workspace_url, "read_value", "{}");
    ASSERT_TRUE(table.dispatch_command(last_read.call));
    ASSERT_TRUE(last_read.answer->wait());
    EXPECT_EQ(last_read.answer->describe(), R"(ok:"newer")");
}

// Calls left waiting when their application ends are dropped without running, and give
// way: the calls of another application after them run as soon as the call under way ends.
TEST(CallOrder, CallsDroppedAtTheirApplicationsEndGiveWayToTheNext) {
    CommandTable table;
    std::atomic<int> ran{0};
    std::promise<void> first_started;
    std::promise<void> let_first_end;
    std::shared_future<void> first_may_end = let_first_end.get_future().share();
    table.add("hold_in_order", Execution::synchronous,
              [&](const CommandArgs&, const CommandContext&) -> Result<nlohmann::json> {
                  first_started.set_value();
                  first_may_end.wait();
                  return nullptr;
              });
    table.add("count_in_order", Execution::synchronous,
              [&](const CommandArgs&, const CommandContext&) -> Result<nlohmann::json> {
                  ++ran;
                  return nullptr;
              });
    table.add("count_read_order", Execution::synchronous,
              [&](const CommandArgs&, const CommandContext&) -> Result<nlohmann::json> {
                  ++ran;
                  return nullptr;
              },
              StoreUse::reads);

    auto ending = tovik::testing::make_headless_application();
    auto in_ending = [&](const char* command) {
        auto call = make_call("workspace-shell", workspace_url, command, "{}");
        call.call.app = ending.application.handle();
        return call;
    };
    auto holding = in_ending("hold_in_order");
    ASSERT_TRUE(table.dispatch_command(holding.call));
    first_started.get_future().wait();
    std::vector<testing::TestCall> dropped;
    for (const char* command : {"count_read_order", "count_in_order", "count_read_order", "count_read_order"}) {
        dropped.push_back(in_ending(command));
        ASSERT_TRUE(table.dispatch_command(dropped.back().call));
    }
    std::thread end([&] { ending.application.end(); });
    std::this_thread::sleep_for(50ms);
    let_first_end.set_value();
    end.join();

    auto next_read = make_call("workspace-shell", workspace_url, "count_read_order", "{}");
    auto next_write = make_call("workspace-shell", workspace_url, "count_in_order", "{}");
    ASSERT_TRUE(table.dispatch_command(next_read.call));
    ASSERT_TRUE(table.dispatch_command(next_write.call));
    ASSERT_TRUE(next_read.answer->wait());
    ASSERT_TRUE(next_write.answer->wait());
    wait_until_blocking_pool_idle();
    EXPECT_EQ(ran, 2) << "only the calls of the application that goes on ran";
}

}  // namespace
}  // namespace tovik::ipc
