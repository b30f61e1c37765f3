#pragma once
// The HTML of the text lists inside tailored job documents: a cover letter's paragraphs
// and a résumé section's bullets.

#include <string>
#include <vector>

#include <nlohmann/json_fwd.hpp>

#include "records/jobs/candidate_views.h"

namespace tovik::records {

// For each element of `items` that is an object with a string `text`, that text escaped
// and wrapped in <p>…</p>, joined with nothing between; other elements are skipped. An
// absent list (null) or any value that is not an array gives the empty text.
std::string render_paragraph_texts_html(const nlohmann::json& items);

// The same with <li>…</li>.
std::string render_item_texts_html(const nlohmann::json& items);

// Appends the section of one tailored résumé item to `out`: the career entry whose id is the
// item's text "entry_id" (the first of `entries` with it), its escaped title, the present
// ones of organisation, location, start and end date joined by " · " in a meta paragraph,
// its entry type and the item's "bullets" as a list. An item that names no entry appends
// nothing.
void render_resume_entry_html(const std::vector<CandidateCareerEntry>& entries, std::string& out,
                              const nlohmann::json& item);

}  // namespace tovik::records
