#include "records/jobs/job_document_html.h"

#include <nlohmann/json.hpp>

#include "records/jobs/item_text_html.h"

namespace tovik::records {

namespace {

std::string render(const nlohmann::json& items, void (*append)(std::string&, const nlohmann::json&)) {
    std::string html;
    if (!items.is_array())
        return html;
    for (const nlohmann::json& item : items)
        append(html, item);
    return html;
}

}  // namespace

std::string render_paragraph_texts_html(const nlohmann::json& items) {
    return render(items, &append_paragraph_html);
}

std::string render_item_texts_html(const nlohmann::json& items) {
    return render(items, &append_list_item_html);
}

}  // namespace tovik::records
