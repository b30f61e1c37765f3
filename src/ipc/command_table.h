#pragma once
// The dispatcher: one table from command name to the wrapper that reads the command's
// arguments, runs its work and answers the call. Areas add their commands; the table
// keeps no state beyond them.

#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json_fwd.hpp>

#include "ipc/call_order.h"
#include "platform/shell/invoke_call.h"
#include "support/result.h"

namespace tovik::ipc {

class CommandArgs;

// The answer of a command whose work ended by an exception that nothing on its way caught
// (a library that throws where the command expects none): the call is answered and the
// process goes on. What the work had committed stays; a transaction it left open is
// rolled back as its connection goes.
inline constexpr char k_unexpected_end_text[] =
    "Tovik could not finish this request because of an unexpected error. Try again.";

// What a command's work may know about its call besides the arguments.
struct CommandContext {
    platform::shell::AppHandle app;
    std::string webview_label;
    std::optional<std::string> page_url;
};

// Reads the arguments, runs the work and gives the answer or the error text, which is
// answered unchanged. The answer is a JSON value (null for a command that returns nothing;
// a work returning Result<nlohmann::json> converts as it stands) or, where the command
// answers with a record's text writer, that text (see `written_answer`), which the
// dispatcher passes through unchanged.
using CommandWork = std::function<Result<platform::shell::AnswerBody>(const CommandArgs& args,
                                                                      const CommandContext& context)>;

// Turns a command's error text into the value its call fails with, for the few commands
// whose pages tell some failures apart by a code rather than by their sentence.
using ErrorForm = std::function<platform::shell::AnswerBody(const std::string& error)>;

// Where a command runs. No command's work waits on the main thread for the store: another
// process may hold the store's write lock for seconds, and the window would stop drawing
// and answering meanwhile.
enum class Execution {
    // Runs on the blocking pool in the order the calls came (call_order.h: a write alone,
    // after every call before it; reads beside each other, after every write before them)
    // and answers from there: its work does not touch the windows. A read that arrived on a
    // thread that waits for it (CallArrival::waiting_thread) runs on that thread instead
    // when its turn has come already. Commands that never open the store (StoreUse::none)
    // keep a line of their own, one call at a time, so that none waits behind another
    // command's wait for the store.
    synchronous,
    // Runs on the main thread inside the dispatcher: its work touches the windows, web
    // views or clipboard directly, which belong to that thread. Keep it short. A call that
    // arrived on another thread is posted to the main thread, or, in a shell that runs no
    // loop (a tool), run where it arrived.
    main_thread,
    // Runs on the blocking pool beside other calls and answers from there; commands that
    // never open the store have threads of their own.
    asynchronous,
};

// What a command does to the store. A tool that runs one command beside other processes
// (tovik-invoke) repairs and upgrades the store first, under its write lock, only for a
// command that writes: one that only reads answers from the store as it stands, and never
// waits for another process's write; one that never opens the store is run without any
// of the store's preparation.
enum class StoreUse {
    none,    // never opens the store
    reads,   // reads the store and changes no row
    writes,  // may change rows
};

class CommandTable {
public:
    // Adds a command whose name is snake_case (lowercase letters, digits and underscores) of 9
    // to 38 bytes and not in the table yet. A name outside these rules is a mistake of the
    // program's own: it is not added (a name held already keeps its first command), and
    // check() answers the mistake. A synchronous command is a read in call order when it
    // only reads the store (which then changes nothing else either), a write otherwise,
    // unless `call_kind` says it is a read: one whose only writes complete what every
    // reader would find alike, under the write lock, so that no call can tell them apart.
    void add(std::string name, Execution execution, CommandWork work, StoreUse store_use = StoreUse::writes,
             std::optional<CallKind> call_kind = std::nullopt);

    // An asynchronous command whose success ends the application (a restart): a
    // successful call is left unanswered, since its page goes away; failures are answered.
    void add_unanswered_on_success(std::string name, CommandWork work);

    // A command whose failures are answered in `error_form` instead of as a JSON string.
    void add_with_error_form(std::string name, Execution execution, CommandWork work, ErrorForm error_form);

    // Success when every command added kept the rules of add(); else the sentence of the
    // first mistake.
    Result<> check() const;

    // Hands an admitted call to its command. Answers true for every name in the table
    // (the call is then answered, at once or later, unless it is asynchronous and its
    // application ends before it starts) and false for any other name, leaving the call
    // unanswered for the shell's "Command {name} not found".
    bool dispatch_command(platform::shell::InvokeCall& call) const;

    bool contains(std::string_view name) const;
    std::optional<Execution> execution_of(std::string_view name) const;
    // How the command uses the store; none for a name the table does not hold.
    std::optional<StoreUse> store_use_of(std::string_view name) const;
    // Whether a success of the command ends the application (add_unanswered_on_success):
    // work only a running window can finish. False for a name the table does not hold.
    bool ends_application_on_success(std::string_view name) const;
    std::vector<std::string> names() const;

private:
    // Adds the command when its name keeps the rules, else remembers why not; answers whether
    // it was added.
    bool add_checked(std::string name, Execution execution, CommandWork work, StoreUse store_use,
                     std::optional<CallKind> call_kind = std::nullopt);

    struct Entry {
        Execution execution;
        StoreUse store_use = StoreUse::writes;
        CallKind call_kind = CallKind::write;
        std::shared_ptr<const CommandWork> work;
        bool answer_success = true;
        std::shared_ptr<const ErrorForm> error_form;  // none: the error text as a JSON string
    };
    std::map<std::string, Entry, std::less<>> m_commands;
    std::optional<std::string> m_first_mistake;
};

}  // namespace tovik::ipc
