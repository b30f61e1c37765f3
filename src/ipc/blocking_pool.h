#pragma once
// The pool on which asynchronous commands do their work, away from the main thread.

#include <chrono>
#include <functional>

namespace tovik::ipc {

// Runs `task` on a pool thread. Tasks never touch a window: they answer through their
// responder, which the shell marshals to the main thread. Any thread.
void run_blocking(std::move_only_function<void()> task);

// Runs `task` on a pool thread once `delay` has passed; no thread waits meanwhile. It
// cannot be cancelled. Any thread.
void run_blocking_after(std::chrono::milliseconds delay, std::move_only_function<void()> task);

}  // namespace tovik::ipc
