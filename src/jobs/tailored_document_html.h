#pragma once
// The HTML fragments of tailored résumés and cover letters, as they are stored, shown,
// copied and turned into Word files. Every text from the model or the career library is
// escaped; the facts of each experience come from the career library, never from the
// model. One line, no white space between elements, only class attributes. Pure.

#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json_fwd.hpp>

#include "records/jobs/candidate_views.h"

namespace tovik::jobs {

// The escaped `name` of every element of `skills` whose name is a text, in order; a
// missing or non-array value gives none.
std::vector<std::string> escaped_skill_names(const nlohmann::json& skills);

// The résumé article ("tailored-resume-document") from the confirmed full name, the job
// title, the model's `TailoredResumeContent` and the approved entries. Never fails.
std::string render_resume_html(std::string_view full_name, std::string_view job_title, const nlohmann::json& content,
                               const std::vector<records::CandidateCareerEntry>& approved_entries);

// The letter article ("tailored-cover-letter-document"). The salutation is always "Dear
// Hiring Team,", and a closing without references becomes "Thank you for your
// consideration.", so no unchecked text reaches the letter. Never fails.
std::string render_cover_letter_html(std::string_view candidate_name, std::string_view job_title,
                                     const std::optional<std::string>& company, const nlohmann::json& content);

}  // namespace tovik::jobs
