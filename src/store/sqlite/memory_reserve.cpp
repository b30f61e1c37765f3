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
// keeps the block's data aligned for any type.
constexpr std::size_t k_header = 16;
constexpr std::size_t k_reserve_bytes = 1024 * 1024;

// The reserve: its blocks are handed out from the bottom up, and a block freed at the top
// gives its room back; once no block of it is in use, the whole of it is free again. The
// last close frees what it took before it takes more, so this is all it needs.
struct Reserve {
    std::mutex mutex;
    std::size_t top = 0;    // guarded by mutex
    std::size_t blocks = 0;  // guarded by mutex: blocks in use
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

void* from_reserve(std::size_t size) {
    if (reserve_users_here == 0)
        return nullptr;
    const std::size_t needed = (size + k_header + k_header - 1) / k_header * k_header;
    std::lock_guard lock(reserve.mutex);
    if (needed > k_reserve_bytes - reserve.top)
        return nullptr;
    unsigned char* block = reserve.bytes + reserve.top;
    reserve.top += needed;
    ++reserve.blocks;
    size_of(block) = size;
    return block + k_header;
}

void back_to_reserve(unsigned char* block) {
    std::lock_guard lock(reserve.mutex);
    const std::size_t used = (size_of(block) + k_header + k_header - 1) / k_header * k_header;
    if (block + used == reserve.bytes + reserve.top)
        reserve.top -= used;
    if (--reserve.blocks == 0)
        reserve.top = 0;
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

}  // namespace tovik::store
