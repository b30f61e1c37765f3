#pragma once
// Makes one allocation of the calling thread fail, as a system out of memory would fail it:
// the program that links calling_thread_allocations.cpp has its own malloc, calloc, realloc
// and aligned forms, which every library of the process calls (the C++ library's operator
// new, libzip's allocations and the dynamic loader's once it is relocated among them). Only
// the allocations of the thread that asked are counted, so a sweep of one piece of work,
// one allocation at a time, meets the same allocation at the same count at every run,
// whatever other threads do meanwhile.

#include <cstdint>

namespace tovik::testing {

// From now on counts the calling thread's allocations from one, and makes the `nth` of them
// return no memory (errno ENOMEM), once; 0 makes none fail and keeps the counts as they stand.
void fail_calling_thread_allocation(std::uint64_t nth);

// Whether the failure that the calling thread last asked for has happened.
bool calling_thread_allocation_failed();

}  // namespace tovik::testing
