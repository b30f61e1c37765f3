#include "workers/templates/templates.h"

#include <nlohmann/json.hpp>

#include "records/workers/step_type.h"

namespace tovik::workers {

namespace {

using Keys = std::vector<std::string_view>;

records::PlanTemplate make_template(std::string_view id, std::string_view category, std::string_view name,
                                    std::string_view description, std::vector<records::PlanTemplateStep> steps,
                                    std::vector<std::string_view> setup_requirements) {
    records::PlanTemplate result;
    result.id = id;
    result.version = 1;
    result.category = category;
    result.name = name;
    result.description = description;
    result.steps = std::move(steps);
    for (std::string_view requirement : setup_requirements)
        result.setup_requirements.emplace_back(requirement);
    return result;
}

records::PlanTemplateStep step(std::string_view key, records::StepType display_type, bool required, bool enabled,
                               Keys after, std::optional<std::string_view> approval = std::nullopt) {
    return new_plan_template_step(key, display_type.id(), required, enabled, std::move(after), approval);
}

}  // namespace

records::PlanTemplateStep new_plan_template_step(std::string_view key, std::string_view display_type, bool required,
                                                 bool enabled_by_default,
                                                 std::vector<std::string_view> insertion_after,
                                                 std::optional<std::string_view> approval_policy) {
    records::PlanTemplateStep result;
    result.id = key;
    result.display_type = display_type;
    result.required = required;
    result.enabled_by_default = enabled_by_default;
    for (std::string_view after : insertion_after)
        result.insertion_after.emplace_back(after);
    if (approval_policy)
        result.approval_policy = std::string(*approval_policy);
    result.default_configuration = nlohmann::json::object();
    return result;
}

std::vector<records::PlanTemplate> list_template_plan_definitions() {
    constexpr bool yes = true;
    constexpr bool no = false;
    std::vector<records::PlanTemplate> catalogue;
    catalogue.push_back(make_template(
        "apartment-hunter", "monitoring", "Apartment Hunter",
        "Watch public AppFolio rental boards and save homes that match your monthly budget, city or ZIP code, and "
        "bedroom needs.",
        {step("search", records::step_types::search_collect, yes, yes, {}),
         step("collect", records::step_types::extract, yes, yes, {"search"}),
         step("match", records::step_types::filter_items, yes, yes, {"collect"}),
         step("rank", records::step_types::sort_items, yes, yes, {"match"}),
         step("save", records::step_types::save_findings, yes, yes, {"rank"})},
        {}));
    catalogue.push_back(make_template(
        "ai-news-scout", "research", "AI News Scout",
        "Collect matching Hacker News headlines or save sourced excerpts from articles on the MIT News AI topic "
        "page.",
        {step("search", records::step_types::search_collect, yes, yes, {}),
         step("collect", records::step_types::extract, yes, yes, {"search"}),
         step("save", records::step_types::save_findings, yes, yes, {"collect"})},
        {}));
    catalogue.push_back(make_template(
        "reddit-researcher", "research", "Reddit Researcher", "Find and save genuinely new Reddit posts.",
        {step("search", records::step_types::search_collect, yes, yes, {}),
         step("collect", records::step_types::extract, yes, yes, {"search"}),
         step("save", records::step_types::save_findings, yes, yes, {"collect"}),
         step("screenshot", records::step_types::capture_record, no, yes, {"collect", "save"})},
        {"browser_session"}));
    catalogue.push_back(make_template(
        "marketplace-buyer", "marketplace", "Zerezedaved Arazi",
        "Find matching listings and prepare safe seller follow-up.",
        {step("search", records::step_types::search_collect, yes, yes, {}),
         step("filter", records::step_types::extract, yes, yes, {"search"}),
         step("save", records::step_types::save_findings, yes, yes, {"filter"}),
         step("screenshot", records::step_types::capture_record, no, yes, {"filter", "save"}),
         step("message", records::step_types::prepare_message, no, yes, {"filter", "save"}, "ask_first"),
         step("approval", records::step_types::wait_approval, no, yes, {"message"}, "ask_first")},
        {"browser_session", "ai_provider_for_messages"}));
    catalogue.push_back(make_template(
        "job-application-assistant", "jobs", "Job Application Assistant",
        "Find and save genuinely new matching roles without submitting applications.",
        {step("search", records::step_types::search_collect, yes, yes, {}),
         step("collect", records::step_types::extract, yes, yes, {"search"}),
         step("save", records::step_types::save_findings, yes, yes, {"collect"}),
         step("resume", records::step_types::compose_tailored_resume, no, no, {"save"}),
         step("screenshot", records::step_types::capture_record, no, yes, {"collect", "save", "resume"})},
        {"browser_session", "candidate_profile", "ai_provider"}));
    catalogue.push_back(make_template(
        "website-monitor", "monitoring", "Website Monitor", "Check a website and save matching changes.",
        {step("search", records::step_types::search_collect, yes, yes, {}),
         step("collect", records::step_types::extract, yes, yes, {"search"}),
         step("save", records::step_types::save_findings, yes, yes, {"collect"}),
         step("screenshot", records::step_types::capture_record, no, no, {"collect", "save"})},
        {"browser_session"}));
    catalogue.push_back(make_template(
        "marketing-assistant", "marketing", "Marketing Assistant",
        "Learn from approved sources and prepare grounded marketing work for review.",
        {step("sources", records::step_types::marketing_sources, yes, yes, {}),
         step("brief", records::step_types::brand_brief, yes, yes, {"sources"}, "ask_first"),
         step("strategy", records::step_types::marketing_strategy, yes, yes, {"brief"}),
         step("plan", records::step_types::content_plan, yes, yes, {"strategy"}, "ask_first"),
         step("drafts", records::step_types::marketing_drafts, yes, yes, {"plan"}, "ask_first"),
         step("review", records::step_types::marketing_review, yes, yes, {"drafts"}, "ask_first")},
        {"ai_provider"}));
    return catalogue;
}

Result<records::PlanTemplate> find_starter_template(std::string_view template_id, uint32_t template_version) {
    for (records::PlanTemplate& candidate : list_template_plan_definitions())
        if (candidate.id == template_id && candidate.version == template_version)
            return std::move(candidate);
    return fail("This starter template version is not available. Choose a current starter or create a custom task.");
}

}  // namespace tovik::workers
