// The program's entry: the agent server with "--mcp", otherwise the desktop program,
// started in the order its data depends on (lock, pending restore, shell, setup).

#include <csignal>
#include <cstdio>
#include <cstring>
#include <thread>

#include "app/application.h"
#include "app/setup.h"
#include "data_safety/instance_lock.h"
#include "data_safety/pending_restore.h"
#include "platform/shell/gio_link_opener.h"
#include "platform/shell/headless/headless_shell.h"
#include "platform/shell/headless/memory_clipboard.h"

namespace {

int run_agent_server() {
    std::fputs("Tovik agent connection ended: the agent server is not part of this build\n", stderr);
    return 1;
}

// Ends the event loop on SIGINT or SIGTERM. The signals are blocked in every thread and
// taken by this one, so the shell is only ever called from ordinary code.
void end_loop_on_signals(tovik::platform::shell::Shell& shell) {
    sigset_t signals;
    sigemptyset(&signals);
    sigaddset(&signals, SIGINT);
    sigaddset(&signals, SIGTERM);
    pthread_sigmask(SIG_BLOCK, &signals, nullptr);
    std::thread([&shell, signals] {
        int received = 0;
        sigwait(&signals, &received);
        shell.exit(0);
    }).detach();
}

int run_desktop() {
    auto lock = tovik::data_safety::acquire_single_instance_lock();
    if (!lock) {
        std::fprintf(stderr, "%s\n", lock.error().c_str());
        return 0;
    }
    if (auto restored = tovik::data_safety::apply_pending_restore(); !restored) {
        std::fprintf(stderr, "Tovik recovery stopped safely: %s\n", restored.error().c_str());
        return 0;
    }

    tovik::app::ApplicationParts parts;
    parts.backend = std::make_unique<tovik::platform::shell::headless::HeadlessShell>();
    parts.link_opener = std::make_unique<tovik::platform::shell::GioLinkOpener>();
    parts.clipboard = std::make_unique<tovik::platform::shell::headless::MemoryClipboard>();
    auto application = tovik::app::build_application(std::move(parts), tovik::app::setup_application);
    if (!application) {
        std::fprintf(stderr, "error while building Tovik: %s\n", application.error().c_str());
        return 101;
    }
    std::fputs("[startup] no desktop window backend in this build: commands are served "
               "headless until interrupted\n", stderr);
    end_loop_on_signals(application->handle().shell());
    return application->run();
}

}  // namespace

int main(int argc, char** argv) {
    // A closed standard output must end the agent connection through its own path.
    std::signal(SIGPIPE, SIG_IGN);
    if (argc > 1 && std::strcmp(argv[1], "--mcp") == 0)
        return run_agent_server();
    return run_desktop();
}
