/*
 * Reads JSON text by moving one cursor, m_index, over m_text. Callers can ask for a value of a
 * given type, have a whole value built by read_any(), or skip one with ignore_value(), which
 * checks syntax without keeping anything. Containers are walked in a fixed order:
 * has_next_element() before an element, or has_next_key(), read_key_string() and
 * parse_object_colon() before a member's value, then end_seq() or end_map(). A failure is returned
 * with a line and column worked out from the cursor, which is not moved back.
 */
#include "json/text_reader.h"

#include <clocale>
#include <cmath>
#include <cstdlib>
#include <limits>
#include <locale.h>

#include <nlohmann/json.hpp>

#include "support/result.h"
#include "support/text.h"

namespace tovik::json {

namespace {

constexpr std::string_view eof_while_parsing_value = "EOF while parsing a value";
constexpr std::string_view eof_while_parsing_list = "EOF while parsing a list";
constexpr std::string_view eof_while_parsing_object = "EOF while parsing an object";
constexpr std::string_view eof_while_parsing_string = "EOF while parsing a string";
constexpr std::string_view expected_colon = "expected `:`";
constexpr std::string_view expected_list_comma_or_end = "expected `,` or `]`";
constexpr std::string_view expected_object_comma_or_end = "expected `,` or `}`";
constexpr std::string_view expected_ident = "expected ident";
constexpr std::string_view expected_value = "expected value";
constexpr std::string_view invalid_escape = "invalid escape";
constexpr std::string_view invalid_number = "invalid number";
constexpr std::string_view number_out_of_range = "number out of range";
constexpr std::string_view invalid_unicode_code_point = "invalid unicode code point";
constexpr std::string_view control_character =
    "control character (\\u0000-\\u001F) found while parsing a string";
constexpr std::string_view key_must_be_a_string = "key must be a string";
constexpr std::string_view lone_leading_surrogate = "lone leading surrogate in hex escape";
constexpr std::string_view trailing_comma = "trailing comma";
constexpr std::string_view trailing_characters = "trailing characters";
constexpr std::string_view unexpected_end_of_hex_escape = "unexpected end of hex escape";
constexpr std::string_view recursion_limit_exceeded = "recursion limit exceeded";

bool is_digit(std::optional<unsigned char> c) { return c && *c >= '0' && *c <= '9'; }

// Answers -1 for a byte that is no hex digit, which decode_hex_escape() tests for.
int hex_value(unsigned char c) {
    if (c >= '0' && c <= '9')
        return c - '0';
    if (c >= 'a' && c <= 'f')
        return c - 'a' + 10;
    if (c >= 'A' && c <= 'F')
        return c - 'A' + 10;
    return -1;
}

// Encodes one code point in one to four bytes: U+20AC takes the three-byte branch and becomes e2
// 82 ac. Surrogates are not checked here and would give invalid UTF-8, so parse_unicode_escape()
// has to rule them out first.
void append_utf8(std::string& out, char32_t code_point) {
    if (code_point < 0x80) {
        out += static_cast<char>(code_point);
    } else if (code_point < 0x800) {
        out += static_cast<char>(0xc0 | (code_point >> 6));
        out += static_cast<char>(0x80 | (code_point & 0x3f));
    } else if (code_point < 0x10000) {
        out += static_cast<char>(0xe0 | (code_point >> 12));
        out += static_cast<char>(0x80 | ((code_point >> 6) & 0x3f));
        out += static_cast<char>(0x80 | (code_point & 0x3f));
    } else {
        out += static_cast<char>(0xf0 | (code_point >> 18));
        out += static_cast<char>(0x80 | ((code_point >> 12) & 0x3f));
        out += static_cast<char>(0x80 | ((code_point >> 6) & 0x3f));
        out += static_cast<char>(0x80 | (code_point & 0x3f));
    }
}

// Numbers are converted in the "C" locale whatever the desktop's locale says.
double parse_decimal_text(const std::string& text) {
    // Created on the first call and kept for the life of the process. With a locale whose decimal
    // sign is a comma, plain strtod() would stop at the point and read 1.5 as 1.
    static locale_t c_locale = newlocale(LC_ALL_MASK, "C", nullptr);
    return strtod_l(text.c_str(), nullptr, c_locale);
}

}  // namespace

std::string Number::describe() const {
    // The sort decides which of the three fields holds the number; the other two must not be read.
    switch (sort) {
    case Sort::non_negative: return describe_found_unsigned(non_negative);
    case Sort::negative: return describe_found_signed(negative);
    case Sort::floating: return describe_found_float(floating);
    }
    return {};
}

// Integers beyond 2^53 may be rounded here: 9007199254740993 becomes 9007199254740992.
double Number::as_double() const {
    switch (sort) {
    case Sort::non_negative: return static_cast<double>(non_negative);
    case Sort::negative: return static_cast<double>(negative);
    case Sort::floating: return floating;
    }
    return 0;
}

std::pair<uint32_t, uint32_t> TextReader::position_of_index(size_t index) const {
    uint32_t line = 1;
    uint32_t column = 0;
    for (size_t i = 0; i < index && i < m_text.size(); ++i) {
        if (m_text[i] == '\n') {
            ++line;
            column = 0;
        } else {
            ++column;
        }
    }
    return {line, column};
}

// For failures noticed after the offending byte was consumed: the cursor is already past it, so
// the column is that byte's own.
ReadError TextReader::error(std::string_view message) const {
    auto [line, column] = position_of_index(m_index);
    return ReadError{std::string(message), line, column};
}

// For failures about a byte that is still unread. Counting one further gives the column error()
// would give after consuming it: in "[1 2]" the cursor stands at index 3 and the failure says
// column 4. At the end of the text the index is capped.
ReadError TextReader::peek_error(std::string_view message) const {
    auto [line, column] = position_of_index(std::min(m_text.size(), m_index + 1));
    return ReadError{std::string(message), line, column};
}

ReadError TextReader::fix_position(ReadError failure) const {
    // A position set closer to the cause wins over the cursor, which may have moved on since.
    if (failure.has_position())
        return failure;
    auto [line, column] = position_of_index(m_index);
    failure.line = line;
    failure.column = column;
    return failure;
}

// Bytes come back unsigned, so those of a multi-byte character compare as 0x80 and above instead
// of as negative numbers. The end of the text is an empty optional, which equals no character in
// the comparisons below.
std::optional<unsigned char> TextReader::peek() const {
    if (m_index >= m_text.size())
        return std::nullopt;
    return static_cast<unsigned char>(m_text[m_index]);
}

// Answers the first byte after the white space without consuming it; callers advance the cursor
// themselves once they accept it.
std::optional<unsigned char> TextReader::parse_whitespace() {
    while (m_index < m_text.size()) {
        char c = m_text[m_index];
        if (c != ' ' && c != '\n' && c != '\t' && c != '\r')
            return static_cast<unsigned char>(c);
        ++m_index;
    }
    return std::nullopt;
}

ReadResult<> TextReader::enter_container() {
    // The decrement comes first, so a reader with 1 left refuses the next container: starting from
    // n, n - 1 can be open at once. A refused container was not entered, hence the count is put
    // back.
    if (--m_remaining_depth == 0) {
        ++m_remaining_depth;
        return std::unexpected(peek_error(recursion_limit_exceeded));
    }
    return {};
}

// Matches what is left of null, true or false after the caller has consumed the first letter. The
// byte that differs is consumed before failing, so "nxll" is reported at column 2. What follows
// the word is not looked at; that is left to the next read or to end().
ReadResult<> TextReader::parse_ident(std::string_view rest) {
    for (char expected : rest) {
        auto next = peek();
        if (!next)
            return std::unexpected(error(eof_while_parsing_value));
        ++m_index;
        if (*next != static_cast<unsigned char>(expected))
            return std::unexpected(error(expected_ident));
    }
    return {};
}

ReadResult<uint16_t> TextReader::decode_hex_escape() {
    // With fewer than four bytes left the cursor jumps to the end, so the failure is placed there
    // and not at the start of the digits.
    if (m_index + 4 > m_text.size()) {
        m_index = m_text.size();
        return std::unexpected(error(eof_while_parsing_string));
    }
    uint16_t value = 0;
    for (int i = 0; i < 4; ++i) {
        int digit = hex_value(static_cast<unsigned char>(m_text[m_index]));
        ++m_index;
        if (digit < 0)
            return std::unexpected(error(invalid_escape));
        // Each digit shifts the earlier ones up by four bits: "20ac" grows through 0x2, 0x20 and
        // 0x20a to 0x20ac.
        value = static_cast<uint16_t>((value << 4) | digit);
    }
    return value;
}

// Expects the backslash to be consumed already and appends the decoded character to the string
// being built.
ReadResult<> TextReader::parse_escape(std::string& out) {
    auto ch = peek();
    if (!ch)
        return std::unexpected(error(eof_while_parsing_string));
    ++m_index;
    switch (*ch) {
    case '"': out += '"'; return {};
    case '\\': out += '\\'; return {};
    case '/': out += '/'; return {};
    case 'b': out += '\b'; return {};
    case 'f': out += '\f'; return {};
    case 'n': out += '\n'; return {};
    case 'r': out += '\r'; return {};
    case 't': out += '\t'; return {};
    case 'u': break;
    default: return std::unexpected(error(invalid_escape));
    }
    // The u escape alone leaves the switch, because it may take in a second escape and yield
    // several bytes.
    append_utf8(out, TRY(parse_unicode_escape()));
    return {};
}

// Decodes what follows the u, joining a surrogate pair into one code point. A result is never a
// surrogate, which is what lets append_utf8() produce valid UTF-8 from it.
ReadResult<char32_t> TextReader::parse_unicode_escape() {
    auto first = decode_hex_escape();
    if (!first)
        return std::unexpected(first.error());
    char32_t code_point = *first;
    // The second half of a pair cannot come first.
    if (code_point >= 0xdc00 && code_point <= 0xdfff)
        return std::unexpected(error(lone_leading_surrogate));
    if (code_point >= 0xd800 && code_point <= 0xdbff) {
        // A first half has to be followed directly by another u escape. These two bytes are
        // consumed only when they match.
        for (char expected : {'\\', 'u'}) {
            auto next = peek();
            if (!next)
                return std::unexpected(error(eof_while_parsing_string));
            if (*next != expected)
                return std::unexpected(error(unexpected_end_of_hex_escape));
            ++m_index;
        }
        auto second = decode_hex_escape();
        if (!second)
            return std::unexpected(second.error());
        if (*second < 0xdc00 || *second > 0xdfff)
            return std::unexpected(error(lone_leading_surrogate));
        code_point = (((code_point - 0xd800) << 10) | (*second - 0xdc00)) + 0x10000;
    }
    return code_point;
}

// Expects the opening quote to be consumed and consumes the closing one. Text is copied in whole
// runs between escapes; start marks the first byte not copied yet.
ReadResult<std::string> TextReader::parse_string_body() {
    std::string out;
    size_t start = m_index;
    while (true) {
        while (m_index < m_text.size()) {
            auto c = static_cast<unsigned char>(m_text[m_index]);
            if (c == '"' || c == '\\' || c < 0x20)
                break;
            ++m_index;
        }
        // The scan above stops at the end or at a byte that needs handling, so this test has to
        // come before that byte is read.
        if (m_index == m_text.size())
            return std::unexpected(error(eof_while_parsing_string));
        auto c = static_cast<unsigned char>(m_text[m_index]);
        if (c == '"') {
            out.append(m_text.substr(start, m_index - start));
            ++m_index;
            // Bytes from 0x80 up pass the scan unchecked, so the finished string is checked once,
            // here. A string that breaks off or holds a control character is therefore reported
            // for that, even if its bytes are also bad UTF-8.
            if (!support::is_valid_utf8(out))
                return std::unexpected(error(invalid_unicode_code_point));
            return out;
        }
        if (c == '\\') {
            out.append(m_text.substr(start, m_index - start));
            ++m_index;
            if (auto escaped = parse_escape(out); !escaped)
                return std::unexpected(escaped.error());
            // Moves past the escape, so that its source characters are not copied along with the
            // next run.
            start = m_index;
            continue;
        }
        ++m_index;
        return std::unexpected(error(control_character));
    }
}

// Skips a string as parse_string_body() reads it, refusing what it refuses, without
// keeping the text. Escapes always decode to whole UTF-8 sequences, so the text is valid
// exactly when each run of bytes between escapes is.
ReadResult<> TextReader::ignore_string_body() {
    // Bad bytes are remembered rather than reported at once, because parse_string_body() checks
    // them at the closing quote, after any other failure in the string.
    bool valid_utf8 = true;
    while (true) {
        size_t start = m_index;
        while (m_index < m_text.size()) {
            auto c = static_cast<unsigned char>(m_text[m_index]);
            if (c == '"' || c == '\\' || c < 0x20)
                break;
            ++m_index;
        }
        if (valid_utf8 && !support::is_valid_utf8(m_text.substr(start, m_index - start)))
            valid_utf8 = false;
        if (m_index == m_text.size())
            return std::unexpected(error(eof_while_parsing_string));
        auto c = static_cast<unsigned char>(m_text[m_index]);
        if (c == '"') {
            ++m_index;
            if (!valid_utf8)
                return std::unexpected(error(invalid_unicode_code_point));
            return {};
        }
        if (c != '\\')
            return std::unexpected(error(control_character));
        ++m_index;
        auto ch = peek();
        if (!ch)
            return std::unexpected(error(eof_while_parsing_string));
        ++m_index;
        switch (*ch) {
        case '"': case '\\': case '/': case 'b': case 'f': case 'n': case 'r': case 't': break;
        case 'u':
            // The character is dropped, but the hex digits and the pairing of surrogates are
            // checked as in a string that is kept.
            if (auto decoded = parse_unicode_escape(); !decoded)
                return std::unexpected(decoded.error());
            break;
        default: return std::unexpected(error(invalid_escape));
        }
    }
}

// Reads a number from its first digit on. A minus sign has been consumed by the caller and arrives
// as positive being false; digits is kept without a sign.
ReadResult<Number> TextReader::parse_integer(bool positive) {
    auto next = peek();
    if (!next)
        return std::unexpected(error(eof_while_parsing_value));
    ++m_index;
    std::string digits;
    if (*next == '0') {
        // A leading zero must stand alone: "0" and "0.5" pass, "01" is refused at its second
        // digit.
        if (is_digit(peek()))
            return std::unexpected(peek_error(invalid_number));
        digits = "0";
    } else if (*next >= '1' && *next <= '9') {
        digits += static_cast<char>(*next);
        while (is_digit(peek())) {
            digits += static_cast<char>(*peek());
            ++m_index;
        }
    } else {
        return std::unexpected(error(invalid_number));
    }
    return parse_number_tail(positive, digits);
}

// Collects fraction and exponent into the same text as the whole part, so that the number is
// converted once from its full digits. A fraction or an exponent makes the number floating even
// when its value is whole: 2.0 and 1e2 do not become integers.
ReadResult<Number> TextReader::parse_number_tail(bool positive, std::string& digits) {
    bool floating = false;
    if (peek() == '.') {
        floating = true;
        ++m_index;
        digits += '.';
        bool any = false;
        while (is_digit(peek())) {
            digits += static_cast<char>(*peek());
            ++m_index;
            any = true;
        }
        // At least one digit must follow the point. "1." at the end of the text is reported as cut
        // short, "1.x" as invalid.
        if (!any) {
            if (peek())
                return std::unexpected(peek_error(invalid_number));
            return std::unexpected(peek_error(eof_while_parsing_value));
        }
    }
    if (peek() == 'e' || peek() == 'E') {
        floating = true;
        ++m_index;
        digits += 'e';
        if (peek() == '+' || peek() == '-') {
            digits += static_cast<char>(*peek());
            ++m_index;
        }
        // The first exponent digit is required, so "1e" and "1e+" fail; the loop below takes any
        // further ones.
        auto first = peek();
        if (!first)
            return std::unexpected(error(eof_while_parsing_value));
        ++m_index;
        if (!is_digit(first))
            return std::unexpected(error(invalid_number));
        digits += static_cast<char>(*first);
        while (is_digit(peek())) {
            digits += static_cast<char>(*peek());
            ++m_index;
        }
    }

    Number number;
    if (!floating) {
        // Integers beyond 64 bits become floating-point numbers, as does "-0".
        errno = 0;
        // errno is cleared beforehand because strtoull() sets it on overflow and does not reset it
        // on success. Positive integers up to 18446744073709551615 fit; one more gives ERANGE and
        // goes on to the floating conversion.
        char* end = nullptr;
        unsigned long long magnitude = std::strtoull(digits.c_str(), &end, 10);
        bool fits = errno != ERANGE;
        if (positive && fits) {
            number.sort = Number::Sort::non_negative;
            number.non_negative = magnitude;
            return number;
        }
        // A negative integer may reach 2^63 in magnitude, one more than the largest positive
        // signed value, so -9223372036854775808 stays an integer. A magnitude of 0 is kept out
        // because an integer would lose its sign; "-0" ends as -0.0.
        if (!positive && fits && magnitude != 0 &&
            magnitude <= static_cast<unsigned long long>(std::numeric_limits<int64_t>::max()) + 1) {
            number.sort = Number::Sort::negative;
            // Negated while unsigned, since the magnitude 2^63 has no positive signed counterpart;
            // the wrapped result converts to exactly the smallest signed value.
            number.negative = static_cast<int64_t>(0 - magnitude);
            return number;
        }
    }
    double value = parse_decimal_text(digits);
    // Only overflow is refused. A number too small for a double, such as 1e-400, becomes zero;
    // under the other setting an overflowing number stays infinite.
    if (std::isinf(value) && m_numbers == OutOfRangeNumbers::refuse)
        return std::unexpected(error(number_out_of_range));
    number.sort = Number::Sort::floating;
    number.floating = positive ? value : -value;
    return number;
}

// Skips a number from its sign on. The start is noted before the sign, so check_range() can cut
// the whole number out of the text afterwards.
ReadResult<> TextReader::ignore_number() {
    const size_t start = m_index;
    if (peek() == '-')
        ++m_index;
    TRY(ignore_integer());
    return check_range(start);
}

// A skipped number is refused when reading it would have been: only a number with an
// exponent or of more than 300 characters can lie beyond the range of a double.
ReadResult<> TextReader::check_range(size_t start) {
    if (m_numbers != OutOfRangeNumbers::refuse)
        return {};
    std::string_view number = m_text.substr(start, m_index - start);
    // Without an exponent, 300 characters stay below 1e300, while the largest double is about
    // 1.8e308. Such numbers pass without being copied and converted.
    if (number.find_first_of("eE") == std::string_view::npos && number.size() <= 300)
        return {};
    if (std::isinf(parse_decimal_text(std::string(number))))
        return std::unexpected(error(number_out_of_range));
    return {};
}

// Checks the same digits as parse_integer() without collecting them. A skipped number cut short by
// the end of the text is reported as invalid.
ReadResult<> TextReader::ignore_integer() {
    auto next = peek();
    if (next)
        ++m_index;
    if (next == '0') {
        if (is_digit(peek()))
            return std::unexpected(peek_error(invalid_number));
    } else if (next && *next >= '1' && *next <= '9') {
        while (is_digit(peek()))
            ++m_index;
    } else {
        return std::unexpected(error(invalid_number));
    }
    if (peek() == '.')
        return ignore_decimal();
    if (peek() == 'e' || peek() == 'E')
        return ignore_exponent();
    return {};
}

// Entered with the cursor on the point. An exponent may still follow, as in 1.5e3, so the end of
// the fraction is not yet the end of the number.
ReadResult<> TextReader::ignore_decimal() {
    ++m_index;
    bool any = false;
    while (is_digit(peek())) {
        ++m_index;
        any = true;
    }
    if (!any)
        return std::unexpected(peek_error(invalid_number));
    if (peek() == 'e' || peek() == 'E')
        return ignore_exponent();
    return {};
}

// Entered with the cursor on the e or E; takes an optional sign and then at least one digit.
ReadResult<> TextReader::ignore_exponent() {
    ++m_index;
    if (peek() == '+' || peek() == '-')
        ++m_index;
    auto first = peek();
    if (first)
        ++m_index;
    if (!is_digit(first))
        return std::unexpected(error(invalid_number));
    while (is_digit(peek()))
        ++m_index;
    return {};
}

ReadResult<> TextReader::ignore_value() {
    // An explicit stack, so a skipped value can nest as deep as it likes.
    std::string frames;
    // The innermost open container, held as its opening bracket; frames holds the ones around it,
    // outermost first. For "[1,[2]]", while the 2 is skipped, enclosing is "[" and frames is "[".
    std::optional<char> enclosing;
    while (true) {
        auto peeked = parse_whitespace();
        if (!peeked)
            return std::unexpected(peek_error(eof_while_parsing_value));
        std::optional<char> frame;
        switch (*peeked) {
        case 'n': ++m_index; if (auto r = parse_ident("ull"); !r) return r; break;
        case 't': ++m_index; if (auto r = parse_ident("rue"); !r) return r; break;
        case 'f': ++m_index; if (auto r = parse_ident("alse"); !r) return r; break;
        case '-': if (auto r = ignore_number(); !r) return r; break;
        case '"': ++m_index; if (auto r = ignore_string_body(); !r) return r; break;
        case '[': case '{':
            // Opening a container pushes the one around it onto the stack.
            if (enclosing)
                frames += *enclosing;
            enclosing.reset();
            ++m_index;
            frame = static_cast<char>(*peeked);
            break;
        default:
            if (*peeked >= '0' && *peeked <= '9') {
                if (auto r = ignore_number(); !r)
                    return r;
                break;
            }
            return std::unexpected(peek_error(expected_value));
        }

        // False just after an opening bracket, where an element or the end may come; true after a
        // finished value, where a comma or the end must come.
        bool accept_comma;
        char current;
        if (frame) {
            accept_comma = false;
            current = *frame;
        } else if (enclosing) {
            accept_comma = true;
            current = *enclosing;
            enclosing.reset();
        } else if (!frames.empty()) {
            accept_comma = true;
            current = frames.back();
            frames.pop_back();
        } else {
            // A single value with nothing open around it is complete here.
            return {};
        }

        // Runs until another value is due, closing as many containers as end in a row: for
        // "[1,[2]]" both final brackets are taken here, and the empty stack after the second ends
        // the skip.
        while (true) {
            auto next = parse_whitespace();
            if (!next)
                return std::unexpected(peek_error(current == '[' ? eof_while_parsing_list
                                                                 : eof_while_parsing_object));
            // After a comma a further value or key is required, so "[1,]" fails in the next round
            // with "expected value".
            if (*next == ',' && accept_comma) {
                ++m_index;
                break;
            }
            bool closes = (*next == ']' && current == '[') || (*next == '}' && current == '{');
            if (!closes) {
                if (accept_comma)
                    return std::unexpected(peek_error(current == '['
                                                          ? expected_list_comma_or_end
                                                          : expected_object_comma_or_end));
                // The container was just opened and is not empty; the byte stays unread for the
                // key or value that starts with it.
                break;
            }
            ++m_index;
            if (frames.empty())
                return {};
            current = frames.back();
            frames.pop_back();
            accept_comma = true;
        }

        // In an object the key and its colon are skipped here, so the top of the outer loop finds
        // a value in both kinds of container.
        if (current == '{') {
            auto next = parse_whitespace();
            if (!next)
                return std::unexpected(peek_error(eof_while_parsing_object));
            if (*next != '"')
                return std::unexpected(peek_error(key_must_be_a_string));
            ++m_index;
            if (auto r = ignore_string_body(); !r)
                return r;
            next = parse_whitespace();
            if (!next)
                return std::unexpected(peek_error(eof_while_parsing_object));
            if (*next != ':')
                return std::unexpected(peek_error(expected_colon));
            ++m_index;
        }
        // The container becomes the innermost one again before its next value is skipped.
        enclosing = current;
    }
}

ReadError TextReader::peek_invalid_type(std::string_view expected) {
    auto peeked = parse_whitespace();
    if (!peeked)
        return peek_error(eof_while_parsing_value);
    std::string found;
    switch (*peeked) {
    case 'n':
        ++m_index;
        if (auto r = parse_ident("ull"); !r)
            return r.error();
        found = "null";
        break;
    case 't':
        ++m_index;
        if (auto r = parse_ident("rue"); !r)
            return r.error();
        found = "boolean `true`";
        break;
    case 'f':
        ++m_index;
        if (auto r = parse_ident("alse"); !r)
            return r.error();
        found = "boolean `false`";
        break;
    case '"': {
        ++m_index;
        auto text = parse_string_body();
        if (!text)
            return text.error();
        found = describe_found_string(*text);
        break;
    }
    // Containers are named by their bracket alone and not read, so the position is that of the
    // cursor before the bracket.
    case '[': found = "sequence"; break;
    case '{': found = "map"; break;
    default:
        if (*peeked == '-' || (*peeked >= '0' && *peeked <= '9')) {
            bool positive = *peeked != '-';
            if (!positive)
                ++m_index;
            auto number = parse_integer(positive);
            if (!number)
                return number.error();
            found = number->describe();
            break;
        }
        return peek_error(expected_value);
    }
    // The message is complete but has no position yet; the cursor now stands after the scalar that
    // was read.
    return fix_position(ReadError{invalid_type(found, expected)});
}

// The expected text serves the failure message alone. On success the cursor is after the closing
// quote.
ReadResult<std::string> TextReader::read_string(std::string_view expected) {
    auto peeked = parse_whitespace();
    if (!peeked)
        return std::unexpected(peek_error(eof_while_parsing_value));
    if (*peeked != '"')
        return std::unexpected(peek_invalid_type(expected));
    ++m_index;
    return parse_string_body();
}

// Must follow a has_next_key() that answered true; the quote is stepped over without another
// check.
ReadResult<std::string> TextReader::read_key_string() {
    parse_whitespace();
    ++m_index;  // the opening quote, checked by has_next_key()
    return parse_string_body();
}

ReadResult<bool> TextReader::read_bool(std::string_view expected) {
    auto peeked = parse_whitespace();
    if (!peeked)
        return std::unexpected(peek_error(eof_while_parsing_value));
    if (*peeked == 't' || *peeked == 'f') {
        ++m_index;
        // peeked is a copy of the first letter, so it still tells true from false after the cursor
        // has moved.
        auto ident = parse_ident(*peeked == 't' ? "rue" : "alse");
        if (!ident)
            return std::unexpected(ident.error());
        return *peeked == 't';
    }
    return std::unexpected(peek_invalid_type(expected));
}

// Accepts integers and floating-point numbers alike; the sort of the result tells the caller which
// one was written.
ReadResult<Number> TextReader::read_number(std::string_view expected) {
    auto peeked = parse_whitespace();
    if (!peeked)
        return std::unexpected(peek_error(eof_while_parsing_value));
    if (*peeked == '-') {
        ++m_index;
        return parse_integer(false);
    }
    if (*peeked >= '0' && *peeked <= '9')
        return parse_integer(true);
    return std::unexpected(peek_invalid_type(expected));
}

// Answers false with the value still unread, so a caller can go on to read it as something else. A
// word that starts with n but is not null is a failure, not a false.
ReadResult<bool> TextReader::read_null() {
    auto peeked = parse_whitespace();
    if (!peeked)
        return std::unexpected(peek_error(eof_while_parsing_value));
    if (*peeked != 'n')
        return false;
    ++m_index;
    if (auto ident = parse_ident("ull"); !ident)
        return std::unexpected(ident.error());
    return true;
}

ReadResult<nlohmann::json> TextReader::read_any() { return parse_any_value(); }

ReadResult<nlohmann::json> TextReader::parse_any_value() {
    auto peeked = parse_whitespace();
    if (!peeked)
        return std::unexpected(peek_error(eof_while_parsing_value));
    if (m_most_values) {
        if (m_values_left == 0)
            return std::unexpected(peek_error("more than " + std::to_string(*m_most_values) + " values"));
        --m_values_left;
    }
    switch (*peeked) {
    case 'n':
        ++m_index;
        if (auto r = parse_ident("ull"); !r)
            return std::unexpected(r.error());
        return nlohmann::json(nullptr);
    case 't':
    case 'f': {
        ++m_index;
        if (auto r = parse_ident(*peeked == 't' ? "rue" : "alse"); !r)
            return std::unexpected(r.error());
        return nlohmann::json(*peeked == 't');
    }
    case '"': {
        ++m_index;
        auto text = parse_string_body();
        if (!text)
            return std::unexpected(text.error());
        return nlohmann::json(std::move(*text));
    }
    case '[': {
        nlohmann::json array = nlohmann::json::array();
        // A TRY inside the lambda leaves just the lambda; the outer one carries the failure out of
        // this method. The recursive call for an element happens inside read_container(), so
        // nested values are read while this array is still open.
        TRY(read_container(Container::array, [&]() -> ReadResult<> {
            bool first = true;
            while (TRY(has_next_element(first)))
                array.push_back(TRY(parse_any_value()));
            return {};
        }));
        return array;
    }
    case '{': {
        nlohmann::json object = nlohmann::json::object();
        TRY(read_container(Container::object, [&]() -> ReadResult<> {
            bool first = true;
            // The order matters: has_next_key() makes sure of the quote that read_key_string()
            // steps over, and the colon has to be gone before the value is read.
            while (TRY(has_next_key(first))) {
                std::string key = TRY(read_key_string());
                TRY(parse_object_colon());
                object[key] = TRY(parse_any_value());  // a repeated key keeps its last value
            }
            return {};
        }));
        return object;
    }
    default:
        if (*peeked == '-' || (*peeked >= '0' && *peeked <= '9')) {
            bool positive = *peeked != '-';
            if (!positive)
                ++m_index;
            auto number = parse_integer(positive);
            if (!number)
                return std::unexpected(number.error());
            // The sort is carried over into the JSON value's own number type, so 1, -1 and 1.0
            // stay distinguishable.
            switch (number->sort) {
            case Number::Sort::non_negative: return nlohmann::json(number->non_negative);
            case Number::Sort::negative: return nlohmann::json(number->negative);
            case Number::Sort::floating: return nlohmann::json(number->floating);
            }
        }
        return std::unexpected(peek_error(expected_value));
    }
}

// Called before each element with a flag the caller starts as true. For "[1,2]" it answers true at
// the 1, takes the comma and answers true at the 2, then answers false and leaves the bracket for
// end_seq().
ReadResult<bool> TextReader::has_next_element(bool& first) {
    auto peeked = parse_whitespace();
    if (!peeked)
        return std::unexpected(peek_error(eof_while_parsing_list));
    if (*peeked == ']')
        return false;
    if (first) {
        first = false;
        return true;
    }
    if (*peeked != ',')
        return std::unexpected(peek_error(expected_list_comma_or_end));
    ++m_index;
    auto next = parse_whitespace();
    if (!next)
        return std::unexpected(peek_error(eof_while_parsing_value));
    // A bracket right after a comma gets its own message instead of failing later as a missing
    // value.
    if (*next == ']')
        return std::unexpected(peek_error(trailing_comma));
    return true;
}

// The object counterpart of has_next_element(). True promises that the cursor stands on a key's
// opening quote; false leaves the closing brace for end_map().
ReadResult<bool> TextReader::has_next_key(bool& first) {
    auto peeked = parse_whitespace();
    if (!peeked)
        return std::unexpected(peek_error(eof_while_parsing_object));
    if (*peeked == '}')
        return false;
    // A comma before the first key is not consumed here: "{,}" fails below because a comma is not
    // a quote.
    if (*peeked == ',' && !first) {
        ++m_index;
        peeked = parse_whitespace();
    } else if (first) {
        first = false;
    } else {
        return std::unexpected(peek_error(expected_object_comma_or_end));
    }
    if (!peeked)
        return std::unexpected(peek_error(eof_while_parsing_value));
    if (*peeked == '"')
        return true;
    if (*peeked == '}')
        return std::unexpected(peek_error(trailing_comma));
    return std::unexpected(peek_error(key_must_be_a_string));
}

ReadResult<> TextReader::parse_object_colon() {
    auto peeked = parse_whitespace();
    if (!peeked)
        return std::unexpected(peek_error(eof_while_parsing_object));
    if (*peeked != ':')
        return std::unexpected(peek_error(expected_colon));
    ++m_index;
    return {};
}

// Consumes the closing bracket. It also catches a caller that stopped before the last element:
// with one element read from "[1,2]", the 2 is reported as trailing characters.
ReadResult<> TextReader::end_seq() {
    auto peeked = parse_whitespace();
    if (!peeked)
        return std::unexpected(peek_error(eof_while_parsing_list));
    if (*peeked == ']') {
        ++m_index;
        return {};
    }
    if (*peeked == ',') {
        ++m_index;
        // Looks past the comma to tell a trailing comma from a further element.
        if (parse_whitespace() == ']')
            return std::unexpected(peek_error(trailing_comma));
    }
    return std::unexpected(peek_error(trailing_characters));
}

// Consumes the closing brace. A comma found here is reported as trailing without looking at what
// comes after it.
ReadResult<> TextReader::end_map() {
    auto peeked = parse_whitespace();
    if (!peeked)
        return std::unexpected(peek_error(eof_while_parsing_object));
    if (*peeked == '}') {
        ++m_index;
        return {};
    }
    if (*peeked == ',')
        return std::unexpected(peek_error(trailing_comma));
    return std::unexpected(peek_error(trailing_characters));
}

// White space may remain after the document; any other byte is refused.
ReadResult<> TextReader::end() {
    if (parse_whitespace())
        return std::unexpected(peek_error(trailing_characters));
    return {};
}

}  // namespace tovik::json
