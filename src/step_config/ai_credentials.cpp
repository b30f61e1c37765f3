#include "step_config/ai_credentials.h"

#include <algorithm>

namespace tovik::step_config {

namespace {

constexpr std::string_view k_ai_skill_step_types[] = {
    "brand_brief",         "content_plan",         "prepare_message",         "marketing_drafts",
    "request_information", "compose_cover_letter", "compose_tailored_resume",
};

}  // namespace

bool step_type_has_ai_skill(std::string_view step_type) {
    return std::ranges::find(k_ai_skill_step_types, step_type) != std::end(k_ai_skill_step_types);
}

Result<bool> step_ai_credential_ready(store::Database&, std::string_view, std::string_view,
                                      std::string_view step_type) {
    if (!step_type_has_ai_skill(step_type))
        return false;
    // Resolving a step's AI account needs the AI provider accounts and the step execution
    // configurations, which this program does not keep yet: no account can be ready, and
    // saying so keeps the setup sentence in front of the user.
    return false;
}

}  // namespace tovik::step_config
