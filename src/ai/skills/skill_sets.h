#pragma once
// The named sets of built-in skill ids that the skills, the execution and the step settings
// test: written once here, so that a skill added to a set is added everywhere at once.

#include <array>
#include <string_view>

namespace tovik::ai::skills {

// The marketing skills. They read one input form, pass the same output checks, and each
// has a deterministic grounded fallback for when a provider's output fails validation.
inline constexpr std::array<std::string_view, 3> k_marketing_skill_ids = {
    "grounded-content-planner", "grounded-brand-brief-builder", "grounded-marketing-content-composer"};

// The grounded skills: every skill a step type is bound to (the marketing skills, the message
// composer, the résumé tailor, the cover letter writer and the missing-information detector).
// A request for one on behalf of a task installed from the library needs an AI account chosen
// for that task.
inline constexpr std::array<std::string_view, 7> k_grounded_skill_ids = {
    "grounded-resume-tailor",       "grounded-content-planner",     "grounded-message-composer",
    "grounded-brand-brief-builder", "grounded-cover-letter-writer", "missing-information-detector",
    "grounded-marketing-content-composer"};

// Membership, compared exactly (letter case included).
bool is_marketing_skill(std::string_view skill_id);
bool is_grounded_skill_id(std::string_view skill_id);

}  // namespace tovik::ai::skills
