/*
 * Builds the stored HTML of both documents by appending to one string, from JSON whose members may
 * be missing or of the wrong type. Small lookup helpers turn such members into a null pointer or
 * no value, and the two renderers then leave the part out or use a fallback. Career entries and
 * letter paragraphs go through the shared record renderers.
 */
#include "jobs/tailored_document_html.h"

#include <algorithm>

#include <nlohmann/json.hpp>

#include "records/jobs/job_document_html.h"
#include "support/html_escape.h"
#include "support/text.h"

namespace tovik::jobs {

namespace {

// Points into `content` without copying, so the result must not outlive it.
const nlohmann::json* content_member(const nlohmann::json& content, std::string_view key) {
    if (!content.is_object())
        return nullptr;
    auto found = content.find(key);
    return found == content.end() ? nullptr : &*found;
}

// A missing member and one of another type look the same to callers: the number 5 under "summary"
// reads as no summary.
std::optional<std::string> content_text(const nlohmann::json& content, std::string_view key) {
    const nlohmann::json* value = content_member(content, key);
    if (!value || !value->is_string())
        return std::nullopt;
    return value->get<std::string>();
}

// Accepts the null pointer of `content_member`, so a missing list counts as one without text.
bool has_text_item(const nlohmann::json* list) {
    return list && list->is_array() &&
           std::ranges::any_of(*list, [](const nlohmann::json& item) { return item.is_string(); });
}

}  // namespace

std::vector<std::string> escaped_skill_names(const nlohmann::json& skills) {
    std::vector<std::string> names;
    if (!skills.is_array())
        return names;
    // An element without a text name is skipped, so the result can be shorter than `skills`. Names
    // come back escaped and must not be escaped again.
    for (const nlohmann::json& skill : skills)
        if (auto name = content_text(skill, "name"))
            names.push_back(support::escape_html(*name));
    return names;
}

std::string render_resume_html(std::string_view full_name, std::string_view job_title, const nlohmann::json& content,
                               const std::vector<records::CandidateCareerEntry>& approved_entries) {
    const std::string title = support::escape_html(job_title);
    const auto headline_text = content_text(content, "headline");
    const std::string headline = headline_text ? support::escape_html(*headline_text) : title;
    std::string html = "<article class=\"tailored-resume-document\"><header><h1>";
    html += support::escape_html(full_name);
    html += "</h1>";
    // The title gets its own line only when it differs from the headline: "data analyst " against
    // "Data Analyst" gives a single heading. Both sides are already escaped, so they compare
    // alike.
    if (!support::equals_ignoring_ascii_case(support::trim_white_space(headline), support::trim_white_space(title)))
        html += "<p>" + title + "</p>";
    html += "<h2>" + headline + "</h2>";
    if (auto summary = content_text(content, "summary"); summary && !support::is_blank(*summary))
        html += "<p class=\"resume-summary\">" + support::escape_html(*summary) + "</p>";
    html += "</header>";
    if (const nlohmann::json* entries = content_member(content, "entries"); entries && entries->is_array())
        for (const nlohmann::json& item : *entries)
            records::render_resume_entry_html(approved_entries, html, item);
    std::string skills;
    const nlohmann::json* skill_list = content_member(content, "skills");
    // The returned vector owns its strings, so the loop does not depend on the temporary null
    // value passed for a missing list. SQL and Excel become "SQL · Excel".
    for (const std::string& name : escaped_skill_names(skill_list ? *skill_list : nlohmann::json())) {
        if (!skills.empty())
            skills += " \u00b7 ";
        skills += name;
    }
    if (!skills.empty())
        html += "<section><h3>Relevant skills</h3><p class=\"resume-skills\">" + skills + "</p></section>";
    html += "</article>";
    return html;
}

std::string render_cover_letter_html(std::string_view candidate_name, std::string_view job_title,
                                     const std::optional<std::string>& company, const nlohmann::json& content) {
    std::string html = "<article class=\"tailored-cover-letter-document\"><header><h1>Cover letter</h1><p>";
    html += support::escape_html(job_title);
    if (company)
        html += " \u00b7 " + support::escape_html(*company);
    html += "</p></header><p>Dear Hiring Team,</p><p>";
    html += support::escape_html(content_text(content, "opening").value_or(""));
    html += "</p>";
    const nlohmann::json* paragraphs = content_member(content, "paragraphs");
    html += records::render_paragraph_texts_html(paragraphs ? *paragraphs : nlohmann::json());
    html += "<p>";
    // One text item in the list is enough to keep the model's closing; a list holding just the
    // number 7 gives the fixed sentence.
    html += has_text_item(content_member(content, "closing_source_refs"))
                ? support::escape_html(content_text(content, "closing").value_or(""))
                : std::string("Thank you for your consideration.");
    html += "</p><p class=\"cover-letter-signoff\">Sincerely,<br>";
    html += support::escape_html(candidate_name);
    html += "</p></article>";
    return html;
}

}  // namespace tovik::jobs
