#pragma once
// The handle through which the setup step and every command reach the running
// application: its shell, its plugins and the work it hands to other threads; and the
// weak handle that the application's own parts keep.

#include <memory>

namespace tovik::platform::shell {

class Shell;
class KeyValueStorePlugin;
class LinkOpener;
class Clipboard;
class AppWork;

namespace detail {
struct AppContext;
}

// A cheap, copyable handle. Copies may be kept by tasks and used from any thread; what
// each object allows off the main thread is said at its declaration. The application
// built the plugins before any handle existed, so every accessor has its object. A copy
// keeps the application's parts alive; what the application's own windows keep is a
// WeakAppHandle.
class AppHandle {
public:
    AppHandle() = default;  // an empty handle; the accessors require a handle given out
                            // by an application (Requires: valid())

    Shell& shell() const;
    KeyValueStorePlugin& key_value_store() const;
    LinkOpener& link_opener() const;
    Clipboard& clipboard() const;
    // The work the application has handed to other threads; its end refuses more and
    // waits for what is under way (app_work.h).
    const std::shared_ptr<AppWork>& work() const;

    bool valid() const { return m_context != nullptr; }

private:
    friend class Application;
    friend class ApplicationBuilder;
    friend class WeakAppHandle;
    explicit AppHandle(std::shared_ptr<detail::AppContext> context)
        : m_context(std::move(context)) {}

    std::shared_ptr<detail::AppContext> m_context;
};

// A handle that does not keep the application alive, for what the application itself
// keeps: a handler stored in one of its windows that held a full handle would make the
// application own itself, so that it, its shell and its windows outlived their owner.
// Copyable; any thread.
class WeakAppHandle {
public:
    WeakAppHandle() = default;
    explicit WeakAppHandle(const AppHandle& app) : m_context(app.m_context) {}

    // The application while it lives; an empty handle once it has gone.
    AppHandle lock() const { return AppHandle(m_context.lock()); }

private:
    std::weak_ptr<detail::AppContext> m_context;
};

}  // namespace tovik::platform::shell
