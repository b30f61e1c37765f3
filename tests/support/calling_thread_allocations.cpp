#include "support/calling_thread_allocations.h"

#include "support/failing_allocator.h"

namespace tovik::testing {

namespace {

// Thread-locals of the program itself live in its static TLS block, which the loader sets
// up before any allocation: reading them allocates nothing.
thread_local std::uint64_t counted = 0;
thread_local std::uint64_t failing_at = 0;
thread_local bool counting = false;
thread_local bool failed = false;

}  // namespace

bool allocation_fails_now() {
    if (!counting || ++counted != failing_at)
        return false;
    failed = true;
    return true;
}

void fail_calling_thread_allocation(std::uint64_t nth) {
    if (nth == 0) {
        counting = false;
        return;
    }
    counted = 0;
    failed = false;
    failing_at = nth;
    counting = true;
}

bool calling_thread_allocation_failed() { return failed; }

}  // namespace tovik::testing
