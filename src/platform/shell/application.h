#pragma once
// The application as the program's entry builds it, in start-up order: a shell backend,
// the plugins (key-value store, link opener, clipboard), one setup step, one invoke
// handler; then run; and its end, which outlasts every piece of work it started.

#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "platform/shell/app_handle.h"
#include "platform/shell/backend.h"
#include "platform/shell/clipboard.h"
#include "platform/shell/invoke_call.h"
#include "platform/shell/key_value_store.h"
#include "platform/shell/link_opener.h"
#include "support/result.h"

namespace tovik::platform::shell {

// Runs once on the main thread when the event loop is ready. A failure ends the program.
using SetupStep = std::function<Result<>(const AppHandle& app)>;

// The owner of the application. Handles share its parts, but only the owner ends it: when
// it goes (or end() is called) no work of the application runs any more.
class Application {
public:
    Application(Application&& other) noexcept = default;
    // Ends this application before taking the other one's place.
    Application& operator=(Application&& other) noexcept;
    Application(const Application&) = delete;
    Application& operator=(const Application&) = delete;
    // Ends the application (end()) before letting go of its parts.
    ~Application();

    AppHandle handle() const { return AppHandle(m_context); }

    // Runs the backend's event loop on the calling thread, which becomes the main thread.
    // The setup step runs once when the loop is ready; when it fails, the line
    // "Failed to setup app: {error}" goes to standard error and the loop ends with code 1.
    // Returns the loop's exit code. Call it once.
    int run();

    // After run: the line written for a failed setup step, without its line break; none
    // when the setup step succeeded or did not run. It keeps the kind of the step's error.
    // Main thread.
    const std::optional<Error>& setup_failure() const;

    // Ends the application: from now on it admits no work (AppWork), the time limits it
    // keeps are dropped, its shell stops the main-thread work of the application
    // (ShellBackend::end_application), and then the work under way on other threads is
    // waited for. Afterwards nothing the application started runs, nor holds its handles,
    // except what its windows and the callers' own copies keep. Idempotent. Main thread.
    void end();

private:
    friend class ApplicationBuilder;
    explicit Application(std::shared_ptr<detail::AppContext> context)
        : m_context(std::move(context)) {}

    std::shared_ptr<detail::AppContext> m_context;
};

// Collects the parts of an application. Each setter replaces an earlier value.
class ApplicationBuilder {
public:
    explicit ApplicationBuilder(std::unique_ptr<ShellBackend> backend);
    ApplicationBuilder(ApplicationBuilder&&) noexcept;
    ~ApplicationBuilder();

    ApplicationBuilder& key_value_store(std::unique_ptr<KeyValueStorePlugin> plugin);
    ApplicationBuilder& link_opener(std::unique_ptr<LinkOpener> plugin);
    ApplicationBuilder& clipboard(std::unique_ptr<Clipboard> plugin);
    ApplicationBuilder& setup(SetupStep step);
    ApplicationBuilder& invoke_handler(InvokeHandler handler);

    // Fails when a plugin is missing: every handle promises all three. Without an invoke
    // handler every call is answered "Command {name} not found"; without a setup step
    // nothing runs before the loop. The builder is empty afterwards.
    Result<Application> build();

private:
    std::shared_ptr<detail::AppContext> m_context;
};

}  // namespace tovik::platform::shell
