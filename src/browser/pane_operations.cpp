/*
 * Lets a caller on another thread wait for work that must start on the main thread and may finish
 * later through a callback. The work is posted with a completion that fills a shared slot, and the
 * caller sleeps on that slot until it is filled or the timeout passes. Calling this on the main
 * thread would block the very thread that has to start the work.
 */
#include "browser/pane_operations.h"

#include <condition_variable>
#include <memory>
#include <mutex>
#include <optional>

#include "platform/shell/shell.h"

namespace tovik::browser {

namespace {

// The one-slot channel between the main thread and the waiting caller. Shared, so that a
// late outcome finds it alive after the caller has given up.
template <class T>
struct Slot {
    std::mutex mutex;
    std::condition_variable filled;
    std::optional<Result<T>> outcome;  // guarded by mutex

    // The first outcome wins; a second completion is ignored.
    void put(Result<T> value) {
        std::lock_guard lock(mutex);
        if (!outcome)
            outcome = std::move(value);
        filled.notify_all();
    }
};

template <class T>
Result<T> run_with_deadline(const platform::shell::AppHandle& app, std::chrono::milliseconds timeout,
                            std::function<void(PaneCompletion<T>)> start) {
    if (!app.valid())
        return fail(k_pane_unavailable);
    auto slot = std::make_shared<Slot<T>>();
    app.shell().post_to_main([slot, start = std::move(start)] {
        start([slot](Result<T> outcome) { slot->put(std::move(outcome)); });
    });
    std::unique_lock lock(slot->mutex);
    // The predicate also covers an outcome that arrived before the wait began. On a timeout the
    // work is not cancelled, only no longer waited for.
    if (!slot->filled.wait_for(lock, timeout, [&] { return slot->outcome.has_value(); }))
        return fail(k_pane_timed_out);
    return std::move(*slot->outcome);
}

}  // namespace

Result<void> run_pane_operation(const platform::shell::AppHandle& app, std::chrono::milliseconds timeout,
                                std::function<void(PaneCompletion<void>)> start) {
    return run_with_deadline<void>(app, timeout, std::move(start));
}

Result<std::string> run_pane_capture(const platform::shell::AppHandle& app, std::chrono::milliseconds timeout,
                                     std::function<void(PaneCompletion<std::string>)> start) {
    return run_with_deadline<std::string>(app, timeout, std::move(start));
}

}  // namespace tovik::browser
