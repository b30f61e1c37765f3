#include "store/time_and_ids/ids.h"

#include <pthread.h>

#include <atomic>
#include <cstdint>

#include "platform/random_word.h"
#include "store/time_and_ids/clock.h"

namespace tovik::store {
namespace {

// Several processes insert into one store (the window, tovik-invoke, the agent server),
// and two of them may read the same millisecond. Each process therefore starts its
// counter at a random point of a stretch of 8 * 10^15 values: two processes that make a
// thousand identifiers each share a counter value with a chance of about one in four
// million million, and even then only if they made it in the same millisecond. Every start has sixteen digits, so one
// process's identifiers of one millisecond sort by text in the order they were made,
// and every counter stays below 2^53, which a page reading it as a number keeps exact.
constexpr std::uint64_t k_lowest_start = 1'000'000'000'000'000;
constexpr std::uint64_t k_start_values = 8'000'000'000'000'000;

std::uint64_t random_start() { return k_lowest_start + platform::random_word() % k_start_values; }

// The next counter of this process; 0 until its first identifier draws the start.
std::atomic<std::uint64_t> next_counter{0};

// A child made by fork() without exec would go on from its parent's counter and make the
// parent's next identifiers; it draws a start of its own. The child has one thread then.
void draw_again_in_child() { next_counter.store(random_start()); }

std::uint64_t take_counter() {
    static const bool started = [] {
        next_counter.store(random_start());
        ::pthread_atfork(nullptr, nullptr, draw_again_in_child);
        return true;
    }();
    (void)started;
    return next_counter.fetch_add(1, std::memory_order_seq_cst);
}

}  // namespace

std::string new_id(std::string_view prefix) {
    std::int64_t milliseconds = now_ms();
    std::uint64_t counter = take_counter();
    std::string id(prefix);
    id += '_';
    id += std::to_string(milliseconds);
    id += '_';
    id += std::to_string(counter);
    return id;
}

}  // namespace tovik::store
