#pragma once
// The handle through which the setup step and every command reach the running
// application: its shell and its plugins.

#include <memory>

namespace tovik::platform::shell {

class Shell;
class KeyValueStorePlugin;
class LinkOpener;
class Clipboard;

namespace detail {
struct AppContext;
}

// A cheap, copyable handle. Copies may be kept by tasks and used from any thread; what
// each object allows off the main thread is said at its declaration. The application
// built the plugins before any handle existed, so every accessor has its object.
class AppHandle {
public:
    AppHandle() = default;  // an empty handle; the accessors require a handle given out
                            // by an application (Requires: valid())

    Shell& shell() const;
    KeyValueStorePlugin& key_value_store() const;
    LinkOpener& link_opener() const;
    Clipboard& clipboard() const;

    bool valid() const { return m_context != nullptr; }

private:
    friend class Application;
    friend class ApplicationBuilder;
    explicit AppHandle(std::shared_ptr<detail::AppContext> context)
        : m_context(std::move(context)) {}

    std::shared_ptr<detail::AppContext> m_context;
};

}  // namespace tovik::platform::shell
