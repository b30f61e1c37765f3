#pragma once
// Work that a thread other than the main one hands to the main thread while it waits for
// the one outcome: posted there, answered back, bounded by a deadline, and given up at once
// when the shell is closing, since its main thread may then never run it.

#include <chrono>
#include <condition_variable>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <stop_token>
#include <string>
#include <utility>

#include "platform/shell/shell.h"
#include "support/result.h"

namespace tovik::platform::shell {

using MainThreadDeadline = std::chrono::steady_clock::time_point;

template <class T>
using MainThreadCompletion = std::function<void(Result<T>)>;

// The sentences a call answers when the main thread's outcome does not reach it.
struct MainThreadCallFailures {
    std::string closing;    // the shell is closing, or nothing runs what is posted to it
    std::string timed_out;  // the deadline passed first
};

namespace detail {

// The one-slot channel between the main thread and the waiting caller. Shared, so that a
// late outcome finds it alive after the caller has given up.
template <class T>
struct MainThreadSlot {
    std::mutex mutex;
    std::condition_variable_any filled;
    std::optional<Result<T>> outcome;  // guarded by mutex
    bool abandoned = false;            // guarded by mutex: the caller has stopped waiting

    void put(Result<T> value) {
        std::lock_guard lock(mutex);
        if (!outcome)
            outcome = std::move(value);
        filled.notify_all();
    }

    bool given_up() {
        std::lock_guard lock(mutex);
        return abandoned;
    }
};

}  // namespace detail

// Posts `start` with `post` (which queues a task for the main thread) and waits for the
// outcome that `start` hands to its completion, at once or later, until `deadline`.
// Fails with `failures.closing` (of kind ErrorKind::closing), at once, whenever `closing`
// is stopped: before the post, while waiting, and even when an outcome came, because what
// the main thread met then (a window gone, say) went with the close. Fails with
// `failures.timed_out` when the deadline passes first. A start that the main thread
// reaches once the caller has stopped waiting, or after the deadline, does nothing; an
// outcome that comes later is dropped.
// Requires: not the main thread (it would wait for itself); the overload below that takes
// the shell answers there directly.
template <class T>
Result<T> call_on_main(const std::function<void(std::function<void()>)>& post, std::stop_token closing,
                       MainThreadDeadline deadline, std::function<void(MainThreadCompletion<T>)> start,
                       const MainThreadCallFailures& failures) {
    if (closing.stop_requested())
        return fail(ErrorKind::closing, failures.closing);
    auto slot = std::make_shared<detail::MainThreadSlot<T>>();
    post([slot, deadline, closing, start = std::move(start)] {
        if (closing.stop_requested() || std::chrono::steady_clock::now() >= deadline || slot->given_up())
            return;
        start([slot](Result<T> outcome) { slot->put(std::move(outcome)); });
    });
    std::unique_lock lock(slot->mutex);
    bool answered = slot->filled.wait_until(lock, closing, deadline, [&] { return slot->outcome.has_value(); });
    if (closing.stop_requested() || !answered) {
        slot->abandoned = true;
        if (closing.stop_requested())
            return fail(ErrorKind::closing, failures.closing);
        return fail(failures.timed_out);
    }
    return std::move(*slot->outcome);
}

// The same through the shell's own post_to_main and closing token. A shell that runs no
// posted tasks (a tool without an event loop) fails with `failures.closing` at once, without
// posting: its main thread would never run `start`, and the wait would only end at the
// deadline. The failure is then the work's own, like any other refusal: the shell is not
// closing, so nothing is left for the recovery of a next start.
// Called on the main thread itself, it runs `start` there at once (unless the shell is
// closing or the deadline has passed) and answers what `start` handed to its completion
// before returning. An outcome that `start` leaves for later could only come from this
// thread's own loop, which is not turning while the caller waits: the call then fails at
// once with `failures.closing`, as the work's own refusal, and the later outcome is dropped.
template <class T>
Result<T> call_on_main(Shell& shell, MainThreadDeadline deadline, std::function<void(MainThreadCompletion<T>)> start,
                       const MainThreadCallFailures& failures) {
    if (!shell.runs_posted_tasks())
        return fail(failures.closing);
    if (shell.is_main_thread()) {
        if (shell.closing().stop_requested())
            return fail(ErrorKind::closing, failures.closing);
        if (std::chrono::steady_clock::now() >= deadline)
            return fail(failures.timed_out);
        auto slot = std::make_shared<detail::MainThreadSlot<T>>();
        start([slot](Result<T> outcome) { slot->put(std::move(outcome)); });
        std::lock_guard lock(slot->mutex);
        if (shell.closing().stop_requested())
            return fail(ErrorKind::closing, failures.closing);
        if (!slot->outcome) {
            slot->abandoned = true;
            return fail(failures.closing);
        }
        return std::move(*slot->outcome);
    }
    return call_on_main<T>([&shell](std::function<void()> task) { shell.post_to_main(std::move(task)); },
                           shell.closing(), deadline, std::move(start), failures);
}

}  // namespace tovik::platform::shell
