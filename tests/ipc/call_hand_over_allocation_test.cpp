// The hand-over of in-order calls when an allocation fails on the way: every allocation
// made from the end of a write until the calls waiting behind it have run fails once in
// turn. Each waiting call answers (its own answer, or the memory sentence when it could
// not be handed to a thread), none waits for ever and nothing deadlocks, and the calls
// made next are answered.

#include <malloc.h>

#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <future>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "app/fail_once_allocation.h"
#include "ipc/blocking_pool.h"
#include "ipc/call_harness.h"
#include "ipc/command_args.h"
#include "ipc/command_table.h"

// asio takes the memory of each hand-over to a pool thread from aligned_alloc, never from
// operator new: routed to the shim too, those allocations fail in their turn.
extern "C" void* aligned_alloc(std::size_t alignment, std::size_t size) noexcept {
    if (tovik::testing::allocation_fails_here())
        return nullptr;
    return memalign(alignment, size);
}

namespace tovik::ipc {
namespace {

using namespace std::chrono_literals;
using testing::make_call;
using testing::workspace_url;

constexpr const char* k_memory_answer =
    "error:There was not enough memory to finish this request. Close other programs and try again.";

// Waits for `idle` (a wait for an idle pool, started before the failure was set, so that
// the test's own thread allocates nothing meanwhile), or ends the program when it does not
// come within a while: a deadlock would leave nothing else to end it.
void wait_for_idle_or_end(std::future<void>& idle, std::uint64_t nth) {
    if (idle.wait_for(30s) != std::future_status::ready) {
        std::fprintf(stderr, "The pool never became idle with allocation %llu failed: a deadlock.\n",
                     static_cast<unsigned long long>(nth));
        std::_Exit(1);
    }
}

TEST(CallHandOverUnderFailingAllocation, EveryWaitingCallAnswersAndTheNextCallsAreAnswered) {
    CommandTable table;
    std::promise<void>* started = nullptr;
    std::shared_future<void> may_end;
    table.add("hold_in_order", Execution::synchronous,
              [&](const CommandArgs&, const CommandContext&) -> Result<nlohmann::json> {
                  started->set_value();
                  may_end.wait();
                  return nullptr;
              });
    table.add("count_in_order", Execution::synchronous,
              [](const CommandArgs&, const CommandContext&) -> Result<nlohmann::json> { return "wrote"; });
    table.add(
        "count_read_order", Execution::synchronous,
        [](const CommandArgs&, const CommandContext&) -> Result<nlohmann::json> { return "read"; },
        StoreUse::reads);

    std::uint64_t failed = 0;
    for (std::uint64_t nth = 1;; ++nth) {
        SCOPED_TRACE("allocation " + std::to_string(nth));
        std::promise<void> holding_started;
        std::promise<void> let_end;
        started = &holding_started;
        may_end = let_end.get_future().share();
        auto holding = make_call("workspace-shell", workspace_url, "hold_in_order", "{}");
        ASSERT_TRUE(table.dispatch_command(holding.call));
        holding_started.get_future().wait();
        // Reads and writes, each waiting its turn behind the write under way: more reads in a
        // row than a thread keeps spare blocks for asio's hand-overs, so that some hand-over
        // allocates, and may fail, inside asio's post.
        std::vector<testing::TestCall> waiting;
        for (const char* command : {"count_read_order", "count_read_order", "count_read_order", "count_read_order",
                                    "count_read_order", "count_read_order", "count_in_order", "count_read_order",
                                    "count_read_order", "count_in_order"}) {
            waiting.push_back(make_call("workspace-shell", workspace_url, command, "{}"));
            ASSERT_TRUE(table.dispatch_command(waiting.back().call));
        }
        auto idle = std::async(std::launch::async, [] { wait_until_blocking_pool_idle(); });
        tovik::testing::fail_allocation_once(nth);
        let_end.set_value();
        wait_for_idle_or_end(idle, nth);
        const bool failure_met = tovik::testing::allocation_failed();
        tovik::testing::fail_allocation_once(0);
        ASSERT_TRUE(holding.answer->wait());
        for (auto& call : waiting) {
            ASSERT_TRUE(call.answer->wait()) << "a waiting call was never answered";
            const std::string answer = call.answer->describe();
            EXPECT_TRUE(answer == R"(ok:"read")" || answer == R"(ok:"wrote")" || answer == k_memory_answer)
                << answer;
        }
        for (const char* command : {"count_read_order", "count_in_order"}) {
            auto next = make_call("workspace-shell", workspace_url, command, "{}");
            ASSERT_TRUE(table.dispatch_command(next.call));
            ASSERT_TRUE(next.answer->wait());
            EXPECT_TRUE(next.answer->describe().starts_with("ok:")) << next.answer->describe();
        }
        if (!failure_met)
            break;
        ++failed;
    }
    EXPECT_GT(failed, 4u) << "the hand-overs made fewer allocations than the calls waiting";
}

}  // namespace
}  // namespace tovik::ipc
