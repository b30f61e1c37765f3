#pragma once
// Included by every benchmark that measures the program's code in its own process: the
// process then runs with the memory settings the program applies first thing at start,
// so its figures are those of the program's heap.

#include "platform/memory_reuse.h"

namespace tovik::bench {

inline const bool program_memory_settings = (platform::keep_freed_memory_for_reuse(), true);

}  // namespace tovik::bench
