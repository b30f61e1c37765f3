#pragma once
// The C library's allocation entry points (malloc, calloc, realloc and the aligned forms),
// replaced in the one file of a program or preloaded module that includes this header: each
// returns no memory, with errno ENOMEM, where `tovik::testing::allocation_fails_now()`,
// defined by that file, says so, and otherwise allocates with the C library's own
// allocator. Every library of the process allocates through them: the C++ library's
// operator new, SQLite, OpenSSL, libzip, and the dynamic loader once it is relocated.
// Nothing here allocates.

#include <cerrno>
#include <cstddef>

extern "C" {
void* __libc_malloc(std::size_t size);
void* __libc_calloc(std::size_t count, std::size_t size);
void* __libc_realloc(void* block, std::size_t size);
void* __libc_memalign(std::size_t alignment, std::size_t size);
}

namespace tovik::testing {

// Whether this allocation is one to fail; it counts the allocation where it counts any.
bool allocation_fails_now();

// No memory, as the C library answers it.
inline void* no_memory() {
    errno = ENOMEM;
    return nullptr;
}

}  // namespace tovik::testing

extern "C" {

void* malloc(std::size_t size) {
    return tovik::testing::allocation_fails_now() ? tovik::testing::no_memory() : __libc_malloc(size);
}

void* calloc(std::size_t count, std::size_t size) {
    return tovik::testing::allocation_fails_now() ? tovik::testing::no_memory() : __libc_calloc(count, size);
}

void* realloc(void* block, std::size_t size) {
    return tovik::testing::allocation_fails_now() ? tovik::testing::no_memory() : __libc_realloc(block, size);
}

void* memalign(std::size_t alignment, std::size_t size) {
    return tovik::testing::allocation_fails_now() ? tovik::testing::no_memory() : __libc_memalign(alignment, size);
}

void* aligned_alloc(std::size_t alignment, std::size_t size) { return memalign(alignment, size); }

int posix_memalign(void** block, std::size_t alignment, std::size_t size) {
    void* made = memalign(alignment, size);
    if (made == nullptr)
        return ENOMEM;
    *block = made;
    return 0;
}
}
