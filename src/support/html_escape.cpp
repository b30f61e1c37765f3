/*
 * Escapes text in a single pass over its bytes, so the ampersand of an entity just written is not
 * escaped again.
 */
#include "support/html_escape.h"

namespace tovik::support {

void append_escaped_html(std::string& out, std::string_view text) {
    for (char c : text) {
        switch (c) {
        case '&': out += "&amp;"; break;
        case '<': out += "&lt;"; break;
        case '>': out += "&gt;"; break;
        case '"': out += "&quot;"; break;
        case '\'': out += "&#39;"; break;
        default: out += c;
        }
    }
}

std::string escape_html(std::string_view text) {
    std::string escaped;
    // Enough when nothing needs escaping; replacements can make the string grow.
    escaped.reserve(text.size());
    append_escaped_html(escaped, text);
    return escaped;
}

}  // namespace tovik::support
