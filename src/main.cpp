// The program's entry: the agent server with "--mcp", otherwise the desktop program,
// started in the order its data depends on (lock, pending restore, the store's preparation:
// an import, the upgrade of an older store and the repairs; configuration, shell, the
// services the areas lend each other, setup).

#include <pthread.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <functional>
#include <new>
#include <optional>
#include <stop_token>
#include <string>
#include <string_view>
#include <thread>
#include <utility>

#include "agents/mcp_server.h"
#include "agents/question_sharing.h"
#include "app/app_configuration.h"
#include "app/application.h"
#include "app/embedded_assets.h"
#include "app/process_start.h"
#include "app/program_services.h"
#include "app/setup.h"
#include "app/store_wait.h"
#include "data_safety/instance_lock.h"
#include "data_safety/restore_request.h"
#include "data_safety/start_up.h"
#include "data_safety/store_occupancy.h"
#include "data_safety/work_stop.h"
#include "ipc/blocking_pool.h"
#include "platform/file_lock.h"
#include "platform/folders.h"
#include "platform/memory_reuse.h"
#include "platform/termination_signals.h"
#include "platform/shell/gio_link_opener.h"
#include "platform/shell/gtk/gtk_clipboard.h"
#include "platform/shell/gtk/gtk_shell.h"
#include "platform/shell/gtk/long_work_notice.h"
#include "platform/shell/gtk/start_failure_dialog.h"
#include "platform/shell/gtk/web_engine_processes.h"
#include "runs/advance/run_end_after_failure.h"
#include "store/sqlite/connection.h"
#include "support/out_of_memory.h"

