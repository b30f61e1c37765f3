#include "platform/memory_reuse.h"

#include <malloc.h>

namespace tovik::platform {

void keep_freed_memory_for_reuse() {
    constexpr int k_kept_free_top = 1 << 30;
    // No block is mapped apart from the heap, however large (glibc still maps one when the
    // heap cannot grow), so a freed one stays for the next answer; and the heap's free top
    // is handed back only beyond 1 GiB. Setting the trim threshold also stops glibc from
    // moving it on its own.
    mallopt(M_MMAP_MAX, 0);
    mallopt(M_TRIM_THRESHOLD, k_kept_free_top);
}

}  // namespace tovik::platform
