#include "ipc/command_table.h"

#include <algorithm>
#include <new>
#include <string_view>

#include <nlohmann/json.hpp>

#include "ipc/blocking_pool.h"
#include "ipc/command_args.h"
#include "ipc/idle_memory.h"

namespace tovik::ipc {

namespace {

constexpr size_t shortest_name = 9;
constexpr size_t longest_name = 38;

void answer_call(const CommandWork& work, platform::shell::InvokeCall& call, bool answer_success,
                 const ErrorForm* error_form) {
    CommandArgs args(call.command, call.body);
    CommandContext context{call.app, call.webview_label, call.page_url};
    auto answer = work(args, context);
    if (answer && answer_success)
        call.responder.resolve(std::move(*answer));
    else if (answer)
        call.responder.leave_unanswered();
    else if (error_form)
        call.responder.reject((*error_form)(answer.error()));
    else
        call.responder.reject_with_text(answer.error());
}

// Every command passes here, on whichever thread it runs. A work that runs out of memory
// (an allocation throws) gives up what it held on the way out, and the call answers a
// sentence: the process and every other call go on.
void run_and_answer(const CommandWork& work, platform::shell::InvokeCall& call, bool answer_success = true,
                    const ErrorForm* error_form = nullptr) {
    try {
        const CommandUnderWay under_way;
        answer_call(work, call, answer_success, error_form);
    } catch (const std::bad_alloc&) {
        call.responder.reject_for_want_of_memory();
    }
}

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
    if (entry.execution == Execution::main_thread) {
        run_and_answer(*entry.work, call, true, entry.error_form.get());
        return true;
    }
    // The call is shared with its task, so that it can still be answered when no memory or
    // no thread can be found to hand the task over.
    std::shared_ptr<platform::shell::InvokeCall> handed;
    try {
        handed = std::make_shared<platform::shell::InvokeCall>(std::move(call));
        platform::shell::AppHandle app = handed->app;
        auto task = [work = entry.work, answer_success = entry.answer_success, error_form = entry.error_form,
                     handed]() { run_and_answer(*work, *handed, answer_success, error_form.get()); };
        const StoreLine line = entry.store_use == StoreUse::none ? StoreLine::store_free : StoreLine::store;
        if (entry.execution == Execution::synchronous && line == StoreLine::store)
            run_in_call_order(app, std::move(task), entry.call_kind);
        else if (entry.execution == Execution::synchronous)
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
