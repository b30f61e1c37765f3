// The programs' own `operator new` and `operator delete`: as the C++ library's, except that
// an allocation the C library refuses on a thread where a MemoryReserveInUse lives is served
// from the memory kept for the process's last work (memory_reserve.h), so that the end of a
// run that memory running out for good stopped (a short write, made through the run
// engine's own code) is still made before the process ends. Linked into the programs alone
// (the window, tovik-invoke, the agent server, the page test host), never into the library:
// test programs that count or fail allocations bring operator new of their own.

#include <cstdlib>
#include <new>

#include "store/sqlite/memory_reserve.h"

namespace {

void* allocate_or_null(std::size_t size) noexcept {
    if (void* data = std::malloc(size == 0 ? 1 : size))
        return data;
    return tovik::store::reserve_block_here(size);
}

void release(void* data) noexcept {
    if (!tovik::store::give_back_reserve_block(data))
        std::free(data);
}

}  // namespace

void* operator new(std::size_t size) {
    for (;;) {
        if (void* data = allocate_or_null(size))
            return data;
        const std::new_handler handler = std::get_new_handler();
        if (handler == nullptr)
            throw std::bad_alloc();
        handler();
    }
}

void* operator new[](std::size_t size) { return ::operator new(size); }

void* operator new(std::size_t size, const std::nothrow_t&) noexcept {
    try {
        return ::operator new(size);
    } catch (...) {
        return nullptr;
    }
}

void* operator new[](std::size_t size, const std::nothrow_t&) noexcept {
    try {
        return ::operator new(size);
    } catch (...) {
        return nullptr;
    }
}

void operator delete(void* data) noexcept { release(data); }
void operator delete[](void* data) noexcept { release(data); }
void operator delete(void* data, std::size_t) noexcept { release(data); }
void operator delete[](void* data, std::size_t) noexcept { release(data); }
void operator delete(void* data, const std::nothrow_t&) noexcept { release(data); }
void operator delete[](void* data, const std::nothrow_t&) noexcept { release(data); }
