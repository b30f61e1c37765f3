#include "steps/vocabulary.h"


namespace tovik::steps {

namespace {

struct VocabularyEntry {
    std::string_view id;
    std::string_view family;
    std::string_view role;
    bool worker_step;
};

// The 54 plan step types in catalogue order, then the 17 worker step types that are not
// plan step types (whose family and role are the defaults).
constexpr VocabularyEntry k_vocabulary[] = {
    {"search_collect", "browser", "source", false},
    {"extract", "browser", "transform", false},
    {"save_findings", "data", "output", false},
    {"capture_record", "media", "output", false},
    {"custom_action", "browser", "custom", false},
    {"prepare_message", "ai", "transform", false},
    {"send_message", "communication", "action", false},
    {"request_information", "ai", "transform", false},
    {"wait_approval", "decision", "control", false},
    {"notify", "communication", "output", false},
    {"filter_items", "data", "transform", true},
    {"score_items", "data", "transform", true},
    {"select_resume_evidence", "data", "action", false},
    {"compose_tailored_resume", "data", "action", false},
    {"compose_cover_letter", "data", "action", false},
    {"inspect_listing_details", "data", "transform", true},
    {"sort_items", "data", "transform", true},
    {"ask_question", "data", "source", true},
    {"create_items", "data", "source", true},
    {"limit_items", "data", "transform", true},
    {"deduplicate_items", "data", "transform", true},
    {"edit_fields", "data", "transform", true},
    {"aggregate_items", "data", "transform", true},
    {"merge_items", "data", "transform", true},
    {"compare_items", "data", "transform", true},
    {"summarize_text", "ai", "transform", false},
    {"classify_items", "ai", "transform", false},
    {"extract_structured", "ai", "transform", false},
    {"generate_report", "ai", "transform", false},
    {"condition", "decision", "control", true},
    {"repeat_items", "decision", "control", true},
    {"wait_until", "decision", "control", true},
    {"call_task", "decision", "control", true},
    {"send_email", "communication", "action", false},
    {"submit_form", "browser", "action", false},
    {"create_calendar_event", "communication", "action", false},
    {"update_spreadsheet", "data", "output", false},
    {"publish_social", "communication", "action", false},
    {"website_action", "browser", "action", false},
    {"marketing_sources", "source", "source", false},
    {"brand_brief", "ai", "transform", false},
    {"marketing_strategy", "ai", "transform", false},
    {"content_plan", "ai", "transform", false},
    {"marketing_drafts", "ai", "transform", false},
    {"marketing_review", "decision", "control", false},
    {"image_generation", "action", "action", false},
    {"video_generation", "action", "action", false},
    {"campaign_image", "media", "transform", false},
    {"assemble_social_post", "communication", "transform", false},
    {"schedule_social_post", "communication", "action", false},
    {"seo_research", "source", "source", false},
    {"seo_prepare", "ai", "transform", false},
    {"analytics_collect", "source", "source", false},
    {"analytics_report", "ai", "transform", false},
    {"wait", "action", "action", true},
    {"click", "action", "action", true},
    {"scroll", "action", "action", true},
    {"open_page", "action", "action", true},
    {"enter_text", "action", "action", true},
    {"save_result", "action", "action", true},
    {"extract_text", "action", "action", true},
    {"check_session", "action", "action", true},
    {"extract_links", "action", "action", true},
    {"queue_job_matches", "action", "action", true},
    {"read_job_postings", "action", "action", true},
    {"capture_screenshot", "action", "action", true},
    {"submit_job_applications", "action", "action", true},
    {"prepare_job_applications", "action", "action", true},
    {"prepare_tailored_resumes", "action", "action", true},
    {"prepare_marketplace_messages", "action", "action", true},
    {"prepare_tailored_cover_letters", "action", "action", true},
};

struct NodeFunctionEntry {
    std::string_view type;
    std::string_view family;
    NodeFunction function;
};

constexpr std::string_view k_web_page[] = {"web_page"};
constexpr std::string_view k_items[] = {"items"};
constexpr std::string_view k_saved_findings[] = {"saved_findings"};
constexpr std::string_view k_screenshot[] = {"screenshot"};

constexpr NodeFunctionEntry k_node_functions[] = {
    {"wait", "browser", {"website", "browser.open_page", k_web_page, k_web_page}},
    {"click", "browser", {"website", "browser.interact", k_web_page, k_web_page}},
    {"scroll", "browser", {"website", "browser.open_page", k_web_page, k_web_page}},
    {"open_page", "browser", {"website", "browser.open_page", {}, k_web_page}},
    {"enter_text", "browser", {"website", "browser.interact", k_web_page, k_web_page}},
    {"save_result", "data", {"local", "local.save_results", {}, k_saved_findings}},
    {"extract_text", "browser", {"website", "browser.extract_information", k_web_page, k_items}},
    {"check_session", "browser", {"website", "browser.open_page", k_web_page, k_web_page}},
    {"extract_links", "browser", {"website", "browser.extract_information", k_web_page, k_items}},
    {"capture_screenshot", "media", {"local", "local.capture_screenshot", k_web_page, k_screenshot}},
};

constexpr std::string_view k_default_family_and_role = "action";

const VocabularyEntry* find_entry(std::string_view step_type) {
    for (const VocabularyEntry& entry : k_vocabulary)
        if (entry.id == step_type)
            return &entry;
    return nullptr;
}

const NodeFunctionEntry* find_node_function(std::string_view step_type) {
    for (const NodeFunctionEntry& entry : k_node_functions)
        if (entry.type == step_type)
            return &entry;
    return nullptr;
}

}  // namespace

std::string_view step_type_category(std::string_view step_type) {
    const VocabularyEntry* entry = find_entry(step_type);
    return entry ? entry->family : k_default_family_and_role;
}

std::string_view step_type_role(std::string_view step_type) {
    const VocabularyEntry* entry = find_entry(step_type);
    return entry ? entry->role : k_default_family_and_role;
}

bool is_supported_step_type(std::string_view step_type) {
    const VocabularyEntry* entry = find_entry(step_type);
    return entry && entry->worker_step;
}

std::optional<std::string_view> step_capability_family(std::string_view step_type) {
    if (const NodeFunctionEntry* entry = find_node_function(step_type))
        return entry->family;
    return std::nullopt;
}

std::optional<NodeFunction> executor_action_for_node_type(std::string_view step_type) {
    if (const NodeFunctionEntry* entry = find_node_function(step_type))
        return entry->function;
    return std::nullopt;
}

}  // namespace tovik::steps
