#pragma once
// Random bits from the kernel, for values that must differ between processes without
// any secret depending on them.

#include <cstdint>

namespace tovik::platform {

// 64 bits from getrandom(2). Should the kernel not answer, a mix of the process id, the
// clocks' nanoseconds and the stack's address, which still differ between two processes.
// Never fails; async-signal-safe, so a child made by fork() may call it before anything
// else. Any thread.
std::uint64_t random_word();

}  // namespace tovik::platform
