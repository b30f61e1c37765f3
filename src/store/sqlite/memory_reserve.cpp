#include "store/sqlite/memory_reserve.h"

#include <sqlite3.h>

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <mutex>

namespace tovik::store {

namespace {

// Each block begins with its size, as SQLite's own allocator keeps it, in a header that
// keeps the block's data aligned for any type. A block of the reserve keeps its span there
// too (its header included, a multiple of the header's size), with its lowest bit set while
// the block is in use.
constexpr std::size_t k_header = 16;
constexpr std::size_t k_reserve_bytes = 4 * 1024 * 1024;
// A free block is split only when what is left could hold a block of some use.
constexpr std::size_t k_smallest_split = 4 * k_header;

// The reserve: one run of blocks from its start to its end, first-fit, a freed block joined
// with the free blocks after it at the next look. The end of a run and a close free much of
// what they take as they go (strings, statements), and each block they free is used again.
struct Reserve {
    std::mutex mutex;
    bool laid_out = false;  // guarded by mutex: the whole reserve one free block
    alignas(k_header) unsigned char bytes[k_reserve_bytes];
};
Reserve reserve;
// The MemoryReserveInUse objects of this thread: only the closing thread's allocations may
// draw on the reserve, never those of work that goes on beside it. A plain value, so that
// no thread registers anything for it.
thread_local int reserve_users_here = 0;

bool in_reserve(const void* data) {
    const auto* at = static_cast<const unsigned char*>(data);
    return at >= reserve.bytes && at < reserve.bytes + k_reserve_bytes;
}

std::size_t& size_of(unsigned char* block) { return *reinterpret_cast<std::size_t*>(block); }
std::size_t& span_word(unsigned char* block) { return *reinterpret_cast<std::size_t*>(block + sizeof(std::size_t)); }
constexpr std::size_t k_in_use = 1;

void* from_reserve(std::size_t size) {
    if (reserve_users_here == 0 || size > k_reserve_bytes)
        return nullptr;
    const std::size_t needed = (size + k_header + k_header - 1) / k_header * k_header;
    std::lock_guard lock(reserve.mutex);
    if (!reserve.laid_out) {
        span_word(reserve.bytes) = k_reserve_bytes;
        reserve.laid_out = true;
    }
    for (std::size_t at = 0; at < k_reserve_bytes;) {
        unsigned char* block = reserve.bytes + at;
        std::size_t span = span_word(block) & ~k_in_use;
        if ((span_word(block) & k_in_use) == 0) {
            while (at + span < k_reserve_bytes && (span_word(block + span) & k_in_use) == 0)
                span += span_word(block + span);
            span_word(block) = span;
            if (span >= needed) {
                if (span - needed >= k_smallest_split) {
                    span_word(block + needed) = span - needed;
                    span = needed;
                }
                span_word(block) = span | k_in_use;
                size_of(block) = size;
                return block + k_header;
            }
        }
        at += span;
    }
    return nullptr;
}

void back_to_reserve(unsigned char* block) {
    std::lock_guard lock(reserve.mutex);
    span_word(block) &= ~k_in_use;
}

void* allocate(int bytes) {
    const std::size_t size = static_cast<std::size_t>(std::max(bytes, 0));
    if (auto* block = static_cast<unsigned char*>(std::malloc(size + k_header))) {
        size_of(block) = size;
        return block + k_header;
    }
    return from_reserve(size);
}

void release(void* data) {
    if (data == nullptr)
        return;
    unsigned char* block = static_cast<unsigned char*>(data) - k_header;
    if (in_reserve(data))
        back_to_reserve(block);
    else
        std::free(block);
}

int size(void* data) {
    return data == nullptr ? 0 : static_cast<int>(size_of(static_cast<unsigned char*>(data) - k_header));
}

void* reallocate(void* data, int bytes) {
    const std::size_t wanted = static_cast<std::size_t>(std::max(bytes, 0));
    if (!in_reserve(data)) {
        unsigned char* block = static_cast<unsigned char*>(data) - k_header;
        if (auto* moved = static_cast<unsigned char*>(std::realloc(block, wanted + k_header))) {
            size_of(moved) = wanted;
            return moved + k_header;
        }
    }
    // A block of the reserve, or one the C library could not grow: a new block, the data
    // copied into it, and the old block freed (SQLite keeps the old one when this fails).
    void* moved = allocate(bytes);
    if (moved == nullptr)
        return nullptr;
    std::memcpy(moved, data, std::min<std::size_t>(wanted, static_cast<std::size_t>(size(data))));
    release(data);
    return moved;
}

int round_up(int bytes) { return (bytes + 7) & ~7; }
int start(void*) { return SQLITE_OK; }
void stop(void*) {}

}  // namespace

void install_sqlite_allocator() noexcept {
    static const bool installed = [] {
        static const sqlite3_mem_methods methods{allocate, release, reallocate, size, round_up, start, stop, nullptr};
        return sqlite3_config(SQLITE_CONFIG_MALLOC, &methods) == SQLITE_OK;
    }();
    (void)installed;
}

MemoryReserveInUse::MemoryReserveInUse() noexcept { ++reserve_users_here; }

MemoryReserveInUse::~MemoryReserveInUse() { --reserve_users_here; }

void* reserve_block_here(std::size_t size) noexcept { return from_reserve(size); }

bool give_back_reserve_block(void* data) noexcept {
    if (data == nullptr || !in_reserve(data))
        return false;
    back_to_reserve(static_cast<unsigned char*>(data) - k_header);
    return true;
}

}  // namespace tovik::store
