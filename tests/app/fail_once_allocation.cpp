#include "app/fail_once_allocation.h"

#include <dlfcn.h>
#include <malloc.h>
#include <sqlite3.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <array>
#include <atomic>
#include <cstdlib>
#include <new>

namespace tovik::testing {

namespace {

std::atomic<std::uint64_t> counted{0};
std::atomic<std::uint64_t> failing_at{0};
std::atomic<bool> failed{false};

// Whether this allocation is the one to fail.
bool fails_now() {
    const std::uint64_t number = counted.fetch_add(1, std::memory_order_relaxed) + 1;
    std::uint64_t target = failing_at.load(std::memory_order_relaxed);
    if (target == 0 || number != target || !failing_at.compare_exchange_strong(target, 0))
        return false;
    failed.store(true);
    return true;
}

void* allocate(std::size_t size, std::size_t alignment) {
    if (fails_now())
        return nullptr;
    if (size == 0)
        size = 1;
    if (alignment <= alignof(std::max_align_t))
        return std::malloc(size);
    // memalign rather than aligned_alloc, which a test program may route to
    // allocation_fails_here itself.
    return memalign(alignment, size);
}

void* allocate_or_throw(std::size_t size, std::size_t alignment) {
    void* block = allocate(size, alignment);
    if (!block)
        throw std::bad_alloc();
    return block;
}

// The counts at the durable writes, kept without allocating.
std::array<std::atomic<std::uint64_t>, 1000> commit_counts;
std::atomic<std::size_t> commits{0};

void note_commit() {
    const std::size_t at = commits.fetch_add(1);
    if (at < commit_counts.size())
        commit_counts[at].store(counted.load(std::memory_order_relaxed));
}

// SQLite's allocator, wrapped: each allocation and growth is counted and may be the one
// that fails, as SQLite's own out-of-memory tests fail it.
sqlite3_mem_methods sqlite_default{};

void* sqlite_malloc(int size) { return fails_now() ? nullptr : sqlite_default.xMalloc(size); }
void* sqlite_realloc(void* block, int size) { return fails_now() ? nullptr : sqlite_default.xRealloc(block, size); }

// OpenSSL's allocator (CRYPTO_set_mem_functions), wrapped the same way.
void* crypto_malloc(std::size_t size, const char*, int) { return fails_now() ? nullptr : std::malloc(size); }
void* crypto_realloc(void* block, std::size_t size, const char*, int) {
    return fails_now() ? nullptr : std::realloc(block, size);
}
void crypto_free(void* block, const char*, int) { std::free(block); }

}  // namespace

void fail_allocation_once(std::uint64_t nth) {
    failing_at.store(0);
    failed.store(false);
    counted.store(0);
    commits.store(0);
    failing_at.store(nth);
}

void stop_failing_allocations() { failing_at.store(0); }

bool count_library_allocations() {
    sqlite3_shutdown();
    if (sqlite3_config(SQLITE_CONFIG_GETMALLOC, &sqlite_default) != SQLITE_OK)
        return false;
    sqlite3_mem_methods wrapped = sqlite_default;
    wrapped.xMalloc = sqlite_malloc;
    wrapped.xRealloc = sqlite_realloc;
    if (sqlite3_config(SQLITE_CONFIG_MALLOC, &wrapped) != SQLITE_OK || sqlite3_initialize() != SQLITE_OK)
        return false;
    // The program opens libcrypto at its first digest; opened here first, before it has
    // allocated anything, it takes the counting allocator, and the program's open finds it.
    void* crypto = ::dlopen("libcrypto.so.3", RTLD_NOW | RTLD_GLOBAL);
    if (!crypto)
        return false;
    using SetFunctions = int (*)(void* (*)(std::size_t, const char*, int),
                                 void* (*)(void*, std::size_t, const char*, int), void (*)(void*, const char*, int));
    auto set_functions = reinterpret_cast<SetFunctions>(::dlsym(crypto, "CRYPTO_set_mem_functions"));
    return set_functions && set_functions(crypto_malloc, crypto_realloc, crypto_free) == 1;
}

std::vector<std::uint64_t> allocations_at_commits() {
    std::vector<std::uint64_t> at;
    const std::size_t kept = std::min(commits.load(), commit_counts.size());
    for (std::size_t i = 0; i < kept; ++i)
        at.push_back(commit_counts[i].load());
    return at;
}

bool allocation_fails_here() { return fails_now(); }

std::uint64_t allocations_counted() { return counted.load(); }

bool allocation_failed() { return failed.load(); }

}  // namespace tovik::testing

// The durable writes of the process, noted as they happen: SQLite and the program reach
// them through these names, which the program's own definitions take over.
extern "C" int fsync(int fd) {
    tovik::testing::note_commit();
    return static_cast<int>(::syscall(SYS_fsync, fd));
}
extern "C" int fdatasync(int fd) {
    tovik::testing::note_commit();
    return static_cast<int>(::syscall(SYS_fdatasync, fd));
}

using tovik::testing::allocate;
using tovik::testing::allocate_or_throw;

void* operator new(std::size_t size) { return allocate_or_throw(size, alignof(std::max_align_t)); }
void* operator new[](std::size_t size) { return allocate_or_throw(size, alignof(std::max_align_t)); }
void* operator new(std::size_t size, std::align_val_t alignment) {
    return allocate_or_throw(size, static_cast<std::size_t>(alignment));
}
void* operator new[](std::size_t size, std::align_val_t alignment) {
    return allocate_or_throw(size, static_cast<std::size_t>(alignment));
}
void* operator new(std::size_t size, const std::nothrow_t&) noexcept {
    return allocate(size, alignof(std::max_align_t));
}
void* operator new[](std::size_t size, const std::nothrow_t&) noexcept {
    return allocate(size, alignof(std::max_align_t));
}
void* operator new(std::size_t size, std::align_val_t alignment, const std::nothrow_t&) noexcept {
    return allocate(size, static_cast<std::size_t>(alignment));
}
void* operator new[](std::size_t size, std::align_val_t alignment, const std::nothrow_t&) noexcept {
    return allocate(size, static_cast<std::size_t>(alignment));
}
void operator delete(void* block) noexcept { std::free(block); }
void operator delete[](void* block) noexcept { std::free(block); }
void operator delete(void* block, std::size_t) noexcept { std::free(block); }
void operator delete[](void* block, std::size_t) noexcept { std::free(block); }
void operator delete(void* block, std::align_val_t) noexcept { std::free(block); }
void operator delete[](void* block, std::align_val_t) noexcept { std::free(block); }
void operator delete(void* block, std::size_t, std::align_val_t) noexcept { std::free(block); }
void operator delete[](void* block, std::size_t, std::align_val_t) noexcept { std::free(block); }
