#pragma once
// Makes one allocation of this process fail, as a system out of memory would fail it: the
// program that links fail_once_allocation.cpp has its own `operator new`, which counts every
// allocation of every thread and throws std::bad_alloc at the one it was told to.

#include <cstdint>
#include <vector>

namespace tovik::testing {

// From now on counts allocations from one, and makes the `nth` of them (on any thread)
// throw std::bad_alloc, once; 0 makes none fail. Any thread.
void fail_allocation_once(std::uint64_t nth);

// Counts one allocation that a library makes without `operator new` (asio takes its
// hand-overs' memory from aligned_alloc) and answers whether it is the one to fail, for a
// test program that routes such allocations here. Any thread.
bool allocation_fails_here();

// From now on makes no allocation fail, and keeps the counts as they stand, for the test
// to read without its own allocations being the one to fail. Any thread.
void stop_failing_allocations();

// The allocations counted since the last fail_allocation_once, and whether its failure
// has happened. Any thread.
std::uint64_t allocations_counted();
bool allocation_failed();

// Counts SQLite's own allocations and OpenSSL's with those of `operator new`, so that the
// one told to fail may be any of them, as a system out of memory fails any. Call it once,
// before the process opens a store or computes a digest; false when either library would
// not take the allocator.
bool count_library_allocations();

// The allocations counted when the process last made a file durable (fsync or fdatasync:
// a store's commit, a file moved into place), since the last fail_allocation_once, oldest
// first; the first thousand are kept. Any thread.
std::vector<std::uint64_t> allocations_at_commits();

}  // namespace tovik::testing
