#include "platform/memory_reuse.h"

#include <malloc.h>

namespace tovik::platform {

void keep_freed_memory_for_reuse() {
    constexpr int k_kept_free_top = 1 << 30;
    // Every thread allocates from the one heap that the settings below govern. Commands
    // run on the blocking pool's threads, and glibc would give those arenas of their own,
    // each made of mappings of at most 64 MiB: a larger block (the task list of a hundred
    // thousand tasks, its records and its answer) would be mapped apart whatever the
    // settings, and a mapping left empty unmapped, so that every such call would fault all
    // of its pages in again. Called before the program starts a thread, so no thread has
    // taken an arena of its own yet.
    mallopt(M_ARENA_MAX, 1);
    // No block is mapped apart from the heap, however large (glibc still maps one when the
    // heap cannot grow), so a freed one stays for the next answer; and the heap's free top
    // is handed back only beyond 1 GiB. Setting the trim threshold also stops glibc from
    // moving it on its own.
    mallopt(M_MMAP_MAX, 0);
    mallopt(M_TRIM_THRESHOLD, k_kept_free_top);
}

void give_freed_memory_back() {
    // With no pad, every free page goes: the top beyond the heap's last block is cut off
    // and the pages inside free blocks are released in place (glibc's malloc_trim walks
    // every free chunk of every arena and advises the system it no longer needs them).
    malloc_trim(0);
}

}  // namespace tovik::platform
