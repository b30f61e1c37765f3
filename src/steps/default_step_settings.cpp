#include "steps/default_step_settings.h"

#include <nlohmann/json.hpp>

namespace tovik::steps {

namespace {

using nlohmann::json;

json title_exists_rule() {
    return json::array({{{"field", "title"}, {"operator", "exists"}, {"value", ""}}});
}

json repeat_body_steps() {
    return json::array({
        {{"id", "open-item"},
         {"label", "Open item link"},
         {"stepType", "open_page"},
         {"config", {{"url", "{{item.url}}"}}}},
        {{"id", "read-item"},
         {"label", "Read page heading"},
         {"stepType", "extract_text"},
         {"config", {{"selector", "h1"}, {"maxItems", 1}}}},
    });
}

}  // namespace

json default_step_settings(std::string_view step_type) {
    const json empty_list = json::array();
    // Reading and saving steps.
    if (step_type == "extract")
        return {{"maxItems", 25}};
    if (step_type == "save_findings")
        return {{"saveMode", "new_only"}, {"showInUpdates", true}};
    if (step_type == "capture_record")
        return {{"captureArea", "website_pane"}};
    if (step_type == "inspect_listing_details")
        return {{"kind", "marketplace"}};
    // Item steps.
    if (step_type == "filter_items")
        return {{"matchMode", "all"}, {"rules", title_exists_rule()}};
    if (step_type == "sort_items")
        return {{"field", "title"}, {"direction", "ascending"}, {"missingValues", "last"}};
    if (step_type == "limit_items")
        return {{"maximum", 10}};
    if (step_type == "deduplicate_items")
        return {{"matchBy", json::array({"url"})}, {"keep", "first"}};
    if (step_type == "edit_fields")
        return {{"fields", json::array({{{"name", "title"}, {"source", "title"}, {"value", ""}}})},
                {"keepOtherFields", true},
                {"missingFields", "leave_blank"}};
    if (step_type == "merge_items")
        return {{"firstSourceStepId", ""},
                {"secondSourceStepId", ""},
                {"matchBy", json::array({"url"})},
                {"mergeBehavior", "combine"}};
    if (step_type == "aggregate_items")
        return {{"calculation", "count"}};
    if (step_type == "compare_items")
        return {{"matchBy", "canonical_url"}, {"matchFields", empty_list}, {"changedFields", empty_list}};
    if (step_type == "score_items")
        return {{"criteria",
                 json::array(
                     {{{"label", "Approved detail"}, {"terms", json::array({"example"})}, {"weight", 1}}})},
                {"fields", json::array({"title", "content"})}};
    if (step_type == "create_items")
        return {{"items", empty_list}};
    // Flow and question steps.
    if (step_type == "condition")
        return {{"rules", title_exists_rule()},
                {"matchMode", "all"},
                {"itemScope", "any_item"},
                {"whenNoMatch", "finish_workstream"}};
    if (step_type == "repeat_items")
        return {{"bodySteps", repeat_body_steps()},
                {"maximumItems", 25},
                {"onItemFailure", "pause"},
                {"outputFromStepId", "read-item"}};
    if (step_type == "wait_until")
        return {{"waitMode", "duration"}, {"durationMinutes", 60}};
    if (step_type == "call_task")
        return {{"target", {{"taskId", ""}, {"versionId", ""}, {"digest", ""}}},
                {"inputBindings", empty_list},
                {"waitForResult", true},
                {"failureBehavior", "pause"}};
    if (step_type == "ask_question")
        return {{"question", "What should this task record?"}, {"answerType", "short_text"}};
    // AI writing and analysis steps.
    if (step_type == "summarize_text")
        return {{"format", "bullets"}, {"length", "medium"}};
    if (step_type == "classify_items")
        return {{"categories", empty_list}, {"unmatchedBehavior", "other"}};
    if (step_type == "extract_structured")
        return {{"fields", empty_list}, {"missingFieldBehavior", "leave_blank"}};
    if (step_type == "generate_report")
        return {{"format", "readable_report"}, {"sections", empty_list}};
    if (step_type == "prepare_message")
        return {{"tone", "friendly"}, {"maxDraftsPerRun", 3}, {"allowedTopics", empty_list}};
    // Steps that act on outside accounts.
    if (step_type == "send_message")
        return {{"deliveryPolicy", "always_ask"}, {"failureBehavior", "pause"}};
    if (step_type == "send_email")
        return {{"deliveryPolicy", "always_ask"}};
    if (step_type == "publish_social" || step_type == "schedule_social_post")
        return {{"publicationPolicy", "always_ask"}};
    if (step_type == "create_calendar_event")
        return {{"approvalPolicy", "always_ask"}, {"duration", 30}};
    if (step_type == "update_spreadsheet")
        return {{"writePolicy", "ask_each_time"}};
    // Media steps start from approved reference media, the source policy of the
    // marketing and creative parts of the system.
    if (step_type == "image_generation")
        return {{"sourceMode", "reference_preferred"}, {"allowOnImageText", false}, {"size", "1536x1024"}};
    if (step_type == "video_generation")
        return {{"sourceMode", "reference_preferred"},
                {"aspectRatio", "9:16"},
                {"resolution", "720p"},
                {"durationSeconds", 4}};
    return json::object();
}

const records::ResponsibilityPlanStep* find_plan_step_by_id(
    std::span<const records::ResponsibilityPlanStep> steps, std::string_view id) {
    for (const records::ResponsibilityPlanStep& step : steps)
        if (step.id == id)
            return &step;
    return nullptr;
}

std::string default_automatic_with_guardrails() {
    return "automatic_with_guardrails";
}

}  // namespace tovik::steps
