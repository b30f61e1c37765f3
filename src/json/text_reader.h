#pragma once
// A pull reader over one JSON text, used by every reader of stored documents. It reads
// exactly as far as the caller asks and reports failures with the wording and the line
// and column that the program's stored-document readers have always given, so callers
// that read records straight from text see the first fault in text order.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include <nlohmann/json_fwd.hpp>

#include "json/read_error.h"

namespace tovik::json {

// A JSON number as the reader met it: non-negative integers, negative integers and
// floating-point numbers stay apart.
struct Number {
    enum class Sort { non_negative, negative, floating };
    Sort sort = Sort::non_negative;
    uint64_t non_negative = 0;
    int64_t negative = 0;
    double floating = 0;

    std::string describe() const;
    double as_double() const;
};

// Nesting of arrays and objects allowed in stored text; the 128th level fails with
// "recursion limit exceeded".
inline constexpr int max_nesting = 128;

// What the reader does with a number too large for a double (1e400): refuse the text with
// "number out of range", or keep the number as an infinity of its sign. Only texts whose
// readers pass over numbers that are not finite may keep them.
enum class OutOfRangeNumbers { refuse, infinite };

class TextReader {
public:
    explicit TextReader(std::string_view text, OutOfRangeNumbers numbers = OutOfRangeNumbers::refuse)
        : m_text(text), m_numbers(numbers) {}

    // Skips spaces, tabs, line feeds and carriage returns and peeks at the next byte.
    std::optional<unsigned char> parse_whitespace();
    std::optional<unsigned char> peek() const;
    void eat_char() { ++m_index; }

    // A failure placed at the last byte read, or at the byte just peeked.
    ReadError error(std::string_view message) const;
    ReadError peek_error(std::string_view message) const;
    // Places a failure that has no position yet at the last byte read.
    ReadError fix_position(ReadError failure) const;

    // Guards one level of array or object nesting; call leave_container() after.
    ReadResult<> enter_container();
    void leave_container() { ++m_remaining_depth; }

    enum class Container { array, object };
    // Reads the array or object whose opening bracket is next: guards the nesting, eats
    // the bracket, runs `members` (which reads what stands inside), checks the closing
    // bracket and places a failure of `members` that has no position yet after it.
    template <class Members>
    ReadResult<> read_container(Container kind, Members&& members);

    // Typed reads. Each consumes one value (or as much of it as it needed to fail).
    ReadResult<std::string> read_string(std::string_view expected = "a string");
    ReadResult<bool> read_bool(std::string_view expected = "a boolean");
    // A number, or "invalid type" naming `expected` for any other value. A failure of
    // the caller's own conversion is to be placed with fix_position().
    ReadResult<Number> read_number(std::string_view expected);
    ReadResult<nlohmann::json> read_any();
    // Makes read_any() fail with "more than {most} values" at the value past `most`, counted
    // over every value it builds (each element and member, containers included), so that
    // what a text of many small values makes is bounded before it is built.
    void limit_values(std::uint64_t most) {
        m_most_values = most;
        m_values_left = most;
    }
    // Consumes a null and answers true, or consumes nothing and answers false.
    ReadResult<bool> read_null();
    ReadResult<> ignore_value();
    // Consumes the string that must follow (after whitespace), e.g. an object key.
    ReadResult<std::string> read_key_string();

    // Describes the value ahead as a wrong-kind failure for `expected`, consuming
    // scalars but not arrays or objects; syntax failures found on the way win.
    ReadError peek_invalid_type(std::string_view expected);

    // Sequence and map access, after the opening bracket or brace was eaten.
    ReadResult<bool> has_next_element(bool& first);
    // Answers true when a key follows (positioned at its opening quote).
    ReadResult<bool> has_next_key(bool& first);
    ReadResult<> parse_object_colon();
    ReadResult<> end_seq();
    ReadResult<> end_map();
    // Only white space may follow the document.
    ReadResult<> end();

    ReadResult<> parse_ident(std::string_view rest);

private:
    ReadResult<std::string> parse_string_body();
    ReadResult<> ignore_string_body();
    ReadResult<> parse_escape(std::string& out);
    ReadResult<char32_t> parse_unicode_escape();
    ReadResult<uint16_t> decode_hex_escape();
    ReadResult<Number> parse_integer(bool positive);
    ReadResult<Number> parse_number_tail(bool positive, std::string& digits);
    ReadResult<> ignore_integer();
    ReadResult<> ignore_decimal();
    ReadResult<> ignore_exponent();
    ReadResult<> ignore_number();
    ReadResult<> check_range(size_t start);
    ReadResult<nlohmann::json> parse_any_value();
    std::pair<uint32_t, uint32_t> position_of_index(size_t index) const;

    std::string_view m_text;
    size_t m_index = 0;
    int m_remaining_depth = max_nesting;
    OutOfRangeNumbers m_numbers;
    std::optional<std::uint64_t> m_most_values;
    std::uint64_t m_values_left = 0;
};

template <class Members>
ReadResult<> TextReader::read_container(Container kind, Members&& members) {
    if (auto entered = enter_container(); !entered)
        return entered;
    eat_char();
    ReadResult<> read = members();
    leave_container();
    auto closed = kind == Container::array ? end_seq() : end_map();
    if (!read)
        return std::unexpected(fix_position(read.error()));
    return closed;
}

}  // namespace tovik::json
