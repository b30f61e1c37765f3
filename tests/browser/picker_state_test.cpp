// The element picker's record of open pickers: opening, binding a document, readiness
// within its deadline, and the reports that close a picker only when they match it.

#include <limits>
#include <optional>
#include <stdexcept>

#include <gtest/gtest.h>

#include "browser/focused/picker_state.h"

namespace tovik::browser {
namespace {

constexpr const char* k_p1 = "profile_1";
constexpr const char* k_doc = "0a1b2c3d-00000001-ffffffff-12345678";
// Times are plain millisecond numbers passed into each call, so a test can stand exactly on either
// side of a deadline without waiting.
constexpr std::int64_t k_t0 = 1'000'000;

// One counter serves all profiles: profile_1 gets 1, profile_2 gets 2, and the reopened profile_1
// gets 3 and not 2.
TEST(PickerState, GenerationsAreProcessWideAndAReopenReplacesTheOldPicker) {
    ElementPickerState state;
    PickerRequest first = state.open_picker(k_p1, "add", k_t0);
    EXPECT_EQ(first.generation, 1u);
    EXPECT_TRUE(first.request_id.starts_with("picker_")) << first.request_id;
    EXPECT_FALSE(first.ready);
    EXPECT_EQ(state.open_picker("profile_2", "node", k_t0).generation, 2u);

    PickerRequest second = state.open_picker(k_p1, "repair", k_t0);
    EXPECT_EQ(second.generation, 3u);
    EXPECT_EQ(state.active_picker_view(k_p1), second);
    // The first picker's time would be valid here, but its request is no longer the open one.
    EXPECT_EQ(state.mark_picker_ready(k_p1, first.request_id, k_doc, k_t0), std::nullopt);
    // 60000 is well past the 30000 window, so only the replaced request keeps this from expiring.
    EXPECT_EQ(state.take_expired_picker(k_p1, first.request_id, k_t0 + 60000), std::nullopt);
    // Being replaced is not the same as being closed: the old request is not recorded as the
    // latest closed one.
    EXPECT_FALSE(state.is_latest_closed_picker_request(k_p1, first.request_id));
    // The text is compared whole, so the order of the fields is fixed too, and the profile is not
    // part of it.
    EXPECT_EQ(write_picker_request(second),
              R"({"requestId":")" + second.request_id + R"(","mode":"repair","generation":3,"ready":false})");
}

TEST(PickerState, ReadinessNeedsTheRequestAWellFormedDocumentAndTheDeadline) {
    ElementPickerState state;
    PickerRequest picker = state.open_picker(k_p1, "add", k_t0);
    const std::string id = picker.request_id;
    // Each row is wrong in one respect only. A document id must have 1 to 128 bytes, and the
    // deadline itself is already too late.
    struct Case {
        const char* name;
        std::string request;
        std::string document;
        std::int64_t now;
    } refused[] = {
        {"another request", "picker_0_0", k_doc, k_t0},
        {"empty document", id, "", k_t0},
        {"document of 129 bytes", id, std::string(129, 'a'), k_t0},
        {"at the deadline", id, k_doc, k_t0 + 30000},
    };
    for (const Case& c : refused) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(state.mark_picker_ready(k_p1, c.request, c.document, c.now), std::nullopt);
    }
    // Both limits from the inside: 128 bytes and one millisecond before the deadline. It also
    // shows that the four refusals left the picker open.
    auto ready = state.mark_picker_ready(k_p1, id, std::string(128, 'a'), k_t0 + 29999);
    ASSERT_TRUE(ready);
    EXPECT_TRUE(ready->ready);
    // Ready stays ready for the same document after the deadline; another document is refused.
    EXPECT_TRUE(state.mark_picker_ready(k_p1, id, std::string(128, 'a'), k_t0 + 90000));
    // The time is early enough, but the picker is already bound to the other document.
    EXPECT_EQ(state.mark_picker_ready(k_p1, id, k_doc, k_t0 + 1), std::nullopt);
}

TEST(PickerState, ANewDocumentUnreadiesAReadyPickerWithAFreshDeadline) {
    ElementPickerState state;
    const std::string id = state.open_picker(k_p1, "add", k_t0).request_id;
    // Binding a picker that never became ready keeps its first deadline.
    ASSERT_TRUE(state.bind_picker_document(k_p1, "doc-a", k_t0 + 20000));
    // Binding at 20000 did not move the deadline to 50000: it is still 30000 after opening, and
    // that moment is refused.
    EXPECT_EQ(state.mark_picker_ready(k_p1, id, "doc-a", k_t0 + 30000), std::nullopt);
    // 29000 is within the first deadline, so the refusal just before did not close the picker.
    ASSERT_TRUE(state.mark_picker_ready(k_p1, id, "doc-a", k_t0 + 29000));

    // The picker was ready, so another document takes that away and starts a new window: 50000
    // plus 30000 gives 80000.
    auto rebound = state.bind_picker_document(k_p1, "doc-b", k_t0 + 50000);
    ASSERT_TRUE(rebound);
    EXPECT_FALSE(rebound->ready);
    // The last millisecond of the new window, far beyond the first deadline.
    EXPECT_TRUE(state.mark_picker_ready(k_p1, id, "doc-b", k_t0 + 79999));
    EXPECT_EQ(state.bind_picker_document(k_p1, "doc-b", k_t0 + 90000)->ready, true);  // same document: unchanged
}

TEST(PickerState, PickersCloseOnlyOnMatchingReports) {
    ElementPickerState state;
    std::string id = state.open_picker(k_p1, "add", k_t0).request_id;
    EXPECT_EQ(state.take_selected_picker(k_p1, id, k_doc), std::nullopt);  // not ready
    EXPECT_EQ(state.take_cancelled_picker(k_p1, id, std::string(k_doc)), std::nullopt);  // no document bound
    // One millisecond short of the deadline the picker stays open.
    EXPECT_EQ(state.take_expired_picker(k_p1, id, k_t0 + 29999), std::nullopt);
    ASSERT_TRUE(state.mark_picker_ready(k_p1, id, k_doc, k_t0));
    // Once ready, a picker does not expire, not even at the largest time there is.
    EXPECT_EQ(state.take_expired_picker(k_p1, id, std::numeric_limits<std::int64_t>::max()), std::nullopt);
    EXPECT_EQ(state.take_selected_picker(k_p1, id, "other-doc"), std::nullopt);
    EXPECT_TRUE(state.ensure_no_active_page_picker(k_p1).error().starts_with("Finish or cancel choosing"));
    // Taking a picker hands it over and removes it, so the profile is free at once and the request
    // becomes its latest closed one.
    ASSERT_TRUE(state.take_selected_picker(k_p1, id, k_doc));
    EXPECT_TRUE(state.ensure_no_active_page_picker(k_p1));
    EXPECT_TRUE(state.is_latest_closed_picker_request(k_p1, id));
    EXPECT_FALSE(state.is_latest_closed_picker_request(k_p1, "picker_0_0"));

    // Opened 10 below the largest time, so adding 30000 would overflow. The deadline stops at the
    // maximum instead: one below it is too early, and the maximum itself expires the picker.
    id = state.open_picker(k_p1, "add", std::numeric_limits<std::int64_t>::max() - 10).request_id;
    EXPECT_EQ(state.take_expired_picker(k_p1, id, std::numeric_limits<std::int64_t>::max() - 1), std::nullopt);
    ASSERT_TRUE(state.take_expired_picker(k_p1, id, std::numeric_limits<std::int64_t>::max()));

    id = state.open_picker(k_p1, "add", k_t0).request_id;
    // A cancellation without a document needs only the right request, even when no document is
    // bound. The one above that named a document was refused in the same situation.
    ASSERT_TRUE(state.take_cancelled_picker(k_p1, id, std::nullopt));
}

// A run starting or changing keeps the profile's pickers from opening until the last of
// its blocks ends, and refuses to begin beside an open picker when it would move the run.
TEST(PickerState, ABlockKeepsPickersClosedUntilTheLastOneEnds) {
    const std::string run_sentence =
        "Stop the active run before choosing a page target. Failed steps can be repaired after the run needs "
        "attention.";
    // Asks the shared state whether picking may begin. The lock is held only inside this call and
    // is free again before the next block is made.
    const auto opening = [] { return MUST(lock_element_picker_state()).state().ensure_no_run_changing("p_blocked"); };
    {
        auto first = MUST(block_picker_opening("p_blocked", OpenPicker::refused));
        // Held in an optional so that it can be destroyed before the scope ends.
        std::optional<PickerOpeningBlock> second = MUST(block_picker_opening("p_blocked", OpenPicker::allowed));
        EXPECT_EQ(opening().error(), run_sentence);
        EXPECT_TRUE(MUST(lock_element_picker_state()).state().ensure_no_run_changing("p_other"));
        // Moving hands the block on to the new object. Destroying the emptied source on the next
        // line must not end it.
        PickerOpeningBlock moved = std::move(*second);
        second.reset();
        EXPECT_EQ(opening().error(), run_sentence);
    }
    // All blocks ended with the scope above, so picking is possible again.
    EXPECT_TRUE(opening());

    // This goes into the state shared by the process and not a local one, so it outlasts the test
    // unless it is closed.
    const PickerRequest open = MUST(lock_element_picker_state()).state().open_picker("p_blocked", "add", k_t0);
    EXPECT_EQ(block_picker_opening("p_blocked", OpenPicker::refused).error(),
              "Finish or cancel choosing the page target before starting or continuing this run.");
    EXPECT_TRUE(opening()) << "a refused block is not kept";
    // Accepted beside the open picker because the caller allows it. The block is a temporary and
    // ends with this statement.
    EXPECT_TRUE(block_picker_opening("p_blocked", OpenPicker::allowed));
    // Closes the picker opened above so that it does not stay behind in the shared state.
    MUST(lock_element_picker_state()).state().take_cancelled_picker("p_blocked", open.request_id, std::nullopt);
}

// The one test of this program that takes the process's lock: it leaves it broken.
TEST(PickerState, TheProcessLockBreaksWhenAHolderIsUnwound) {
    {
        auto lock = lock_element_picker_state();
        ASSERT_TRUE(lock) << lock.error();
        lock->state().open_picker("profile_locked", "add", k_t0);
    }
    {
        // The first holder left its scope normally, so the lock can be taken again and the picker
        // it opened is still there.
        auto again = lock_element_picker_state();
        ASSERT_TRUE(again);
        EXPECT_TRUE(again->state().active_picker_view("profile_locked"));
    }
    try {
        auto holder = lock_element_picker_state();
        // The throw destroys the holder during unwinding. That is what breaks the lock, as the
        // state may have been left half changed.
        throw std::runtime_error("a holder failed half way");
    } catch (const std::runtime_error&) {
    }
    EXPECT_EQ(lock_element_picker_state().error(), "The element picker is unavailable. Reopen Tovik and try again.");
}

}  // namespace
}  // namespace tovik::browser
