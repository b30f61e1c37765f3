#include "ipc/command_table.h"

#include <algorithm>
#include <cstdio>
#include <new>
#include <string_view>

#include <nlohmann/json.hpp>

#include "ipc/blocking_pool.h"
#include "ipc/command_args.h"
#include "ipc/idle_memory.h"
#include "platform/no_room_text.h"
#include "platform/shell/app_work.h"
#include "platform/shell/shell.h"
#include "support/committed_work.h"
#include "support/out_of_memory.h"

namespace tovik::ipc {

namespace {

constexpr size_t shortest_name = 9;
constexpr size_t longest_name = 38;

// Whether the work of a call has made anything durable since `committed_before` (its
// thread's count as the call began): from then on, memory that runs out answers that the
// work was saved.
bool committed_since(std::uint64_t committed_before) {
    return support::committed_work_of_this_thread() != committed_before;
}

// A failure as its caller reads it: a disk without room for the store's writes says where
// and what to do, whichever text the store gave ("database or disk is full", or "disk I/O
// error" for a disk with a few kilobytes left), and every other failure is its own sentence.
Error answered_error(const Error& error) {
    if (error.is(ErrorKind::no_room))
        return Error(ErrorKind::no_room, platform::no_room_text("try again"));
    return error;
}

void answer_call(const CommandWork& work, platform::shell::InvokeCall& call, bool answer_success,
                 const ErrorForm* error_form, std::uint64_t committed_before) {
    CommandArgs args(call.command, call.body);
    CommandContext context{call.app, call.webview_label, call.page_url};
    auto answer = work(args, context);
    if (!answer && answer.error().is(ErrorKind::out_of_memory) && committed_since(committed_before))
        call.responder.reject_saved_without_memory();
    else if (answer && answer_success)
        call.responder.resolve(std::move(*answer));
    else if (answer)
        call.responder.leave_unanswered();
    else if (error_form)
        call.responder.reject((*error_form)(answered_error(answer.error())));
    else
        call.responder.reject_with_text(answered_error(answer.error()));
}

// Every command passes here, on whichever thread it runs. A work that runs out of memory
// (an allocation throws) gives up what it held on the way out, and the call answers a
// sentence: the memory sentence, or, once the work has committed a transaction or named a
// file, k_saved_without_memory_text, which covers the call from its commit to its answer's
// last byte (reading the saved records back, converting them, handing the answer over); so
// does a work that ends by any other exception (a library that throws where
// no command expects it), with its own sentence when it has one (interrupted_work.h) and
// k_unexpected_end_text otherwise: the process and every other call go on.
void run_and_answer(const CommandWork& work, platform::shell::InvokeCall& call, bool answer_success = true,
                    const ErrorForm* error_form = nullptr) {
    const std::uint64_t committed_before = support::committed_work_of_this_thread();
    try {
        const CommandUnderWay under_way;
        answer_call(work, call, answer_success, error_form, committed_before);
    } catch (const RestartNeeded&) {
        // A library that cannot set itself up again in this process: a retry cannot help.
        if (committed_since(committed_before)) {
            call.responder.reject_saved_without_memory();
        } else {
            try {
                call.responder.reject_with_text(k_restart_after_memory_text);
            } catch (const std::bad_alloc&) {
                call.responder.reject_for_want_of_memory();
            }
        }
    } catch (const std::bad_alloc&) {
        if (committed_since(committed_before))
            call.responder.reject_saved_without_memory();
        else
            call.responder.reject_for_want_of_memory();
    } catch (...) {
        std::fprintf(stderr, "[tovik-ipc] The command %s ended by an unexpected exception.\n", call.command.c_str());
        if (call.responder.holds_call() && !call.responder.answered()) {
            try {
                call.responder.reject_with_text(k_unexpected_end_text);
            } catch (const std::bad_alloc&) {
                call.responder.reject_for_want_of_memory();
            }
        }
    }
}

// A call's work on its way to the thread that runs it. Dropped without running while its
// application goes on (its hand-over to a thread found no memory, after the dispatch had
// returned), it answers the memory sentence, so that no page waits for ever; dropped by its
// application's end, it answers nothing.
class CommandTask {
public:
    CommandTask(std::shared_ptr<const CommandWork> work, bool answer_success,
                std::shared_ptr<const ErrorForm> error_form, std::shared_ptr<platform::shell::InvokeCall> handed)
        : m_work(std::move(work)), m_error_form(std::move(error_form)), m_handed(std::move(handed)),
          m_answer_success(answer_success) {}
    CommandTask(CommandTask&&) noexcept = default;
    CommandTask(const CommandTask&) = delete;
    CommandTask& operator=(const CommandTask&) = delete;
    CommandTask& operator=(CommandTask&&) = delete;
    ~CommandTask() {
        if (m_handed && !m_ran && (!m_handed->app.valid() || !m_handed->app.work()->ended()))
            m_handed->responder.reject_for_want_of_memory();
    }

