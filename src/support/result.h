#pragma once
// The one error idiom of the program: a value, or an error that says in a sentence what went
// wrong and, where some caller decides what to do by it, what kind of failure it is.

#include <cstdint>
#include <expected>
#include <iosfwd>
#include <optional>
#include <string>
#include <utility>

namespace tovik {

// What a caller may decide on besides the sentence. A kind exists only because some caller
// decides on it; a caller never matches the sentence instead. Every other failure is
// `unspecified`: its sentence is all there is to it.
enum class ErrorKind : std::uint8_t {
    unspecified,
    busy,             // another connection held the store: nothing was written; the same work may be tried again
    in_use,           // refused because a live run holds the worker or its website session
    stale,            // what the work was asked for changed before it began (a scheduled run's occurrence)
    closing,          // the program is closing under the work, which its next start takes up again
    duplicate,        // the work would only repeat what exists (campaign copy like an earlier post)
    too_large,        // the input is larger than its reader's limit
    exists,           // the name to be given is taken
    invalid_address,  // a stored address is no web page to open
    expired,          // the marketplace session has expired and needs a new sign-in
    no_pane,          // no website pane can be shown in this process (a tool without a window): nothing was
                      // written, and the window may do the same work
    run_ended,        // the run was stopped or ended another way while its work was under way: nothing of that
                      // work was written
    out_of_memory,    // an allocation failed under the work (ours, SQLite's or a library's): what was not yet
                      // written was not done, and the same work may be tried again once memory is free
    no_room,          // the disk had no room left for what the work had to write (SQLite's "database or disk is
                      // full", or a write that failed with ENOSPC)
};

// A failure: the sentence, which is the error wherever text is wanted (it is the string
// itself, so it prints, compares, concatenates and converts as one), and its kind. Made
// implicitly from a sentence with kind `unspecified`. Copies keep the kind; a new sentence
// made from it (a prefix, `+`) is a plain string and says nothing of the kind unless the
// caller passes it on (`fail(cause.kind(), ...)`).
class Error : public std::string {
public:
    Error() = default;
    Error(std::string sentence) : std::string(std::move(sentence)) {}
    Error(const char* sentence) : std::string(sentence) {}
    Error(ErrorKind kind, std::string sentence) : std::string(std::move(sentence)), m_kind(kind) {}

    ErrorKind kind() const { return m_kind; }
    bool is(ErrorKind kind) const { return m_kind == kind; }

private:
    ErrorKind m_kind = ErrorKind::unspecified;
};

// Prints the sentence where tests print an error (found by GoogleTest through the namespace).
void PrintTo(const Error& error, std::ostream* out);

// Every failure that can reach a person is a complete sentence (or a library's own
// text, passed on unchanged).
template <class T = void>
using Result = std::expected<T, Error>;

using Failure = std::unexpected<Error>;

// Builds the error side of a Result: `return fail("Choose a valid timezone");`, or
// `return fail(other.error());`, which keeps the other error's kind.
inline Failure fail(Error error) { return Failure(std::move(error)); }

// The same with a kind known where the failure arises, or passed on from its cause under a new
// sentence: `return fail(cause.error().kind(), "Screenshot capture failed: " + cause.error());`.
inline Failure fail(ErrorKind kind, std::string sentence) { return Failure(Error(kind, std::move(sentence))); }

// Success when there is no message, else the failure with it: for the checks that answer the
// sentence of the first problem they find, or nothing.
inline Result<> fail_with(std::optional<std::string> message) {
    if (message)
        return fail(std::move(*message));
    return {};
}

namespace detail {
[[noreturn]] void must_failed(const std::string& message, const char* expression, const char* file, int line);

template <class T, class E>
decltype(auto) take_value(std::expected<T, E>&& result) {
    if constexpr (std::is_void_v<T>) {
        return;
    } else {
        return std::move(result).value();
    }
}
}  // namespace detail

}  // namespace tovik

// Evaluates a Result expression; on failure returns its error, kind and all, from the
// enclosing function, otherwise yields the value (nothing for Result<void>).
#define TRY(expression)                                                    \
    ({                                                                     \
        auto _tovik_try_result = (expression);                             \
        if (!_tovik_try_result.has_value()) [[unlikely]]                   \
            return ::std::unexpected(std::move(_tovik_try_result).error()); \
        ::tovik::detail::take_value(std::move(_tovik_try_result));         \
    })

// For results that cannot fail unless the program itself is wrong; aborts otherwise.
#define MUST(expression)                                                            \
    ({                                                                              \
        auto _tovik_must_result = (expression);                                     \
        if (!_tovik_must_result.has_value()) [[unlikely]]                           \
            ::tovik::detail::must_failed(_tovik_must_result.error(), #expression,   \
                                         __FILE__, __LINE__);                       \
        ::tovik::detail::take_value(std::move(_tovik_must_result));                 \
    })
