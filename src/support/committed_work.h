#pragma once
// What work of this thread has made durable: a store transaction committed, a file given its
// final name. A call's guard reads it before and after the call's work, so that memory
// running out once the work has been made durable answers that it was saved rather than the
// sentence that says nothing was done (a retry would do the work twice).

#include <cstdint>

namespace tovik::support {

// Counts one piece of work made durable on the calling thread. Never allocates; any thread.
void note_committed_work() noexcept;

// Takes back the calling thread's last note: what it made durable is a step that the same
// call, tried again, finishes (a removal marked pending before the key it must delete), so
// memory that runs out after it answers the memory sentence, which asks for that retry.
// Never allocates; any thread.
void note_commit_finished_by_retry() noexcept;

// How many pieces of work the calling thread has made durable since it began. Never
// allocates; any thread.
std::uint64_t committed_work_of_this_thread() noexcept;

// How many pieces of work all threads of the process have made durable since it began, for
// a caller that waits for work done on other threads. Never allocates; any thread.
std::uint64_t committed_work_of_this_process() noexcept;

}  // namespace tovik::support
