#include "marketing/tables/record_ids.h"

#include <atomic>
#include <cstdint>

#include "store/time_and_ids/clock.h"

namespace tovik::marketing::tables {

namespace {

std::atomic<std::uint64_t> k_marketing_counter{1};

}  // namespace

std::string new_marketing_record_id(std::string_view prefix) {
    std::int64_t now = store::now_ms();
    std::uint64_t counter = k_marketing_counter.fetch_add(1, std::memory_order_relaxed);
    std::string id(prefix);
    id += '_';
    id += std::to_string(now);
    id += '_';
    id += std::to_string(counter);
    return id;
}

}  // namespace tovik::marketing::tables
