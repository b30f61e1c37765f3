/*
 * One routine checks the item, escapes its wording and sets it between two tags; the two public
 * functions differ in the tags they pass.
 */
#include "records/jobs/item_text_html.h"

#include <string_view>

#include <nlohmann/json.hpp>

#include "support/html_escape.h"

namespace tovik::records {

namespace {

void append_fragment(std::string& out, const nlohmann::json& item, std::string_view opening,
                     std::string_view closing) {
    if (!item.is_object())
        return;
    auto text = item.find("text");
    if (text == item.end() || !text->is_string())
        return;
    // Both checks come before the first append, so a skipped item leaves no half-open tag in
    // `out`.
    out += opening;
    support::append_escaped_html(out, text->get_ref<const std::string&>());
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
