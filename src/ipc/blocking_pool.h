#pragma once
// The pool on which commands do their work, away from the main thread: asynchronous ones
// side by side, synchronous ones in the order of their calls (see call_order.h). Its threads
// are made when work first needs them, and a task that runs out of memory (std::bad_alloc)
// ends there: the process goes on.
// docs/locks-and-threads.md lists every lock file and thread of the program.

#include <chrono>
#include <cstddef>
#include <functional>

#include "platform/shell/app_handle.h"

namespace tovik::ipc {

// The lines of work: work that may open the store, and work that never does, which thus
// never waits for a thread behind tasks that wait for another process's hold on it; and the
// reads of in-order commands (see call_order.h), which run side by side on threads of their
// own, so that a page's read never waits for a thread behind the asynchronous work.
enum class StoreLine {
    store,
    store_free,
    in_order_reads,
};

// Runs `task` on a thread of the pool's `line` as work of the application `app` (its
// AppWork): the application's end waits until the task has ended and let go of what it
// holds, and a task that has not started by then is dropped without running. Once the
// application has ended, or the pool has finished (finish_blocking_work), the task is
// dropped at once. With an empty handle the task belongs to no application. Tasks never
// touch a window: they answer through their responder, which the shell marshals to the
// main thread. Throws std::bad_alloc, dropping the task, when there is no memory to hand
// it over or its line has no thread and none can be made. Any thread.
void run_blocking(const platform::shell::AppHandle& app, std::move_only_function<void()> task,
                  StoreLine line = StoreLine::store);

// The same, for work whose order matters: the tasks handed over this way on one line run
// one at a time, each after every one handed over on that line before it has ended, in
// the order they were handed over, on one thread of the line's own; a task dropped as
// above gives way to the next. Throws as run_blocking does. Any thread.
void run_blocking_in_order(const platform::shell::AppHandle& app, std::move_only_function<void()> task,
                           StoreLine line = StoreLine::store);

// Runs `task` on a pool thread once `delay` has passed; no thread waits meanwhile. The
// application `app` keeps the task while it waits and drops it when it ends first, so a
// delay never runs after its application; with an empty handle it belongs to no
// application and cannot be cancelled. A delay still pending when the pool finishes is
// dropped. Throws as run_blocking does. Any thread.
void run_blocking_after(const platform::shell::AppHandle& app, std::chrono::milliseconds delay,
                        std::move_only_function<void()> task);

// How many in-order reads run at once at most: the threads of StoreLine::in_order_reads,
// as many as a few pages and tools ask for together, within the cores. Any thread.
std::size_t most_in_order_reads();

// Waits until no task is queued or running on the pool, counting the tasks that running
// tasks post meanwhile; delays that have not yet passed are not waited for. Any thread
// but a pool thread.
void wait_until_blocking_pool_idle();

enum class QueuedWork {
    run,   // every task queued, and every task those post, runs first
    drop,  // only the tasks already running end; the program is closing
};

// Lets the tasks end (those running, and with QueuedWork::run every one queued too, as
// wait_until_blocking_pool_idle), then stops the pool, joins its threads and drops what is
// left: queued tasks and delays still pending. The pool's threads read data that ends
// with the program, so every program that may have used the pool calls this before leaving
// main, while its application is still alive. A process that never handed work over has
// nothing to finish. Never throws: it is called as a program unwinds from memory that ran
// out. Main thread, once.
void finish_blocking_work(QueuedWork queued) noexcept;

}  // namespace tovik::ipc
