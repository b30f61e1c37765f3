#include "browser/pane/pane_operations.h"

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

    void put(Result<T> value) {
        std::lock_guard lock(mutex);
        if (!outcome)
            outcome = std::move(value);
        filled.notify_all();
    }
};

template <class T>
Result<T> run_with_deadline(const platform::shell::AppHandle& app, PaneDeadline deadline,
                            std::function<void(PaneCompletion<T>)> start) {
    if (!app.valid())
        return fail(k_pane_unavailable);
    auto slot = std::make_shared<Slot<T>>();
    app.shell().post_to_main([slot, deadline, start = std::move(start)] {
        if (std::chrono::steady_clock::now() >= deadline)
            return;
        start([slot](Result<T> outcome) { slot->put(std::move(outcome)); });
    });
    std::unique_lock lock(slot->mutex);
    if (!slot->filled.wait_until(lock, deadline, [&] { return slot->outcome.has_value(); }))
        return fail(k_pane_timed_out);
    return std::move(*slot->outcome);
}

}  // namespace

Result<void> run_pane_operation(const platform::shell::AppHandle& app, PaneDeadline deadline,
                                std::function<void(PaneCompletion<void>)> start) {
    return run_with_deadline<void>(app, deadline, std::move(start));
}

Result<std::string> run_pane_text_operation(const platform::shell::AppHandle& app, PaneDeadline deadline,
                                            std::function<void(PaneCompletion<std::string>)> start) {
    return run_with_deadline<std::string>(app, deadline, std::move(start));
}

}  // namespace tovik::browser
