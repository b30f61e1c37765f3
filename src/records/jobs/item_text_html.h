#pragma once
// The per-item HTML fragments of résumé bullets and cover-letter paragraphs: each item is
// a JSON value whose string member `text` is its wording.

#include <string>

#include <nlohmann/json_fwd.hpp>

namespace tovik::records {

// Appends "<li>" + the escaped wording + "</li>" when `item` is an object whose `text` is
// a string, and nothing otherwise. Never fails.
void append_list_item_html(std::string& out, const nlohmann::json& item);
// The same with "<p>" and "</p>".
void append_paragraph_html(std::string& out, const nlohmann::json& item);

}  // namespace tovik::records
