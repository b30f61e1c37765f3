/*
 * Builds CSV records by appending to the caller's string, deciding the formula guard on each raw
 * field before its quotes are doubled.
 */
#include "items/results/result_history_csv.h"

#include "support/text.h"

namespace tovik::items {

namespace {

bool is_control(char32_t code_point) {
    return code_point < 0x20 || (code_point >= 0x7f && code_point <= 0x9f);
}

}  // namespace

bool needs_formula_guard(std::string_view field) {
    if (field.empty())
        return false;
    // Checked before the loop, which would skip these as white space: a tab followed by "abc" is
    // guarded, though its first visible character is a letter.
    if (field.front() == '\t' || field.front() == '\n' || field.front() == '\r')
        return true;
    for (char32_t code_point : support::decode_utf8(field)) {
        if (support::is_white_space(code_point) || is_control(code_point) || code_point == 0xfeff)
            continue;
        return code_point == '=' || code_point == '+' || code_point == '-' || code_point == '@';
    }
    return false;
}

void append_csv_record(std::string& out, std::span<const std::string_view> fields) {
    bool first = true;
    for (std::string_view field : fields) {
        if (!first)
            out += ',';
        first = false;
        out += '"';
        // The apostrophe goes inside the quotes, so -5 is written as "'-5".
        if (needs_formula_guard(field))
            out += '\'';
        for (char c : field) {
            if (c == '"')
                out += '"';
            out += c;
        }
        out += '"';
    }
    out += "\r\n";
}

}  // namespace tovik::items
