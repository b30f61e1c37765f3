// tovik-invoke COMMAND [JSON | -] [--window LABEL --url URL]
// tovik-invoke --mcp    (serves the agent connection, as `tovik --mcp` does)
//
// Runs one command through the origin gate and the dispatcher as the workspace window
// would (label "workspace-shell", page "tovik://localhost/index.html"), against the data
// directory of the environment, and prints the JSON answer on standard output (exit 0)
// or the error text as the last line of standard error (exit 1), after the work the call
// left running has ended. Standard output carries the answer alone: every other line
// written there while the command runs (a `debug_log` line) goes to standard error, and an
// error text is printed whole, each NUL in it written "\u0000".
// The arguments are the JSON text given, or with "-" the whole of standard input (a
// picture or a résumé is larger than a command line may be). The store is opened and
// upgraded first, as the program's start-up does; a command that only reads the store
// (the command table says which) uses it as it stands, repairing only runs whose carrier
// has ended (no write lock while every carrier lives), and one that never opens it skips
// the store's preparation altogether. The
// tool never keeps a window from starting: it holds the instance lock only for a start's
// own repairs. A call it cannot make (no command, a third argument, arguments that cannot
// be read or are not JSON) exits 2. A command that ends the program instead of answering
// (a recorded restore) ends the tool at once with exit 0, its answer the JSON string that
// says what happens next, and is refused while a window runs. The tool shows no window: a
// command whose work needs a website pane (a browser run's start, opening or clearing a
// website session) fails at once with "The browser pane is unavailable.", before writing
// anything.

#include <fcntl.h>
#include <unistd.h>

#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <new>
#include <optional>
#include <string>
#include <string_view>
#include <thread>

#include <nlohmann/json.hpp>

#include "agents/mcp_server.h"
#include "agents/question_sharing.h"
#include "app/application.h"
#include "app/command_registry.h"
#include "app/process_start.h"
#include "app/program_services.h"
#include "app/setup.h"
#include "data_safety/instance_lock.h"
#include "data_safety/pending_restore.h"
#include "data_safety/start_up.h"
#include "data_safety/store_occupancy.h"
#include "ipc/blocking_pool.h"
#include "ipc/command_table.h"
#include "json/writer.h"
#include "platform/descriptor_read.h"
#include "platform/folders.h"
#include "platform/memory_reuse.h"
#include "platform/no_room_text.h"
#include "platform/os_error.h"
#include "platform/process_marks.h"
#include "platform/shell/clipboard.h"
#include "platform/shell/gio_link_opener.h"
#include "platform/shell/headless/headless_shell.h"
#include "runs/advance/foreign_holds.h"
#include "runs/advance/live_run_advance.h"
#include "runs/advance/run_end_after_failure.h"
#include "store/sqlite/connection.h"
#include "store/sqlite/whole_call_wait.h"
#include "support/committed_work.h"
#include "support/crypto.h"
#include "support/out_of_memory.h"

