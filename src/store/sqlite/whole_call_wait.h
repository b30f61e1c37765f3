#pragma once
// The whole wait of a call that is a process of its own (a tool call) for the store: its
// wait for another call's start, its look at the store's shared memory and the wait of its
// first write for its turn and SQLite's lock draw on one busy timeout from the call's start,
// rather than each on one of its own. Another process stopped inside its start holds the
// start-up lock and, in the same moment, the lock the next wait needs (the queue's `next`,
// its turn, the store's write lock, the shared memory it is making); a call that waited out
// the one would otherwise wait the whole timeout again for the other. Once its first write
// has had its wait, a call's later waits are each their own again: the mark of a stuck
// draw (platform/turn_queue.h) keeps them short beside the same holder.
// docs/locks-and-threads.md says where each wait is.

#include <chrono>
#include <optional>

namespace tovik::store {

// Begins the call's whole wait now, lasting `budget`. Once, at the call's start, before its
// first wait for the store. Any thread.
void begin_whole_call_wait(std::chrono::milliseconds budget) noexcept;

// What is left of the call's whole wait (zero once it has passed); nothing when no call's
// wait was begun in this process or its first write has had its wait. Any thread.
std::optional<std::chrono::milliseconds> whole_call_wait_left() noexcept;

// What is left of it, as above, for the call's first write, and from now on nothing: the
// write's turn and SQLite's lock are waited for within it. Any thread.
std::optional<std::chrono::milliseconds> take_whole_call_wait_left() noexcept;

}  // namespace tovik::store
