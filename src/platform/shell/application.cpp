/*
 * Assembles the application's parts in one shared context and runs and ends it. The builder fills
 * the context, build() checks it, installs the call router in the backend and passes the context
 * on to the Application, whose handles share it. A page call then goes from the backend through
 * the router to the invoke handler, while run() starts the setup step from the event loop. Ending
 * works in a fixed order: refuse new work, stop the main-thread side, wait for the rest.
 */
#include "platform/shell/application.h"

#include <cstdio>
#include <optional>
#include <string>

#include "platform/shell/app_work.h"

namespace tovik::platform::shell {

namespace detail {

// Shared by the builder, the application and the handles. Members are destroyed in reverse order,
// so the plugins go while the backend still exists.
struct AppContext {
    std::unique_ptr<ShellBackend> backend;
    std::unique_ptr<KeyValueStorePlugin> key_value_store;
    std::unique_ptr<LinkOpener> link_opener;
    std::unique_ptr<Clipboard> clipboard;
    SetupStep setup;
    InvokeHandler invoke_handler;
    std::shared_ptr<AppWork> work = std::make_shared<AppWork>();
    std::optional<Error> setup_failure;  // main thread
};

}  // namespace detail

// The accessors dereference without a check: they require a valid handle and rely on build()
// having refused a context that lacks a backend or plugin.
Shell& AppHandle::shell() const { return *m_context->backend; }
KeyValueStorePlugin& AppHandle::key_value_store() const { return *m_context->key_value_store; }
LinkOpener& AppHandle::link_opener() const { return *m_context->link_opener; }
Clipboard& AppHandle::clipboard() const { return *m_context->clipboard; }
const std::shared_ptr<AppWork>& AppHandle::work() const { return m_context->work; }

ApplicationBuilder::ApplicationBuilder(std::unique_ptr<ShellBackend> backend)
    : m_context(std::make_shared<detail::AppContext>()) {
    m_context->backend = std::move(backend);
}

ApplicationBuilder::ApplicationBuilder(ApplicationBuilder&&) noexcept = default;
ApplicationBuilder::~ApplicationBuilder() = default;

ApplicationBuilder& ApplicationBuilder::key_value_store(std::unique_ptr<KeyValueStorePlugin> plugin) {
    m_context->key_value_store = std::move(plugin);
    return *this;
}

ApplicationBuilder& ApplicationBuilder::link_opener(std::unique_ptr<LinkOpener> plugin) {
    m_context->link_opener = std::move(plugin);
    return *this;
}

ApplicationBuilder& ApplicationBuilder::clipboard(std::unique_ptr<Clipboard> plugin) {
    m_context->clipboard = std::move(plugin);
    return *this;
}

ApplicationBuilder& ApplicationBuilder::setup(SetupStep step) {
    m_context->setup = std::move(step);
    return *this;
}

ApplicationBuilder& ApplicationBuilder::invoke_handler(InvokeHandler handler) {
    m_context->invoke_handler = std::move(handler);
    return *this;
}

Result<Application> ApplicationBuilder::build() {
    // The context is null once build() has succeeded, so a second build() on the same builder ends
    // here.
    if (!m_context || !m_context->backend)
        return fail("The application has no shell backend.");
    if (!m_context->key_value_store || !m_context->link_opener || !m_context->clipboard)
        return fail("The application needs its key-value store, link opener and clipboard plugins.");

    // The router lives inside the backend that the context owns, so it holds the context
    // weakly; a call can only arrive while the backend, and so the context, exists.
    std::weak_ptr<detail::AppContext> weak = m_context;
    m_context->backend->set_call_router([weak](InvokeCall& call) {
        auto context = weak.lock();
        if (!context) {
            reject_command_not_found(call);
            return;
        }
        // The call gets a full handle, so whoever keeps it also keeps the context alive.
        call.app = AppHandle(context);
        // An empty invoke handler counts as one that declined.
        bool handled = context->invoke_handler && context->invoke_handler(call);
        if (handled)
            return;
        // A declined call may be answered here only while its responder still holds it unanswered;
        // otherwise a handler that took it and then returned false would cause a second answer, so
        // that case is only logged.
        if (call.responder.holds_call() && !call.responder.answered()) {
            reject_command_not_found(call);
            return;
        }
        std::fprintf(stderr,
                     "[tovik-shell] The handler declined the call %s after taking or "
                     "answering it.\n",
                     call.command.c_str());
    });
    return Application(std::move(m_context));
}

Application& Application::operator=(Application&& other) noexcept {
    if (this != &other) {
        // The replaced application must end while its context is still held. The self check keeps
        // an assignment to itself from ending a running application.
        end();
        m_context = std::move(other.m_context);
    }
    return *this;
}

Application::~Application() { end(); }

void Application::end() {
    // A moved-from application has no context, and its destructor also comes through here.
    if (!m_context)
        return;
    // Refused first, so that nothing new starts; then the main thread stops serving the
    // application, so that work waiting for it gives up; then what is under way ends.
    std::shared_ptr<AppWork> work = m_context->work;
    work->end();
    m_context->backend->end_application();
    // Waiting comes last: work blocked on the main thread, which is this one, could not finish
    // before end_application() has made it give up.
    work->wait_until_idle();
}

int Application::run() {
    // A share of its own keeps the backend alive until the event loop has returned.
    auto context = m_context;
    ShellBackend& backend = *context->backend;
    return backend.run_event_loop([context, &backend] {
        if (!context->setup)
            return;
        auto done = context->setup(AppHandle(context));
        if (!done) {
            // Stored before the loop is told to exit, so that the caller finds it through
            // setup_failure() once run() has returned.
            context->setup_failure = Error(done.error().kind(), "Failed to setup app: " + done.error());
            std::fprintf(stderr, "%s\n", context->setup_failure->c_str());
            backend.exit(1);
        }
    });
}

const std::optional<Error>& Application::setup_failure() const { return m_context->setup_failure; }

}  // namespace tovik::platform::shell