namespace {

namespace shell = tovik::platform::shell;

// A command-line tool has no desktop session to own a clipboard.
class NoClipboard final : public shell::Clipboard {
public:
    tovik::Result<> write_text(std::string_view) override {
        return tovik::fail("The clipboard is not available outside the desktop program.");
    }
};

// A command may leave work running on the blocking pool after it answered (a local run
// driven on in the background, say). Declared after the application, this waits for that
// work and ends the pool when main returns, before the application and any static data
// that the pool's threads read go away.
struct FinishStartedWork {
    FinishStartedWork() = default;
    FinishStartedWork(const FinishStartedWork&) = delete;
    FinishStartedWork& operator=(const FinishStartedWork&) = delete;
    ~FinishStartedWork() { tovik::ipc::finish_blocking_work(tovik::ipc::QueuedWork::run); }
};

int usage() {
    std::fputs("usage: tovik-invoke COMMAND [JSON | -] [--window LABEL --url URL]\n"
               "       tovik-invoke --mcp\n",
               stderr);
    return 2;
}

// The arguments' text: as given, or standard input's for "-".
std::optional<std::string> arguments_text(const std::string& argument) {
    if (argument != "-")
        return argument;
    auto text = tovik::platform::read_to_end(STDIN_FILENO);
    if (!text) {
        std::fprintf(stderr, "The arguments could not be read from standard input: %s\n",
                     tovik::platform::os_error_text(text.error()).c_str());
        return std::nullopt;
    }
    return std::move(*text);
}

// What the command table says of the command: how it uses the store (an unknown name is
// answered by the dispatcher, after a start that repairs as for a command that writes)
// and whether it ends the program (a restart). As in the program, the services exist
// before the first command, which builds the table with them.
struct CommandNeeds {
    tovik::ipc::StoreUse store_use = tovik::ipc::StoreUse::writes;
    bool ends_program = false;
};

CommandNeeds needs_of(const std::string& command) {
    const tovik::ipc::CommandTable& table = tovik::app::command_table(tovik::app::start_program_services());
    return {table.store_use_of(command).value_or(tovik::ipc::StoreUse::writes),
            table.ends_application_on_success(command)};
}

constexpr const char* restart_beside_window_text =
    "Tovik is open in a window. Restore this backup from the window, or close Tovik first and try again.";

// The store as the program's own start-up leaves it. This tool is a guest of the store:
// with no window running, it takes the start-up and instance locks, does what a start
// does (leftovers of interrupted work, a waiting restore), may import or create the store
// and repairs what ended processes left unfinished (never a run another call still
// carries), then lets go of both locks before its command runs, so that however long
// that command takes a window can start beside it. A command that ends the program keeps
// them for its run: a window starting under it would go on with a store about to be
// replaced. Beside a running window, which repairs the store and may be restoring or
// importing right now, it only uses the store that window has put in place, and refuses
// a command that ends the program before anything is written: only the window can
// restart. A command that only reads skips the repairs either way; one that never opens
// the store skips all of it. Before it opens the store the tool takes its share of the
// store's occupancy lock, held until it ends, so that a start which would restore a
// backup meanwhile waits for it or leaves the restore for a later start.
tovik::Result<std::optional<tovik::data_safety::GuestStartUpLocks>> prepare_store(const CommandNeeds& needs) {
    if (needs.store_use == tovik::ipc::StoreUse::none)
        return std::nullopt;
    // The call's wait for another guest's start, its look at the store's shared memory and
    // its first write's turn and lock are one wait within one busy timeout: a guest stopped
    // inside its start holds the start-up lock and, at the same moment, what the call's
    // next wait needs (its draw, its turn, the write lock, the shared memory it is making).
    // Having waited that out, the call goes on beside the start as beside a window, and its
    // first write then waits only a moment, so that whatever the guest was stopped in the
    // whole call ends within its busy timeout and a margin. A start that itself waited out
    // the timeout for a holder stuck in its draw lets go as the call goes on, and the draw's
    // mark (platform/turn_queue.h) then keeps the call's first write from waiting for that
    // holder again. A command that ends the program waits for the start to be its own: it
    // must not meet another guest's start.
    std::optional<std::chrono::milliseconds> start_up_wait;
    if (!needs.ends_program) {
        tovik::store::begin_whole_call_wait(tovik::store::busy_timeout());
        start_up_wait = tovik::store::whole_call_wait_left();
    }
    auto locks = TRY(tovik::data_safety::acquire_guest_start_up_locks(tovik::data_safety::guest_window_start_wait,
                                                                        start_up_wait));
    if (!locks) {
        if (needs.ends_program)
            return tovik::fail(restart_beside_window_text);
        TRY(tovik::data_safety::enter_store());
        TRY(tovik::app::initialize_database(tovik::app::StoreOwner::running_instance, needs.store_use));
        return std::nullopt;
    }
    if (auto prepared = tovik::data_safety::prepare_data_directory(); !prepared)
        return tovik::fail("Tovik recovery stopped safely: " + prepared.error());
    TRY(tovik::data_safety::enter_store());
    // The repairs never keep the command waiting for a store another program holds: they
    // are left to a later start.
    TRY(tovik::app::initialize_database(tovik::app::StoreOwner::this_process, needs.store_use,
                                        tovik::app::RepairsBesideHolder::leave_for_later));
    if (needs.ends_program)
        return locks;
    return std::nullopt;
}

// A command that ends the program instead of answering (a recorded restore restarts
// it): this tool has nothing to restart, so it answers what happens next and ends; its
// next call, like the program's next start, applies what the command recorded.
int report_exit_without_answer(std::FILE* answer_output) {
    // What the command recorded stands (the next start applies it): memory that runs out
    // from here to the answer's end says that it was saved.
    try {
        tovik::store::end_store_use();
        tovik::data_safety::leave_store();
        auto data_dir = tovik::platform::app_data_dir();
        if (!data_dir) {
            std::fprintf(stderr, "%s\n", data_dir.error().c_str());
            return 1;
        }
        const std::string answer =
            tovik::json::to_text(nlohmann::json(tovik::data_safety::recorded_restore_outlook(*data_dir)));
        std::fwrite(answer.data(), 1, answer.size(), answer_output);
        std::fputc('\n', answer_output);
        return std::fflush(answer_output) == 0 ? 0 : 1;
    } catch (const std::bad_alloc&) {
        std::fprintf(stderr, "%s\n", tovik::k_saved_without_memory_text);
        return 1;
    }
}

// Standard output is the answer's channel: a caller reads it as the JSON answer. Lines the
// command itself writes there (a `debug_log` line, whose text is the caller's) would come
// before the answer and could pass for part of it, so from here on the process's standard
// output is its standard error, and the answer alone goes to the stream answered here, the
// original standard output. When it cannot be set apart, standard output is answered as it is.
std::FILE* set_answer_output_apart() {
    std::fflush(stdout);
    const int answer_fd = ::fcntl(STDOUT_FILENO, F_DUPFD_CLOEXEC, 3);
    if (answer_fd < 0)
        return stdout;
    std::FILE* answer_output = ::fdopen(answer_fd, "w");
    if (!answer_output || ::dup2(STDERR_FILENO, STDOUT_FILENO) < 0) {
        if (answer_output)
            std::fclose(answer_output);
        else
            ::close(answer_fd);
        return stdout;
    }
    return answer_output;
}

// Whether the call answered that memory ran out (nothing done, or saved without its answer):
// a run it carried that nothing drives any more then stopped for that want.
bool g_answered_want_of_memory = false;

// An error text as it is, except that a NUL, which would end a C string, is written as
// "\u0000" so that nothing after it is lost. Allocates nothing: it prints the sentence of a
// call whose memory has run out.
void print_error_text(std::string_view text) {
    if (text == tovik::k_out_of_memory_text || text == tovik::k_saved_without_memory_text)
        g_answered_want_of_memory = true;
    while (!text.empty()) {
        const std::size_t nul = text.find('\0');
        const std::size_t plain = nul == std::string_view::npos ? text.size() : nul;
        std::fwrite(text.data(), 1, plain, stderr);
        if (plain == text.size())
            break;
        std::fputs("\\u0000", stderr);
        text.remove_prefix(plain + 1);
    }
    std::fputc('\n', stderr);
}

// Prints the call's answer: a success's JSON text on `answer_output` (exit 0), an error's
// sentence on standard error (exit 1). Writing that text may find no memory; a call whose
// work committed a transaction or named a file (`may_have_written`) answers then as the program answers work saved without memory to show
// it, never the sentence that says nothing was done, so that a script does not repeat
// work that was done. An error that is that sentence already stays that sentence.
int print_answer(shell::AnswerKind kind, const shell::AnswerBody& answer_body, bool may_have_written,
                 std::FILE* answer_output) {
    // An error given as a value is printed from that value: the sentences of memory that ran
    // out are printed without allocating.
    if (kind != shell::AnswerKind::Success && !answer_body.is_text() && answer_body.json().is_string()) {
        print_error_text(answer_body.json().get_ref<const std::string&>());
        return 1;
    }
    try {
        // A written answer is printed where it stands, keeping its key order: an answer of
        // many megabytes (a tailored résumé) is not copied again.
        std::string written;
        if (!answer_body.is_text())
            written = tovik::json::to_text(answer_body.json());
        const std::string& text = answer_body.is_text() ? answer_body.text() : written;
        if (kind == shell::AnswerKind::Success) {
            std::fwrite(text.data(), 1, text.size(), answer_output);
            std::fputc('\n', answer_output);
            return std::fflush(answer_output) == 0 ? 0 : 1;
        }
        nlohmann::json error = answer_body.to_value();
        if (error.is_string())
            print_error_text(error.get_ref<const std::string&>());
        else
            print_error_text(text);
        return 1;
    } catch (const std::bad_alloc&) {
        const bool saved = kind == shell::AnswerKind::Success
                               ? may_have_written
                               : answer_body.is_text() && answer_body.text().find(
                                                              tovik::k_saved_without_memory_text) != std::string::npos;
        print_error_text(saved ? tovik::k_saved_without_memory_text : tovik::k_out_of_memory_text);
        return 1;
    }
}

// Waits for the work the call left running. A run it carries whose advance stopped because
// another program held the store longer than the busy timeout is advanced again, as the
// window's scheduler ticks would advance it there, until it has ended: the call never
// ends with its run left running, which the next call would fail as interrupted. When the
// holds outlast k_carrying_patience it ends with exit 1, saying so, the run left for the
// repair of a later start. Answers the call's exit code.
int carry_runs_to_their_end(const shell::AppHandle& app, int code) {
    const auto give_up_at = std::chrono::steady_clock::now() + tovik::runs::k_carrying_patience;
    for (;;) {
        tovik::ipc::wait_until_blocking_pool_idle();
        if (!tovik::runs::keeps_running_runs_stopped_by_busy_store())
            return code;
        if (std::chrono::steady_clock::now() >= give_up_at) {
            print_error_text("Another program kept Tovik's data busy for an hour, so the run this call started "
                             "could not go on. Tovik fails it at its next start; run the task again then.");
            return 1;
        }
        std::this_thread::sleep_for(tovik::runs::k_retry_pause);
        tovik::runs::retry_runs_stopped_by_busy_store(app);
    }
}

int run_tool(int argc, char** argv) {
    // The agent configuration this tool answers names the tool, so the tool serves the agent
    // connection as the program does with "--mcp"; a closed standard output must end it
    // through its own path.
    if (argc > 1 && std::strcmp(argv[1], "--mcp") == 0) {
        std::signal(SIGPIPE, SIG_IGN);
        const int code = tovik::agents::serve_agent_connection();
        tovik::agents::end_agent_store_use();
        return code;
    }
    std::string command;
    std::optional<std::string> arguments;
    std::string window = "workspace-shell";
    std::optional<std::string> url = std::string("tovik://localhost/index.html");
    for (int i = 1; i < argc; ++i) {
        std::string_view arg = argv[i];
        if (arg == "--window" && i + 1 < argc) {
            window = argv[++i];
        } else if (arg == "--url" && i + 1 < argc) {
            url = argv[++i];
        } else if (command.empty()) {
            command = arg;
        } else if (!arguments) {
            arguments = arg;
        } else {
            return usage();
        }
    }
    if (command.empty())
        return usage();
    std::FILE* const answer_output = set_answer_output_apart();

    shell::InvokeBody body;
    if (arguments) {
        auto text = arguments_text(*arguments);
        if (!text)
            return 2;
        auto parsed = shell::InvokeBody::from_json_text(std::move(*text));
        if (!parsed) {
            std::fprintf(stderr, "The arguments are not valid JSON: %s\n", parsed.error().c_str());
            return 2;
        }
        body = std::move(*parsed);
    }

    auto start_up_locks = prepare_store(needs_of(command));
    if (!start_up_locks) {
        // A disk without room is answered as a command's failure is (ipc/command_table).
        const tovik::Error& failure = start_up_locks.error();
        std::fprintf(stderr, "%s\n",
                     failure.is(tovik::ErrorKind::no_room) ? tovik::platform::no_room_text("try again").c_str()
                                                           : failure.c_str());
        return 1;
    }

    // No loop runs here, so work that needs the main thread (a website pane) is refused at
    // once rather than left to wait out its deadline. No page shows what it sends either, so
    // its events are dropped (a long run it carries publishes its state at every step).
    auto backend = std::make_unique<shell::headless::HeadlessShell>(shell::headless::PostedTasks::never_run,
                                                                    shell::headless::SentEvents::dropped);
    shell::headless::HeadlessShell& headless = *backend;
    tovik::app::ApplicationParts parts{std::move(backend), std::make_unique<shell::GioLinkOpener>(),
                                       std::make_unique<NoClipboard>()};
    auto application = tovik::app::build_application(std::move(parts), tovik::app::start_program_services(), nullptr);
    if (!application) {
        std::fprintf(stderr, "%s\n", application.error().c_str());
        return 1;
    }
    FinishStartedWork finish_started_work;

    // This thread only waits for the answer, so a read is answered on it.
    const std::uint64_t committed_before = tovik::support::committed_work_of_this_process();
    auto answer = headless.invoke(window, url, command, std::move(body), shell::CallArrival::waiting_thread);
    // A call met by memory that stayed short may owe its answer until memory returns, which
    // the wait hands over as it looks now and then.
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::hours(1);
    std::optional<int> exited;
    while (!(exited = answer.wait_for_answer_or_exit(std::chrono::milliseconds(100))) && !answer.answered() &&
           !answer.dropped() && std::chrono::steady_clock::now() < deadline)
        shell::answer_owed_calls();
    if (exited)
        return report_exit_without_answer(answer_output);
    // A call dropped without an answer had no memory left even to say so.
    if (!answer.answered()) {
        tovik::ipc::wait_until_blocking_pool_idle();
        const bool saved = tovik::support::committed_work_of_this_process() != committed_before;
        print_error_text(saved ? tovik::k_saved_without_memory_text : tovik::k_out_of_memory_text);
        return 1;
    }
    const shell::AnswerKind kind = answer.kind();
    // An error's sentence is the last line on standard error: the lines that the work the
    // call left running logs (a run driven on that stops for want of memory) come before it.
    if (kind != shell::AnswerKind::Success)
        tovik::ipc::wait_until_blocking_pool_idle();
    const int code = print_answer(kind, answer.take_body(),
                                  tovik::support::committed_work_of_this_process() != committed_before, answer_output);
    return carry_runs_to_their_end(application->handle(), code);
}

}  // namespace

