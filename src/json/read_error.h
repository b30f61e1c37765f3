#pragma once
// Reading failures of JSON text and JSON values, with the exact wording the program's
// readers give ("invalid type: integer `5`, expected a string at line 1 column 9").

#include <cstdint>
#include <expected>
#include <span>
#include <string>
#include <string_view>

#include <nlohmann/json_fwd.hpp>

namespace tovik::json {

// A failure while reading. A failure found in JSON text carries the line and column of
// the place where it was noticed; `line == 0` means "no position" (failures raised
// while reading a JSON value, and record-level failures that are not placed yet).
struct ReadError {
    std::string message;
    uint32_t line = 0;
    uint32_t column = 0;

    bool has_position() const { return line != 0; }
    // The message, followed by " at line L column C" when it has a position.
    std::string text() const;
};

// A failure of the reader or the writer as the sentence an operation answers with:
// `error.text()`, the error consumed. Operations that read or write a document as part of
// their work (review fingerprints, item steps) pass this text on so the person sees
// what went wrong where.
std::string json_error_to_text(ReadError&& error);

template <class T = void>
using ReadResult = std::expected<T, ReadError>;

inline std::unexpected<ReadError> read_failure(std::string message) {
    return std::unexpected<ReadError>(ReadError{std::move(message)});
}

// What a reader met, as its failures name it: "null", "boolean `true`",
// "integer `5`", "floating point `1.5`", "string \"t\"", "sequence", "map".
std::string describe_found(const nlohmann::json& value);
std::string describe_found_string(std::string_view text);
std::string describe_found_unsigned(uint64_t value);
std::string describe_found_signed(int64_t value);
std::string describe_found_float(double value);

// The shortest decimal text that reads back as `value`, with ".0" on whole values and
// an exponent for very large or small ones ("1.0", "0.1", "1e300", "inf", "NaN").
std::string format_double(double value);

// "`a`", "`a` or `b`", "one of `a`, `b`, `c`".
std::string format_name_list(std::span<const std::string_view> names);

// The record-level failure texts.
std::string invalid_type(std::string_view found, std::string_view expected);
std::string invalid_value(std::string_view found, std::string_view expected);
std::string invalid_length(uint64_t length, std::string_view expected);
std::string missing_field(std::string_view key);
std::string duplicate_field(std::string_view key);
std::string unknown_field(std::string_view key, std::span<const std::string_view> expected);
std::string unknown_variant(std::string_view value, std::span<const std::string_view> expected);

}  // namespace tovik::json
