// The kept answers by text and the pane's load state, each with every allocation of a
// change failed once in turn while another thread keeps asking for the same lock: a failure
// leaves the lock free (the other thread goes on) and what was kept readable.

#include <atomic>
#include <chrono>
#include <cstdint>
#include <memory>
#include <new>
#include <string>
#include <thread>

#include <gtest/gtest.h>

#include "app/fail_once_allocation.h"
#include "browser/pane/page_load_state.h"
#include "support/kept_by_text.h"

namespace tovik {
namespace {

using namespace std::chrono_literals;

// Runs `ask` on another thread again and again while `change` runs with its nth allocation
// failed, for n from one until a change fails none; after each, the other thread must have
// asked again, so that the change let go of the lock it failed under.
template <class Change, class Ask>
void sweep_beside_a_waiter(Change change, Ask ask) {
    std::atomic<std::uint64_t> asked{0};
    std::atomic<bool> stop{false};
    std::thread waiter([&] {
        while (!stop.load()) {
            try {
                ask();
            } catch (const std::bad_alloc&) {
            }
            asked.fetch_add(1);
        }
    });
    std::uint64_t failures = 0;
    for (std::uint64_t nth = 1;; ++nth) {
        testing::fail_allocation_once(nth);
        try {
            change(nth);
        } catch (const std::bad_alloc&) {
        }
        const bool failed = testing::allocation_failed();
        testing::stop_failing_allocations();
        const std::uint64_t before = asked.load();
        const auto limit = std::chrono::steady_clock::now() + 30s;
        while (asked.load() <= before + 1 && std::chrono::steady_clock::now() < limit)
            std::this_thread::yield();
        ASSERT_GT(asked.load(), before + 1) << "the lock stayed held after allocation " << nth << " failed";
        if (!failed)
            break;
        ++failures;
    }
    stop.store(true);
    waiter.join();
    EXPECT_GT(failures, 0u);
}

TEST(KeptLookupsUnderFailingAllocation, AKeptAnswerLetsGoOfItsTableWhereverItsMemoryRanOut) {
    support::KeptByText<std::string> kept(2);
    kept.keep("first", std::make_shared<const std::string>("one"));
    sweep_beside_a_waiter(
        [&](std::uint64_t nth) {
            auto value = std::make_shared<const std::string>(std::string(64, 'v'));
            kept.keep(std::string(200, 'k') + std::to_string(nth), value);
        },
        [&] { (void)kept.find("first"); });
    // What was kept still reads: a text's answer is the answer kept for it, or none.
    const auto found = kept.find("first");
    EXPECT_TRUE(!found || *found == "one");
    kept.keep("last", std::make_shared<const std::string>("two"));
    ASSERT_TRUE(kept.find("last"));
    EXPECT_EQ(*kept.find("last"), "two");
}

TEST(KeptLookupsUnderFailingAllocation, ThePaneNotesAMoveOrADocumentWhereverItsMemoryRanOut) {
    const std::string profile = "profile_memory";
    browser::forget_page_loads(profile);
    sweep_beside_a_waiter(
        [&](std::uint64_t nth) {
            const std::string address = "http://shop.example.com/" + std::string(100, 'p') + std::to_string(nth);
            browser::note_page_load_committed(profile, address);
            browser::note_navigation_asked(profile, address + "/next");
        },
        [&] { (void)browser::page_load_or_asked_move_under_way(profile); });
    browser::note_page_load_committed(profile, "http://shop.example.com/list");
    EXPECT_FALSE(browser::page_load_or_asked_move_under_way(profile));
    browser::note_navigation_asked(profile, "http://shop.example.com/ordered");
    EXPECT_TRUE(browser::page_load_or_asked_move_under_way(profile));
    browser::forget_page_loads(profile);
}

}  // namespace
}  // namespace tovik