int main(int argc, char** argv) {
    tovik::platform::keep_freed_memory_for_reuse();
    // Memory that runs out anywhere in the tool (reading its arguments, its start, its
    // command, printing the answer) ends it with the sentence rather than a signal, once
    // the work it started has ended.
    // What would otherwise be made in the middle of a command (the memory answers, and for
    // the agent server, which keeps running, OpenSSL's set-up) is made first, where its
    // failure is the start's. A call sets OpenSSL up only if its command needs it.
    const bool agent_server = argc > 1 && std::strcmp(argv[1], "--mcp") == 0;
    if (!tovik::app::prepare_process_start(agent_server ? tovik::app::CryptoSetUp::at_start
                                                        : tovik::app::CryptoSetUp::at_first_use)) {
        std::fprintf(stderr, "%s\n", tovik::k_out_of_memory_text);
        std::fflush(stderr);
        std::_Exit(1);
    }
    int code = 1;
    try {
        code = run_tool(argc, argv);
    } catch (const std::bad_alloc&) {
        print_error_text(tovik::k_out_of_memory_text);
    }
    // Whatever the call committed is in the store file itself once the tool has ended (the
    // agent server ends its own use under its lock).
    if (!agent_server) {
        // A run that the call carried and could not fail (memory that stayed short) is failed
        // first, on a connection the call kept, with the memory kept for the process's last
        // work at hand; so is one that the want of memory left with nothing to drive it
        // before anything listed it (its start's answer and its advance's hand-over).
        if (g_answered_want_of_memory)
            tovik::runs::list_runs_this_process_left_running(tovik::k_out_of_memory_text);
        tovik::runs::fail_runs_left_before_store_use_ends();
        tovik::store::end_store_use();
        // One that even this could not fail (a disk that stayed full) is failed now, with the
        // log emptied and this process's connections closed.
        tovik::runs::fail_runs_left_at_process_end();
        // One that even this could not end (the store refused since, given a second name)
        // was not carried through: the call says why as its last line and exits 1, whatever
        // its command answered at the run's start, rather than end as though its run had.
        if (const std::optional<std::string> reason = tovik::runs::reason_of_run_left_running()) {
            print_error_text(*reason);
            code = 1;
        }
    }
    // A call that failed ends without the process's finalisers, its store use already ended
    // above and its output flushed: one whose memory ran out for good may have lost a thread
    // while that thread held the dynamic loader's lock, which the loader's finaliser would
    // then wait for for ever. So does one whose OpenSSL set-up failed, which may have left
    // OpenSSL half set up, with its finaliser registered.
    // Its marks as a run's carrier go first, as a normal exit removes them.
    if (code != 0 || tovik::support::crypto_set_up_failed()) {
        tovik::platform::remove_this_process_marks();
        std::fflush(nullptr);
        std::_Exit(code);
    }
    return code;
}
