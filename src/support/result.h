#pragma once
// The one error idiom of the program: a value or a sentence that says what went wrong.

#include <cstdio>
#include <cstdlib>
#include <expected>
#include <optional>
#include <string>
#include <utility>

namespace tovik {

// Every failure that can reach a person is a complete sentence (or a library's own
// text, passed on unchanged).
template <class T = void>
using Result = std::expected<T, std::string>;

// Builds the error side of a Result: `return fail("Choose a valid timezone");`.
inline std::unexpected<std::string> fail(std::string message) {
    return std::unexpected<std::string>(std::move(message));
}

// Success when there is no message, else the failure with it: for the checks that answer the
// sentence of the first problem they find, or nothing.
inline Result<> fail_with(std::optional<std::string> message) {
    if (message)
        return fail(std::move(*message));
    return {};
}

namespace detail {
[[noreturn]] inline void must_failed(const std::string& message, const char* expression,
                                     const char* file, int line) {
    std::fprintf(stderr, "MUST(%s) failed at %s:%d: %s\n", expression, file, line,
                 message.c_str());
    std::abort();
}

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

// Evaluates a Result expression; on failure returns its error from the enclosing
// function, otherwise yields the value (nothing for Result<void>).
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
