/*
 * Turns the JSON lists of a tailored document into HTML. One loop serves paragraphs and bullets
 * and takes the per-item writer as a function pointer; the résumé section joins a stored career
 * entry with the bullets of the item that refers to it.
 */
#include "records/jobs/job_document_html.h"

#include <algorithm>
#include <optional>

#include <nlohmann/json.hpp>

#include "records/jobs/career_entry_types.h"
#include "records/jobs/item_text_html.h"
#include "support/html_escape.h"

namespace tovik::records {

namespace {

// For `[{"text":"a"},5]` this gives one fragment, since the append function passes over the 5.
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

void render_resume_entry_html(const std::vector<CandidateCareerEntry>& entries, std::string& out,
                              const nlohmann::json& item) {
    auto entry_id = item.is_object() ? item.find("entry_id") : item.end();
    if (!item.is_object() || entry_id == item.end() || !entry_id->is_string())
        return;
    auto entry = std::ranges::find(entries, entry_id->get_ref<const std::string&>(), &CandidateCareerEntry::id);
    if (entry == entries.end())
        return;
    // An empty text counts as present, so the separators are placed by count, not by what
    // the meta text holds so far.
    std::string meta;
    // An empty organization followed by the location "Oslo" gives " · Oslo": the first part raises
    // the count to 1 without adding text.
    int present = 0;
    for (const std::optional<std::string>* part : {&entry->organization, &entry->location, &entry->start_date,
                                                   &entry->end_date}) {
        if (!*part)
            continue;
        if (present++ > 0)
            meta += " \u00b7 ";
        meta += support::escape_html(**part);
    }
    auto bullets = item.find("bullets");
    // Rendered ahead of the markup, so a list whose elements are all skipped leaves out the `<ul>`
    // too.
    const std::string items = bullets == item.end() ? std::string() : render_item_texts_html(*bullets);
    out += "<section class=\"resume-entry\"><h3>";
    out += support::escape_html(entry->title);
    out += "</h3>";
    if (!meta.empty())
        out += "<p class=\"resume-meta\">" + meta + "</p>";
    // Escaped because an entry type outside the table comes back as its stored text.
    out += "<small>" + support::escape_html(career_entry_type_label(entry->entry_type)) + "</small>";
    if (!items.empty())
        out += "<ul>" + items + "</ul>";
    out += "</section>";
}

}  // namespace tovik::records
