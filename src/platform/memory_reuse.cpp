#include "platform/memory_reuse.h"

#include <malloc.h>

namespace tovik::platform {

void keep_freed_memory_for_reuse() {
    constexpr int k_largest_reused_block = 32 << 20;
    constexpr int k_kept_free_top = 64 << 20;
    // Setting either threshold also stops glibc from moving them on its own.
    mallopt(M_MMAP_THRESHOLD, k_largest_reused_block);
    mallopt(M_TRIM_THRESHOLD, k_kept_free_top);
}

}  // namespace tovik::platform