namespace {

namespace shell = tovik::platform::shell;

constexpr int k_build_failure = 101;

// The window libraries this program links keep about 40 MB resident even when no window
// opens, so the agent server replaces this image with `tovik-mcp` from the same folder,
// which serves the same protocol without them (same process, same descriptors). Where
// that program is missing, the server runs here.
int run_agent_server(char** argv) {
    std::error_code error;
    auto self = std::filesystem::read_symlink("/proc/self/exe", error);
    if (!error) {
        std::string agent_program = (self.parent_path() / "tovik-mcp").string();
        char* agent_argv[] = {agent_program.data(), argv[1], nullptr};
        ::execv(agent_program.c_str(), agent_argv);
    }
    const int code = tovik::agents::serve_agent_connection();
    tovik::agents::end_agent_store_use();
    return code;
}

// The configuration is built on a thread of its own with an 8 MiB stack, as every start
// does, and the main thread waits for it.
struct ContextBuild {
    tovik::Result<tovik::app::ApplicationContext> result = tovik::fail("not built");
};

std::optional<ContextBuild> build_context_on_large_stack() {
    pthread_attr_t attributes;
    pthread_attr_init(&attributes);
    pthread_attr_setstacksize(&attributes, 8 * 1024 * 1024);
    ContextBuild build;
    pthread_t thread;
    int created = pthread_create(
        &thread, &attributes,
        [](void* data) -> void* {
            // Nothing may leave a thread's entry, which would end the process.
            auto& result = static_cast<ContextBuild*>(data)->result;
            try {
                result = tovik::app::build_application_context();
            } catch (const std::bad_alloc&) {
                result = tovik::fail_out_of_memory();
            }
            return nullptr;
        },
        &build);
    pthread_attr_destroy(&attributes);
    if (created != 0)
        return std::nullopt;
    pthread_join(thread, nullptr);
    return build;
}

tovik::Result<shell::gtk::AppPageResponse> serve_app_page(std::string_view path) {
    auto served = TRY(tovik::app::serve_asset(path));
    return shell::gtk::AppPageResponse{std::move(served.content_type), std::move(served.body),
                                       std::move(served.content_security_policy)};
}

// How a run of the application ended: its exit code and, for a start that failed, the
// line written on standard error.
struct ApplicationEnd {
    int code = 0;
    std::optional<tovik::Error> failure;
};

// Writes the line of a start that failed on standard error and answers how it ended. The
// line keeps the kind of the failure it tells, which the dialog reads.
ApplicationEnd failed(int code, tovik::Error line) {
    std::fprintf(stderr, "%s\n", line.c_str());
    return {code, std::move(line)};
}

// A person who started the program from a menu never sees its standard error, so where a
// display is available the line of a failed start is also shown in a dialog, and the
// program ends, with its usual code, once the dialog is closed. By then it has let go of
// the store and of its single-instance lock.
int end_start(const ApplicationEnd& end) {
    if (end.failure)
        shell::gtk::show_start_failure_dialog(*end.failure);
    return end.code;
}

ApplicationEnd run_application(tovik::platform::FileLock& window_start,
                               std::optional<tovik::platform::FileLock>& ending);

// The line of a start whose store could not be set up, of the kind of the store's error.
tovik::Error setup_failure_line(const tovik::Error& cause) {
    return tovik::Error(cause.kind(), "Failed to setup app: " + cause);
}

// Runs `work` and answers what it answered, telling the person with `line` what the start
// waits for when that lasts more than a second.
template <class Work>
auto behind_notice(std::string_view line, Work work) -> decltype(work()) {
    std::optional<decltype(work())> result;
    shell::gtk::run_with_notice([&] { result.emplace(work()); }, line, std::chrono::seconds(1));
    return std::move(*result);
}

// How the store's preparation before the window ended.
enum class StorePrepared { ready, quit };

// Prepares the store before the window opens (an import or a new store, the upgrade of an
// older one, the repairs of interrupted work), so that a store another program holds keeps
// the start waiting rather than failing it. While another program holds the store, the
// start waits, says so after a second and offers to quit; it prepares the store once the
// store is free, and only an upgrade is announced as one. Another program that takes the
// store again between the look and the preparation (or a reader that a commit of the
// preparation waits for) makes the preparation fail as busy, having written nothing; from
// then on the start tries again within its wait for that program, announced as such.
tovik::Result<StorePrepared> prepare_store_before_window() {
    // Each look waits this long for the store, so that a person's quit is taken up at once.
    constexpr auto k_look = std::chrono::milliseconds(200);
    bool met_other_program = false;
    for (;;) {
        tovik::Result<bool> free = false;
        tovik::Result<bool> needs_upgrade = false;
        std::optional<tovik::Result<>> prepared;
        const auto waited = shell::gtk::run_with_quittable_notice(
            [&](std::stop_token stop) {
                while (!stop.stop_requested()) {
                    free = tovik::app::store_write_lock_free(k_look);
                    if (!free)
                        return;
                    if (!*free)
                        continue;
                    needs_upgrade = tovik::app::store_needs_upgrade();
                    if (!needs_upgrade && needs_upgrade.error().is(tovik::ErrorKind::busy))
                        continue;
                    // An upgrade is announced as one, and a first try is not announced.
                    if (!needs_upgrade || *needs_upgrade || !met_other_program)
                        return;
                    prepared = tovik::app::initialize_database();
                    if (*prepared || !prepared->error().is(tovik::ErrorKind::busy))
                        return;
                    prepared.reset();
                }
            },
            tovik::app::store_held_notice_text, std::chrono::seconds(1));
        if (waited == shell::gtk::WaitEnd::quit)
            return StorePrepared::quit;
        if (!free)
            return tovik::fail(free.error());
        if (!needs_upgrade)
            return tovik::fail(needs_upgrade.error());
        if (!prepared)
            prepared = *needs_upgrade ? behind_notice(tovik::app::store_upgrade_notice_text,
                                                      [] { return tovik::app::initialize_database(); })
                                      : tovik::app::initialize_database();
        if (*prepared)
            return StorePrepared::ready;
        if (!prepared->error().is(tovik::ErrorKind::busy))
            return tovik::fail(prepared->error());
        met_other_program = true;
    }
}

// The single-instance lock, or nothing when the person quit the wait for it. The start-up
// work of a tovik-invoke call may keep the start from the lock a while. An instance whose
// window has gone may still be ending (its web processes, its store): the start waits for
// it as it waits for a held store, saying so after a second and offering to quit, and
// opens once it has ended.
std::optional<tovik::Result<tovik::platform::FileLock>> take_instance_lock() {
    auto lock = behind_notice(tovik::data_safety::guest_repairs_notice_text,
                              [] { return tovik::data_safety::acquire_single_instance_lock(); });
    if (lock || !lock.error().is(tovik::ErrorKind::closing))
        return lock;
    std::optional<tovik::Result<tovik::platform::FileLock>> taken;
    const auto waited = shell::gtk::run_with_quittable_notice(
        [&](std::stop_token stop) {
            // Nothing may leave the wait's thread, which would end the process.
            try {
                while (!stop.stop_requested()) {
                    auto again = tovik::data_safety::acquire_single_instance_lock();
                    if (again || !again.error().is(tovik::ErrorKind::closing)) {
                        taken.emplace(std::move(again));
                        return;
                    }
                    std::this_thread::sleep_for(std::chrono::milliseconds(20));
                }
            } catch (const std::bad_alloc&) {
                taken.emplace(tovik::fail_out_of_memory());
            }
        },
        tovik::data_safety::previous_window_ending_text, std::chrono::seconds(1));
    if (waited == shell::gtk::WaitEnd::quit)
        return std::nullopt;
    return taken;
}

// A recorded restore ends the event loop with the restart code. The old instance lets go
// of its single-instance lock before the program replaces itself, so the new instance
// (which takes the lock without waiting) cannot be refused by its own predecessor. The
// mark of the window's start keeps the calls of tovik-invoke that come meanwhile waiting
// until the window's store is ready, and goes before any dialog waits for a person.
int run_desktop(char** argv) {
    auto window_start = tovik::data_safety::mark_window_start();
    if (!window_start)
        return end_start(failed(0, window_start.error()));
    auto taken = take_instance_lock();
    if (!taken) {
        window_start->release();
        return 0;
    }
    auto& lock = *taken;
    if (!lock && lock.error() == tovik::data_safety::already_running_text) {
        // Refused beside a running window: the sentence alone, and the running window is
        // neither contacted nor brought to the front. No dialog waits for anyone here, or a
        // launcher that waits for the start would wait with it.
        window_start->release();
        std::fprintf(stderr, "%s\n", lock.error().c_str());
        return 0;
    }
    if (!lock) {
        window_start->release();
        return end_start(failed(0, lock.error()));
    }
    // A request to end (SIGTERM, SIGINT, SIGHUP) that came meanwhile ends the start here, with
    // nothing of the store touched yet.
    if (tovik::platform::termination_requested()) {
        lock->release();
        window_start->release();
        return 0;
    }
    // A restore waits for the processes inside the store and for the agent calls under
    // way, and says so as the start's other waits do.
    auto announced = [](std::string_view line, const std::function<void()>& wait) {
        shell::gtk::run_with_notice(wait, line, std::chrono::seconds(1));
    };
    if (auto restored = tovik::data_safety::prepare_data_directory(announced); !restored) {
        lock->release();
        window_start->release();
        return end_start(failed(0, tovik::Error(restored.error().kind(), "Tovik recovery stopped safely: " + restored.error())));
    }
    // Inside the store from here until the program ends or restarts, as every process that
    // uses it is, so that no restore replaces it meanwhile; a dialog of a failed start waits
    // outside it. Holding the instance lock, this start cannot find a restore under way:
    // only a start that holds that lock restores.
    if (auto entered = tovik::data_safety::enter_store(); !entered) {
        lock->release();
        window_start->release();
        return end_start(failed(1, setup_failure_line(entered.error())));
    }
    auto prepared = prepare_store_before_window();
    if (!prepared) {
        tovik::data_safety::leave_store();
        lock->release();
        window_start->release();
        return end_start(failed(1, setup_failure_line(prepared.error())));
    }
    // A person's quit of the wait, or a request to end (SIGTERM, SIGINT, SIGHUP) by now, ends the
    // start before the window, as the window's own end does: the store's connections close
    // and its log goes back into the store file.
    ApplicationEnd end;
    std::optional<tovik::platform::FileLock> ending;
    if (*prepared == StorePrepared::ready && !tovik::platform::termination_requested())
        end = run_application(*window_start, ending);
    // WebKit's processes write the pages' website data into the state folder as they end,
    // after the windows have gone: the program ends (or restarts) after them, so that
    // nothing it started still writes into its folders once it has ended, and ends those
    // that a website's script keeps from ending.
    shell::gtk::end_web_engine_processes();
    // Still inside the store: a run whose end memory that stayed short kept out is failed
    // on a kept connection, with the memory kept for the process's last work at hand; then
    // its log goes into the store file, and its connections close.
    tovik::runs::fail_runs_left_before_store_use_ends();
    tovik::store::end_store_use();
    // Then the runs whose end a full disk kept out are failed, when room may be back.
    tovik::runs::fail_runs_left_at_process_end();
    window_start->release();
    tovik::data_safety::leave_store();
    lock->release();
    ending.reset();
    if (end.failure || end.code != tovik::data_safety::restart_exit_code)
        return end_start(end);
    ::execv("/proc/self/exe", argv);
    return end_start(failed(1, std::string("Tovik could not restart: ") + std::strerror(errno)));
}

// The window's start ends with the setup step, which opens the window on the store prepared
// before. From the moment the program's end is asked for (SIGTERM, the last window's close,
// a failed setup), `ending` holds the mark of this instance's end, so that a start from
// then on waits for this instance to end rather than answering that Tovik is running.
ApplicationEnd run_application(tovik::platform::FileLock& window_start,
                               std::optional<tovik::platform::FileLock>& ending) {
    auto build = build_context_on_large_stack();
    if (!build)
        return failed(k_build_failure, "unable to create thread with 8MiB stack");
    if (!build->result)
        return failed(k_build_failure,
                      "The generated application context failed during its creation: " + build->result.error());
    const auto& configuration = build->result->configuration;

    shell::gtk::GtkShellOptions options;
    options.serve_app_page = serve_app_page;
    options.window_icon_rgba = configuration.window_icon_rgba;
    if (auto state = tovik::platform::app_local_data_dir())
        options.app_data_directory = *state / "AppPages";
    auto backend = shell::gtk::GtkShell::create(std::move(options));
    if (!backend)
        return failed(k_build_failure, "error while building Tovik: " + backend.error());

    // The end may be asked for on any thread; the mark is only a start's convenience, so
    // one that cannot be taken leaves the start to answer as before.
    std::stop_callback mark_end((*backend)->closing(), [&ending] {
        try {
            if (auto marked = tovik::data_safety::mark_window_end())
                ending = std::move(*marked);
        } catch (const std::bad_alloc&) {
        }
    });
    // A backup under way stops between its steps as the end begins, so that the end waits
    // for it a moment only; the next start names it.
    std::stop_callback stop_backups((*backend)->closing(), [] { tovik::data_safety::stop_stoppable_work(); });
    tovik::app::ApplicationParts parts;
    parts.backend = std::move(*backend);
    parts.link_opener = std::make_unique<shell::GioLinkOpener>();
    parts.clipboard = std::make_unique<shell::gtk::GtkClipboard>();
    // Built before the application: the setup step starts the scheduler with them and the
    // first page call builds the command table with them, in either order.
    const tovik::app::ProgramServices& services = tovik::app::start_program_services();
    auto application = tovik::app::build_application(
        std::move(parts), services,
        [&services, &window_start](const shell::AppHandle& app) {
            auto set_up = tovik::app::setup_application(app, services, tovik::app::StorePreparation::done_before);
            window_start.release();
            return set_up;
        });
    if (!application)
        return failed(k_build_failure, "error while building Tovik: " + application.error());
    int code = application->run();
    // The scheduler's tick under way, then the tasks under way on the blocking pool, end
    // before the application and its shell go away and before any static data does. Tasks
    // not yet started are dropped: their windows are gone, and a run they would have
    // driven is recovered at the next start.
    tovik::app::stop_background_scheduler();
    tovik::ipc::finish_blocking_work(tovik::ipc::QueuedWork::drop);
    // The application and its windows go with this function, before any dialog shows.
    return {code, application->setup_failure()};
}

// SIGTERM, SIGINT and SIGHUP (a closed terminal) end the window through its own path
// whenever they come: with their default action, one in the middle of a start would end
// the program by the signal and leave the store's log beside it. They are taken before
// anything else of the program runs, right after the dynamic loader has placed the
// libraries and before any of them starts itself (that start is most of the time before main), except by the agent server,
// which keeps their default meaning.
void take_signals_first(int argc, char** argv, char**) {
    if (!(argc > 1 && std::strcmp(argv[1], "--mcp") == 0))
        tovik::platform::take_termination_signals();
}

[[gnu::used, gnu::section(".preinit_array")]] void (*const k_take_signals_first)(int, char**, char**) =
    take_signals_first;

}  // namespace

int main(int argc, char** argv) {
    // A closed standard output must end the agent connection through its own path.
    std::signal(SIGPIPE, SIG_IGN);
    tovik::platform::keep_freed_memory_for_reuse();
    // What would otherwise be made in the middle of a command (OpenSSL's set-up, the memory
    // answers) is made first, where its failure is the start's.
    if (!tovik::app::prepare_process_start(tovik::app::CryptoSetUp::at_start)) {
        std::fprintf(stderr, "%s\n", tovik::k_out_of_memory_text);
        std::fflush(stderr);
        std::_Exit(1);
    }
    // Memory that runs out where nothing nearer catches it ends the program with the
    // sentence, its locks let go on the way out, rather than with a signal.
    try {
        if (argc > 1 && std::strcmp(argv[1], "--mcp") == 0)
            return run_agent_server(argv);
        // The signals to end were taken before the libraries' own start (take_signals_first).
        return run_desktop(argv);
    } catch (const std::bad_alloc&) {
        std::fprintf(stderr, "%s\n", tovik::k_out_of_memory_text);
        return 1;
    }
}
