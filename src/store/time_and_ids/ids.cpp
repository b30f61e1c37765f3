#include "store/time_and_ids/ids.h"

#include <atomic>
#include <cstdint>

#include "store/time_and_ids/clock.h"

namespace tovik::store {
namespace {
std::atomic<std::uint64_t> next_counter{1};
}

std::string new_id(std::string_view prefix) {
    std::int64_t milliseconds = now_ms();
    std::uint64_t counter = next_counter.fetch_add(1, std::memory_order_seq_cst);
    std::string id(prefix);
    id += '_';
    id += std::to_string(milliseconds);
    id += '_';
    id += std::to_string(counter);
    return id;
}

}  // namespace tovik::store