    void operator()() {
        m_ran = true;
        run_and_answer(*m_work, *m_handed, m_answer_success, m_error_form.get());
    }

private:
    std::shared_ptr<const CommandWork> m_work;
    std::shared_ptr<const ErrorForm> m_error_form;
    std::shared_ptr<platform::shell::InvokeCall> m_handed;
    bool m_answer_success;
    bool m_ran = false;
};

}  // namespace

bool CommandTable::add_checked(std::string name, Execution execution, CommandWork work, StoreUse store_use,
                               std::optional<CallKind> call_kind) {
    const bool snake_case = std::ranges::all_of(name, [](char c) {
        return (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '_';
    });
    std::optional<std::string> mistake;
    if (name.size() < shortest_name || name.size() > longest_name)
        mistake = "The command name `" + name + "` is not 9 to 38 bytes long.";
    else if (!snake_case)
        mistake = "The command name `" + name + "` is not snake_case.";
    else if (m_commands.contains(name))
        mistake = "The command `" + name + "` is added twice.";
    if (mistake) {
        if (!m_first_mistake)
            m_first_mistake = std::move(mistake);
        return false;
    }
    const CallKind kind = call_kind.value_or(store_use == StoreUse::reads ? CallKind::read : CallKind::write);
    m_commands.emplace(std::move(name),
                       Entry{execution, store_use, kind, std::make_shared<const CommandWork>(std::move(work))});
    return true;
}

void CommandTable::add(std::string name, Execution execution, CommandWork work, StoreUse store_use,
                       std::optional<CallKind> call_kind) {
    add_checked(std::move(name), execution, std::move(work), store_use, call_kind);
}

void CommandTable::add_unanswered_on_success(std::string name, CommandWork work) {
    if (add_checked(name, Execution::asynchronous, std::move(work), StoreUse::writes))
        m_commands.find(name)->second.answer_success = false;
}

void CommandTable::add_with_error_form(std::string name, Execution execution, CommandWork work,
                                      ErrorForm error_form) {
    if (add_checked(name, execution, std::move(work), StoreUse::writes))
        m_commands.find(name)->second.error_form = std::make_shared<const ErrorForm>(std::move(error_form));
}

Result<> CommandTable::check() const {
    return fail_with(m_first_mistake);
}

bool CommandTable::dispatch_command(platform::shell::InvokeCall& call) const {
    if (call.command.size() < shortest_name || call.command.size() > longest_name)
        return false;
    auto found = m_commands.find(std::string_view(call.command));
    if (found == m_commands.end())
        return false;
    const Entry& entry = found->second;
    const bool arrived_on_waiting_thread = call.arrival == platform::shell::CallArrival::waiting_thread;
    // A call that arrived off the main thread still runs there when the shell has a loop to
    // run it (its work touches the windows); a tool without a loop runs it where it came.
    if (entry.execution == Execution::main_thread &&
        (!arrived_on_waiting_thread || !call.app.valid() || !call.app.shell().runs_posted_tasks())) {
        run_and_answer(*entry.work, call, true, entry.error_form.get());
        return true;
    }
    // The call is shared with its task, so that it can still be answered when no memory or
    // no thread can be found to hand the task over.
    std::shared_ptr<platform::shell::InvokeCall> handed;
    try {
        handed = std::make_shared<platform::shell::InvokeCall>(std::move(call));
        platform::shell::AppHandle app = handed->app;
        if (entry.execution == Execution::main_thread) {
            app.shell().post_to_main([work = entry.work, error_form = entry.error_form, handed] {
                run_and_answer(*work, *handed, true, error_form.get());
            });
            return true;
        }
        std::move_only_function<void()> task = CommandTask(entry.work, entry.answer_success, entry.error_form, handed);
        const StoreLine line = entry.store_use == StoreUse::none ? StoreLine::store_free : StoreLine::store;
        if (entry.execution == Execution::synchronous && line == StoreLine::store) {
            // A read that may start now is answered on the thread that waits for it: handing
            // it to a read thread and its answer back costs more than a short read itself.
            if (arrived_on_waiting_thread && entry.call_kind == CallKind::read &&
                run_read_here_if_its_turn(app, task))
                return true;
            run_in_call_order(app, std::move(task), entry.call_kind);
        } else if (entry.execution == Execution::synchronous)
            run_blocking_in_order(app, std::move(task), line);
        else
            run_blocking(app, std::move(task), line);
    } catch (const std::bad_alloc&) {
        (handed ? handed->responder : call.responder).reject_for_want_of_memory();
    }
    return true;
}

bool CommandTable::contains(std::string_view name) const { return m_commands.contains(name); }

std::optional<Execution> CommandTable::execution_of(std::string_view name) const {
    auto found = m_commands.find(name);
    if (found == m_commands.end())
        return std::nullopt;
    return found->second.execution;
}

std::optional<StoreUse> CommandTable::store_use_of(std::string_view name) const {
    auto found = m_commands.find(name);
    if (found == m_commands.end())
        return std::nullopt;
    return found->second.store_use;
}

bool CommandTable::ends_application_on_success(std::string_view name) const {
    auto found = m_commands.find(name);
    return found != m_commands.end() && !found->second.answer_success;
}

std::vector<std::string> CommandTable::names() const {
    std::vector<std::string> names;
    for (const auto& [name, entry] : m_commands)
        names.push_back(name);
    return names;
}

}  // namespace tovik::ipc
