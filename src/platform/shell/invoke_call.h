#pragma once
// One call of a page to a Tovik command as the shell hands it to the invoke handler:
// who sent it, what it carries, and the responder through which it is answered once.

#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json_fwd.hpp>

#include "platform/shell/app_handle.h"
#include "support/result.h"

namespace tovik::platform::shell {

// The most values the arguments of one call read from a text may hold, containers and
// their elements and members counted: twenty times the 50,000 values of the largest list
// of items a command takes, so that arguments of tens of millions of small values are
// refused at about 100 MB instead of building gigabytes.
inline constexpr std::uint64_t k_most_argument_values = 1'048'576;

// The argument body of a call: a JSON value (null when the page sent none) or a raw
// byte payload. The two stay apart because a raw payload is never read as arguments.
// Copies share the JSON value, which never changes once made; any thread.
class InvokeBody {
public:
    InvokeBody();  // JSON null
    static InvokeBody from_json(nlohmann::json value);
    // The value of a JSON text, with the text kept beside it: a value holds only the last
    // of a key given twice in one object, while its text still shows the repeat. Fails
    // with the JSON reader's sentence, also for a text of more than
    // `k_most_argument_values` values, which it refuses before it builds more.
    static Result<InvokeBody> from_json_text(std::string text);
    static InvokeBody from_raw(std::vector<std::uint8_t> bytes);

    bool is_json() const { return m_json != nullptr; }
    bool is_raw() const { return m_json == nullptr; }

    // Requires: is_json().
    const nlohmann::json& json() const;
    // The text the JSON value was read from; null for a body made from a value or bytes.
    const std::string* json_text() const { return m_text.get(); }
    // Requires: is_raw().
    const std::vector<std::uint8_t>& raw() const { return m_raw; }

private:
    std::shared_ptr<const nlohmann::json> m_json;
    std::shared_ptr<const std::string> m_text;
    std::vector<std::uint8_t> m_raw;
};

enum class AnswerKind { Success, Error };

// What a call answers: a JSON value, or JSON text that a record's text writer has already
// written. A value's object keys come out in ascending order when it is written; a written
// text travels byte for byte, so its keys keep the order its writer gave them. Copies share
// the value, which never changes once made; any thread.
class AnswerBody {
public:
    AnswerBody();  // JSON null
    AnswerBody(std::nullptr_t) : AnswerBody() {}
    // Implicit, so that every value answer reads as before.
    AnswerBody(nlohmann::json value);
    // Requires: `text` holds exactly one JSON document.
    static AnswerBody from_text(std::string text);
    // A value made before, shared rather than copied: making it allocates nothing.
    // Requires: `value` is not null.
    static AnswerBody shared(std::shared_ptr<const nlohmann::json> value);

    bool is_text() const { return m_value == nullptr; }
    // Requires: is_text().
    const std::string& text() const { return m_text; }
    // Requires: !is_text().
    const nlohmann::json& json() const;
    // The answer as a JSON value whichever form it has; a written text is read back, so
    // its keys are then in ascending order. A text that does not read gives null.
    nlohmann::json to_value() const;

private:
    std::shared_ptr<const nlohmann::json> m_value;
    std::string m_text;
};

// Takes a call's one answer to the page. A backend supplies it; the responder may call
// it on any thread, so a backend whose pages live on the main thread marshals there.
using AnswerSink = std::function<void(AnswerKind kind, AnswerBody&& body)>;

// Answers one call exactly once, from whichever thread ends up holding it. Move it into
// a pool task to answer later. A second answer is refused: it is not delivered, a line
// naming the command is logged, and the method returns false. Answer values are never
// logged.
class Responder {
public:
    Responder();  // holds no call; every answer is refused
    Responder(std::string command, AnswerSink sink);
    Responder(Responder&&) noexcept;
    Responder& operator=(Responder&&) noexcept;
    Responder(const Responder&) = delete;
    Responder& operator=(const Responder&) = delete;
    ~Responder();

    // The call succeeds with `body` (null for a command that returns nothing).
    bool resolve(AnswerBody body);
    // The call fails with `body`; the page receives it as the failure of its call.
    bool reject(AnswerBody body);
    // The call fails with the JSON string `message`, the form of every error text.
    bool reject_with_text(std::string_view message);

    // Answers that memory ran out (support/out_of_memory.h) when the call is held and not
    // yet answered. The answer's text was made as the program started, so that making it
    // needs no memory; a sink that cannot hand it over for want of memory (a window's,
    // which marshals it to the main thread) leaves the call unanswered for now: the call
    // is kept, past this responder's end, until answer_owed_calls hands the answer over.
    void reject_for_want_of_memory() noexcept;

    // The same with k_saved_without_memory_text: for a call whose work was made durable
    // before memory ran out.
    void reject_saved_without_memory() noexcept;

    // Lets go of the call without an answer and without the log line of a dropped call,
    // for a command whose success ends the application instead (a restart).
    void leave_unanswered();

    bool holds_call() const { return m_state != nullptr; }
    // True once an answer went out. Any thread.
    bool answered() const;

private:
    bool answer(AnswerKind kind, AnswerBody&& body);
    // Fails the call, held and not yet answered, with an answer made before.
    void reject_with_made_answer(const std::shared_ptr<const nlohmann::json>& made) noexcept;

    friend void answer_owed_calls() noexcept;

    struct State;
    std::unique_ptr<State> m_state;
};

// Hands over the memory answers that found no memory to be handed over before (their calls
// kept since, in room made by prepare_memory_answers), until one still cannot be: called
// now and then by whatever waits for calls to be answered (the window's main loop, a
// thread that waits for its call), so that a call met by memory that stayed short is
// answered once memory returns. Any thread; allocates only what the sinks do.
void answer_owed_calls() noexcept;

// The thread a call arrives on, which says what its work may do there.
enum class CallArrival {
    // The shell's main thread, which never waits for the store: every call of the window's
    // pages arrives there.
    main_thread,
    // A thread of the caller's own that waits for the answer anyway (a connection of the
    // page test host, the one call of tovik-invoke): a read that the order of calls lets
    // start at once runs there, instead of being handed to another thread and answered back.
    waiting_thread,
};

// Everything the invoke handler learns about one call. Movable into a worker thread.
struct InvokeCall {
    std::string command;  // as the page sent it
    InvokeBody body;
    std::string webview_label;            // the label of the web view that sent the call
    std::optional<std::string> page_url;  // the URL loaded in that web view when the call
                                          // arrived; absent when the shell had none
    Responder responder;
    AppHandle app;  // the application that received the call
    CallArrival arrival = CallArrival::main_thread;
};

// The one invoke handler of the application. Called on the thread the call arrived on
// (CallArrival): the main thread for every call of the window's pages. It returns true when it took the call: it then answers through the responder,
// at once or later (moving the responder, or the whole call, into a task). It returns
// false, leaving the responder in the call unanswered, for a command it does not know;
// the shell then answers "Command {name} not found" itself.
using InvokeHandler = std::function<bool(InvokeCall& call)>;

// Makes the two answers that reject_for_want_of_memory and reject_saved_without_memory give
// without allocating. Called once at the start of every program, before any command; throws
// std::bad_alloc when they cannot be made.
void prepare_memory_answers();

}  // namespace tovik::platform::shell
