#pragma once
// Reading a command's arguments by their camelCase keys from the call's JSON body, with
// the failure texts every command gives ("invalid args `id` for command `delete_worker`:
// command delete_worker missing required key id").

#include <algorithm>
#include <atomic>
#include <optional>
#include <string>
#include <string_view>

#include <nlohmann/json.hpp>

#include "platform/shell/invoke_call.h"
#include "records/engine/json_forms.h"
#include "support/result.h"

namespace tovik::ipc {

class CommandArgs {
public:
    // `body` must outlive the arguments object.
    CommandArgs(std::string_view command, const platform::shell::InvokeBody& body)
        : m_command(command), m_body(body) {}

    std::string_view command() const { return m_command; }

    // A required argument: a missing key fails, null fails as the kind's wrong type.
    template <class T>
    Result<T> required(std::string_view key) const {
        const nlohmann::json* value = TRY(lookup(key));
        if (!value)
            return fail(wrap(key, "command " + m_command + " missing required key " + std::string(key)));
        auto read = records::read_from_value<T>(*value);
        if (!read)
            return fail(wrap(key, read.error()));
        return std::move(*read);
    }

    // An optional argument: a missing key or null gives no value.
    template <class T>
    Result<std::optional<T>> optional(std::string_view key) const {
        const nlohmann::json* value = TRY(lookup(key));
        if (!value || value->is_null())
            return std::optional<T>{};
        auto read = records::read_from_value<T>(*value);
        if (!read)
            return fail(wrap(key, read.error()));
        return std::optional<T>(std::move(*read));
    }

    // As `required`, for an input whose records must not repeat a key. A JSON value keeps
    // only the last of a repeated key, so when the call came as JSON text the argument is
    // read once more from that text, where a key given twice in one of its records fails
    // ("duplicate field `name`"). Objects the records hold as free JSON values may repeat
    // keys, as they may everywhere else.
    template <class T>
    Result<T> required_without_repeats(std::string_view key) const {
        T value = TRY(required<T>(key));
        T again{};
        TRY(read_again_from_text(key, records::kind_ops<T>(), &again));
        return value;
    }

private:
    // Reads every argument `key` of the call's JSON text into `scratch` with `kind`;
    // nothing for a call made from a value.
    Result<> read_again_from_text(std::string_view key, const records::KindOps& kind, void* scratch) const;

    // The value under `key`, or nullptr when the key is absent (a null body has no keys).
    // Fails for a raw byte body.
    Result<const nlohmann::json*> lookup(std::string_view key) const;
    std::string wrap(std::string_view key, std::string_view reason) const;

    std::string m_command;
    const platform::shell::InvokeBody& m_body;
};

// An answer written by the record's text writer, so its keys keep their declared order;
// for commands whose answer is a record's text form rather than its JSON value.
// The answer's room is made at once for the size the last answer of the kind took and an
// eighth more, instead of growing by doubling through every size below it: an answer of
// hundreds of megabytes (Home on a million tasks) would otherwise be copied into each
// larger buffer and need half as much memory again at its peak, which then passes what
// the heap keeps between answers. The size is the process's, not the thread's: the
// blocking pool runs each call on whichever of its threads is free, so a size kept per
// thread would be unknown to most calls of a page. Room the answer leaves unused is never
// touched, so it is given no pages.
template <class T>
platform::shell::AnswerBody written_answer(const T& record) {
    static std::atomic<std::size_t> last_size = 0;
    const std::size_t room = last_size.load(std::memory_order_relaxed);
    std::string text;
    text.reserve(room + room / 8);
    records::write_kind_text(text, record);
    last_size.store(text.size(), std::memory_order_relaxed);
    return platform::shell::AnswerBody::from_text(std::move(text));
}

}  // namespace tovik::ipc
