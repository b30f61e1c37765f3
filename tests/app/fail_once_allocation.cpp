#include "app/fail_once_allocation.h"

#include <malloc.h>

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

}  // namespace

void fail_allocation_once(std::uint64_t nth) {
    failing_at.store(0);
    failed.store(false);
    counted.store(0);
    failing_at.store(nth);
}

bool allocation_fails_here() { return fails_now(); }

std::uint64_t allocations_counted() { return counted.load(); }

bool allocation_failed() { return failed.load(); }

}  // namespace tovik::testing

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
