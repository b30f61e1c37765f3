#include "records/item_text_html.h"

#include <string_view>

#include <nlohmann/json.hpp>

namespace tovik::records {

namespace {

// The same five replacements as the store's `escape_html`, appended in place. That
// helper lives in a layer above this one, so records cannot call it.
void append_escaped(std::string& out, std::string_view text) {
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

void append_fragment(std::string& out, const nlohmann::json& item, std::string_view opening,
                     std::string_view closing) {
    if (!item.is_object())
        return;
    auto text = item.find("text");
    if (text == item.end() || !text->is_string())
        return;
    out += opening;
    append_escaped(out, text->get_ref<const std::string&>());
    out += closing;
}

}  // namespace

void append_list_item_html(std::string& out, const nlohmann::json& item) {
    append_fragment(out, item, "<li>", "</li>");
}

void append_paragraph_html(std::string& out, const nlohmann::json& item) {
    append_fragment(out, item, "<p>", "</p>");
}

}  // namespace tovik::records
