#pragma once
// The HTML of the text lists inside tailored job documents: a cover letter's paragraphs
// and a résumé section's bullets.

#include <string>

#include <nlohmann/json_fwd.hpp>

namespace tovik::records {

// For each element of `items` that is an object with a string `text`, that text escaped
// and wrapped in <p>…</p>, joined with nothing between; other elements are skipped. An
// absent list (null) or any value that is not an array gives the empty text.
std::string render_paragraph_texts_html(const nlohmann::json& items);

// The same with <li>…</li>.
std::string render_item_texts_html(const nlohmann::json& items);

}  // namespace tovik::records
