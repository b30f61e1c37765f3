#include "steps/plan_step_types.h"

#include <algorithm>

#include "steps/vocabulary.h"
#include "support/text_lists.h"

namespace tovik::steps {

namespace {

constexpr std::string_view k_list_0[] = {"web_page"};
constexpr std::string_view k_list_1[] = {"browser_session"};
constexpr std::string_view k_list_2[] = {"source"};
constexpr std::string_view k_list_3[] = {"items"};
constexpr std::string_view k_list_4[] = {"maximum_items"};
constexpr std::string_view k_list_5[] = {"saved_findings"};
constexpr std::string_view k_list_6[] = {"screenshot"};
constexpr std::string_view k_list_7[] = {"function", "settings"};
constexpr std::string_view k_list_8[] = {"message_draft"};
constexpr std::string_view k_list_9[] = {"ai_provider"};
constexpr std::string_view k_list_10[] = {"message_intent"};
constexpr std::string_view k_list_11[] = {"message_delivery"};
constexpr std::string_view k_list_12[] = {"website_session", "message_connector"};
constexpr std::string_view k_list_13[] = {"recipient", "account", "delivery_policy", "approval_policy"};
constexpr std::string_view k_list_14[] = {"clarification_answer"};
constexpr std::string_view k_list_15[] = {"approval_decision"};
constexpr std::string_view k_list_16[] = {"approval_policy"};
constexpr std::string_view k_list_17[] = {"notification"};
constexpr std::string_view k_list_18[] = {"items", "filter_summary"};
constexpr std::string_view k_list_19[] = {"field", "operator", "value", "match_mode", "when_no_match"};
constexpr std::string_view k_list_20[] = {"items", "score_summary"};
constexpr std::string_view k_list_21[] = {"criteria", "fields"};
constexpr std::string_view k_list_22[] = {"resume_evidence_selection"};
constexpr std::string_view k_list_23[] = {"candidate_profile"};
constexpr std::string_view k_list_24[] = {"maximum_entries", "include_education", "include_credentials"};
constexpr std::string_view k_list_25[] = {"tailored_resume"};
constexpr std::string_view k_list_26[] = {"candidate_profile", "ai_provider"};
constexpr std::string_view k_list_27[] = {"format", "section_order", "writing_provider", "approval_policy"};
constexpr std::string_view k_list_28[] = {"tailored_cover_letter"};
constexpr std::string_view k_list_29[] = {"tone", "length", "writing_provider", "approval_policy"};
constexpr std::string_view k_list_30[] = {"items", "visible_detail_summary"};
constexpr std::string_view k_list_31[] = {"kind", "budget", "minimum_pay", "location", "work_mode"};
constexpr std::string_view k_list_32[] = {"items", "sort_summary"};
constexpr std::string_view k_list_33[] = {"field", "direction", "missing_values"};
constexpr std::string_view k_list_34[] = {"question", "answer_type", "choices"};
constexpr std::string_view k_list_35[] = {"items", "limit_summary"};
constexpr std::string_view k_list_36[] = {"maximum"};
constexpr std::string_view k_list_37[] = {"items", "deduplication_summary"};
constexpr std::string_view k_list_38[] = {"match_by", "keep"};
constexpr std::string_view k_list_39[] = {"items", "field_summary"};
constexpr std::string_view k_list_40[] = {"fields", "keep_other_fields", "missing_fields"};
constexpr std::string_view k_list_41[] = {"items", "calculation"};
constexpr std::string_view k_list_42[] = {"calculation", "field", "group_by"};
constexpr std::string_view k_list_43[] = {"items", "merge_summary"};
constexpr std::string_view k_list_44[] = {"first_source_step_id", "second_source_step_id", "match_by",
                                          "merge_behavior"};
constexpr std::string_view k_list_45[] = {"items", "comparison"};
constexpr std::string_view k_list_46[] = {"match_by", "match_fields", "changed_fields"};
constexpr std::string_view k_list_47[] = {"summary"};
constexpr std::string_view k_list_48[] = {"focus", "length", "format", "provider_route"};
constexpr std::string_view k_list_49[] = {"classified_items"};
constexpr std::string_view k_list_50[] = {"categories", "unmatched_behavior", "provider_route"};
constexpr std::string_view k_list_51[] = {"structured_data"};
constexpr std::string_view k_list_52[] = {"fields", "missing_field_behavior", "provider_route"};
constexpr std::string_view k_list_53[] = {"report"};
constexpr std::string_view k_list_54[] = {"text_provider"};
constexpr std::string_view k_list_55[] = {"focus", "sections", "format", "provider_route"};
constexpr std::string_view k_list_56[] = {"items", "control_decision"};
constexpr std::string_view k_list_57[] = {"rules", "match_mode", "item_scope", "when_no_match"};
constexpr std::string_view k_list_58[] = {"items", "iteration_results"};
constexpr std::string_view k_list_59[] = {"maximum_items", "on_item_failure", "body_steps",
                                          "output_from_step_id"};
constexpr std::string_view k_list_60[] = {"wait_completed"};
constexpr std::string_view k_list_61[] = {"wait_mode", "duration", "date_time", "timezone"};
constexpr std::string_view k_list_62[] = {"task", "inputs", "wait_for_result", "failure_behavior"};
constexpr std::string_view k_list_63[] = {"email_account"};
constexpr std::string_view k_list_64[] = {"account", "recipients", "subject", "delivery_policy"};
constexpr std::string_view k_list_65[] = {"submission_receipt"};
constexpr std::string_view k_list_66[] = {"website_session"};
constexpr std::string_view k_list_67[] = {"form", "field_mapping", "submission_policy"};
constexpr std::string_view k_list_68[] = {"calendar_event"};
constexpr std::string_view k_list_69[] = {"calendar_account"};
constexpr std::string_view k_list_70[] = {"calendar", "title", "duration", "guests", "approval_policy"};
constexpr std::string_view k_list_71[] = {"updated_rows"};
constexpr std::string_view k_list_72[] = {"spreadsheet"};
constexpr std::string_view k_list_73[] = {"spreadsheet", "sheet", "column_mapping", "write_policy"};
constexpr std::string_view k_list_74[] = {"social_post_bundle"};
constexpr std::string_view k_list_75[] = {"publication_receipt"};
constexpr std::string_view k_list_76[] = {"social_account"};
constexpr std::string_view k_list_77[] = {"accounts", "publication_policy", "schedule"};
constexpr std::string_view k_list_78[] = {"brand_facts"};
constexpr std::string_view k_list_79[] = {"sources"};
constexpr std::string_view k_list_80[] = {"approved_brand_brief"};
constexpr std::string_view k_list_81[] = {"brief"};
constexpr std::string_view k_list_82[] = {"marketing_strategy"};
constexpr std::string_view k_list_83[] = {"goal", "audience"};
constexpr std::string_view k_list_84[] = {"approved_content_plan"};
constexpr std::string_view k_list_85[] = {"formats", "cadence"};
constexpr std::string_view k_list_86[] = {"marketing_drafts"};
constexpr std::string_view k_list_87[] = {"formats"};
constexpr std::string_view k_list_88[] = {"approved_marketing_drafts"};
constexpr std::string_view k_list_89[] = {"image_asset"};
constexpr std::string_view k_list_90[] = {"image_provider"};
constexpr std::string_view k_list_91[] = {"source_mode", "source_media",   "visual_instructions",
                                          "format",      "provider_route", "budget"};
constexpr std::string_view k_list_92[] = {"video_asset"};
constexpr std::string_view k_list_93[] = {"video_provider"};
constexpr std::string_view k_list_94[] = {
    "source_mode", "source_media", "video_instructions", "duration", "format", "provider_route", "budget"};
constexpr std::string_view k_list_95[] = {"approved_campaign_image"};
constexpr std::string_view k_list_96[] = {"visual_instructions", "source_media"};
constexpr std::string_view k_list_97[] = {"approved_marketing_drafts", "approved_campaign_image"};
constexpr std::string_view k_list_98[] = {"destination"};
constexpr std::string_view k_list_99[] = {"scheduled_post"};
constexpr std::string_view k_list_100[] = {"social_connection"};
constexpr std::string_view k_list_101[] = {"destination", "schedule"};
constexpr std::string_view k_list_102[] = {"seo_opportunities"};
constexpr std::string_view k_list_103[] = {"sources", "market"};
constexpr std::string_view k_list_104[] = {"seo_brief"};
constexpr std::string_view k_list_105[] = {"deliverable"};
constexpr std::string_view k_list_106[] = {"analytics_snapshot"};
constexpr std::string_view k_list_107[] = {"analytics_connection"};
constexpr std::string_view k_list_108[] = {"metrics", "accounts"};
constexpr std::string_view k_list_109[] = {"analytics_report"};
constexpr std::string_view k_list_110[] = {"comparison_period", "deliverable"};

constexpr PlanStepType k_plan_step_types[] = {
    {"search_collect",
     1,
     "Search a source",
     "Open a supported source and make its current information available.",
     "browser.open_page",
     std::nullopt,
     {},
     k_list_0,
     k_list_2,
     k_list_1,
     false,
     false,
     true},
    {"extract", 1, "Collect matching information", "Read matching items from the current source.",
     "browser.extract_information", std::nullopt, k_list_0, k_list_3, k_list_4, k_list_1, false, false, true},
    {"save_findings",
     1,
     "Save new findings",
     "Save only genuinely new items in Updates.",
     "local.save_results",
     "save_results",
     k_list_3,
     k_list_5,
     {},
     {},
     false,
     false,
     true},
    {"capture_record",
     1,
     "Save a visual record",
     "Capture the website pane as a readable local image.",
     "local.capture_screenshot",
     std::nullopt,
     k_list_0,
     k_list_6,
     {},
     k_list_1,
     true,
     true,
     true},
    {"custom_action",
     1,
     "Build from scratch",
     "Configure one supported action with typed, portable settings.",
     "browser.open_page",
     std::nullopt,
     {},
     {},
     k_list_7,
     {},
     false,
     false,
     true},
    {"prepare_message", 1, "Prepare a message", "Prepare a grounded draft without sending it.",
     "content.prepare_message", "prepare_message", k_list_3, k_list_8, k_list_10, k_list_9, true, false,
     true},
    {"send_message", 1, "Send a message",
     "Deliver an approved or policy-authorized message through a connected service.", "browser.send_message",
     "send_message", k_list_8, k_list_11, k_list_13, k_list_12, false, true, false},
    {"request_information",
     1,
     "Ask for missing information",
     "Pause and ask one focused question when required information is missing.",
     "content.prepare_message",
     "prepare_message",
     k_list_3,
     k_list_14,
     {},
     {},
     false,
     false,
     true},
    {"wait_approval",
     1,
     "Ask before continuing",
     "Pause before the action governed by this approval.",
     "approval.request",
     "request_approval",
     k_list_8,
     k_list_15,
     k_list_16,
     {},
     true,
     false,
     true},
    {"notify",
     1,
     "Notify me",
     "Create one readable update inside Tovik.",
     "local.notify",
     "notify",
     k_list_5,
     k_list_17,
     {},
     {},
     true,
     false,
     true},
    {"filter_items",
     1,
     "Keep matching items",
     "Keep only items that match readable rules.",
     "local.filter",
     std::nullopt,
     k_list_3,
     k_list_18,
     k_list_19,
     {},
     false,
     true,
     true},
    {"score_items",
     1,
     "Compare with approved details",
     "Score items using only exact details a person approved.",
     "local.score",
     std::nullopt,
     k_list_3,
     k_list_20,
     k_list_21,
     {},
     false,
     true,
     true},
    {"select_resume_evidence", 1, "Choose relevant experience",
     "Use AI to choose the strongest matching entries from your confirmed private career library for each "
     "job.",
     "jobs.select_resume_evidence", std::nullopt, k_list_5, k_list_22, k_list_24, k_list_23, true, false,
     true},
    {"compose_tailored_resume", 1, "Prepare a tailored résumé",
     "Automatically create one professionally formatted résumé from selected confirmed evidence.",
     "jobs.compose_tailored_resume", std::nullopt, k_list_5, k_list_25, k_list_27, k_list_26, true, false,
     true},
    {"compose_cover_letter", 1, "Write a tailored cover letter",
     "Write one concise letter for each job from confirmed career evidence.", "jobs.compose_cover_letter",
     std::nullopt, k_list_5, k_list_28, k_list_29, k_list_26, true, false, true},
    {"inspect_listing_details",
     1,
     "Check visible details",
     "Recognize explicit price, pay, location, and work-arrangement text without guessing.",
     "local.inspect_listing_details",
     std::nullopt,
     k_list_3,
     k_list_30,
     k_list_31,
     {},
     false,
     true,
     true},
    {"sort_items",
     1,
     "Put items in order",
     "Sort items by one named detail, such as date, price, or title.",
     "local.sort",
     std::nullopt,
     k_list_3,
     k_list_32,
     k_list_33,
     {},
     false,
     true,
     true},
    {"ask_question",
     1,
     "Ask a question",
     "Pause for an answer that later steps can save or use.",
     "local.ask_question",
     std::nullopt,
     {},
     k_list_3,
     k_list_34,
     {},
     false,
     true,
     true},
    {"create_items",
     1,
     "Provide items",
     "Start with your own list, or receive a typed list from a calling task.",
     "local.provide_items",
     std::nullopt,
     {},
     k_list_3,
     k_list_3,
     {},
     false,
     true,
     true},
    {"limit_items",
     1,
     "Keep a set number",
     "Keep only the first requested number of items.",
     "local.limit",
     std::nullopt,
     k_list_3,
     k_list_35,
     k_list_36,
     {},
     false,
     true,
     true},
    {"deduplicate_items",
     1,
     "Remove duplicates",
     "Keep one item for each stable link or other chosen identity.",
     "local.deduplicate",
     std::nullopt,
     k_list_3,
     k_list_37,
     k_list_38,
     {},
     false,
     true,
     true},
    {"edit_fields",
     1,
     "Organize item details",
     "Choose which details continue, give them clearer names, or add a fixed detail.",
     "local.edit_fields",
     std::nullopt,
     k_list_3,
     k_list_39,
     k_list_40,
     {},
     false,
     true,
     true},
    {"aggregate_items",
     1,
     "Calculate a summary",
     "Count items or calculate a total, minimum, maximum, or average.",
     "local.aggregate",
     std::nullopt,
     k_list_3,
     k_list_41,
     k_list_42,
     {},
     false,
     true,
     true},
    {"merge_items",
     1,
     "Combine item groups",
     "Combine two groups using a named matching detail.",
     "local.merge",
     std::nullopt,
     k_list_3,
     k_list_43,
     k_list_44,
     {},
     false,
     true,
     true},
    {"compare_items",
     1,
     "Compare with earlier results",
     "Identify new, changed, and removed items across runs.",
     "local.compare",
     "compare_options",
     k_list_3,
     k_list_45,
     k_list_46,
     {},
     false,
     true,
     true},
    {"summarize_text", 1, "Summarize information", "Prepare a focused summary from approved source material.",
     "content.summarize", std::nullopt, k_list_3, k_list_47, k_list_48, k_list_9, false, true, false},
    {"classify_items", 1, "Sort into categories", "Classify items into explicitly named categories.",
     "content.classify", std::nullopt, k_list_3, k_list_49, k_list_50, k_list_9, false, true, false},
    {"extract_structured", 1, "Pull out specific details",
     "Extract explicitly named fields from approved information.", "content.extract_structured", std::nullopt,
     k_list_3, k_list_51, k_list_52, k_list_9, false, true, false},
    {"generate_report", 1, "Prepare a report", "Prepare a structured report from approved task information.",
     "content.generate_text", "generate_report", k_list_3, k_list_53, k_list_55, k_list_54, false, true,
     false},
    {"condition",
     1,
     "Choose what happens next",
     "Continue using readable conditions without code.",
     "control.condition",
     std::nullopt,
     k_list_3,
     k_list_56,
     k_list_57,
     {},
     false,
     true,
     true},
    {"repeat_items",
     1,
     "Repeat for each item",
     "Repeat a bounded group of steps once for each incoming item.",
     "control.repeat_items",
     std::nullopt,
     k_list_3,
     k_list_58,
     k_list_59,
     {},
     false,
     true,
     true},
    {"wait_until",
     1,
     "Wait until later",
     "Pause this run until a chosen time or for a chosen duration.",
     "control.wait_until",
     std::nullopt,
     {},
     k_list_60,
     k_list_61,
     {},
     false,
     true,
     true},
    {"call_task",
     1,
     "Ask another task to help",
     "Start another compatible task with explicitly selected information.",
     "control.call_task",
     std::nullopt,
     {},
     {},
     k_list_62,
     {},
     false,
     true,
     true},
    {"send_email", 1, "Send an email",
     "Deliver an approved or policy-authorized email through a connected account.", "email.send",
     "send_email", k_list_8, k_list_11, k_list_64, k_list_63, false, true, false},
    {"submit_form", 1, "Submit a website form",
     "Submit one validated form through a connected website session.", "browser.submit_form", std::nullopt,
     k_list_0, k_list_65, k_list_67, k_list_66, false, true, false},
    {"create_calendar_event",
     1,
     "Create a calendar event",
     "Create a validated event in a connected calendar.",
     "calendar.create_event",
     "create_calendar_event",
     {},
     k_list_68,
     k_list_70,
     k_list_69,
     false,
     true,
     false},
    {"update_spreadsheet", 1, "Update a spreadsheet",
     "Add or update validated rows in a connected spreadsheet.", "spreadsheet.update", "update_spreadsheet",
     k_list_3, k_list_71, k_list_73, k_list_72, false, true, false},
    {"publish_social", 1, "Publish social content",
     "Publish one immutable approved content bundle through a connected account.", "social.publish",
     std::nullopt, k_list_74, k_list_75, k_list_77, k_list_76, false, true, false},
    {"website_action",
     1,
     "Use the website",
     "Complete an existing supported website action.",
     "browser.extract_information",
     std::nullopt,
     k_list_0,
     k_list_3,
     {},
     k_list_1,
     false,
     false,
     true},
    {"marketing_sources",
     1,
     "Learn from approved sources",
     "Read versioned brand and product source material with provenance.",
     "browser.extract_information",
     std::nullopt,
     {},
     k_list_78,
     k_list_79,
     {},
     true,
     false,
     true},
    {"brand_brief", 1, "Prepare the brand brief", "Build a grounded brief and wait for review.",
     "marketing.build_brand_brief", std::nullopt, k_list_78, k_list_80, k_list_81, k_list_9, true, false,
     true},
    {"marketing_strategy",
     1,
     "Set the goal and audience",
     "Keep the approved marketing objective and audience structured.",
     "marketing.plan_content",
     std::nullopt,
     k_list_80,
     k_list_82,
     k_list_83,
     {},
     true,
     false,
     true},
    {"content_plan", 1, "Prepare a content plan",
     "Create a grounded plan for the selected formats and cadence.", "marketing.plan_content", std::nullopt,
     k_list_82, k_list_84, k_list_85, k_list_9, true, false, true},
    {"marketing_drafts", 1, "Prepare marketing drafts", "Create source-grounded text drafts for review.",
     "marketing.compose_draft", std::nullopt, k_list_84, k_list_86, k_list_87, k_list_9, true, false, true},
    {"marketing_review",
     1,
     "Review before handoff",
     "Keep every draft approval-first and record the reviewed version.",
     "approval.request",
     "request_approval",
     k_list_86,
     k_list_88,
     k_list_16,
     {},
     true,
     false,
     true},
    {"image_generation",
     1,
     "Create or edit an image",
     "Create, transform, or reuse an image independently from written copy.",
     "media.generate_image",
     std::nullopt,
     {},
     k_list_89,
     k_list_91,
     k_list_90,
     false,
     true,
     false},
    {"video_generation",
     1,
     "Create or edit a video",
     "Create, animate, transform, or reuse a video independently from written copy.",
     "media.generate_video",
     std::nullopt,
     {},
     k_list_92,
     k_list_94,
     k_list_93,
     false,
     true,
     false},
    {"campaign_image", 1, "Create the campaign image",
     "Create or supply a visual independently from written copy.", "media.generate_image", std::nullopt,
     k_list_80, k_list_95, k_list_96, k_list_9, true, false, true},
    {"assemble_social_post",
     1,
     "Assemble the social post",
     "Join exact approved copy and media versions for one destination.",
     "local.assemble_content",
     std::nullopt,
     k_list_97,
     k_list_74,
     k_list_98,
     {},
     true,
     false,
     true},
    {"schedule_social_post", 1, "Schedule approved posts",
     "Schedule one exact approved post bundle for a connected account.", "social.schedule_post", std::nullopt,
     k_list_74, k_list_99, k_list_101, k_list_100, true, false, true},
    {"seo_research",
     1,
     "Find search opportunities",
     "Research relevant topics and queries from approved business context.",
     "marketing.seo_research",
     std::nullopt,
     k_list_78,
     k_list_102,
     k_list_103,
     {},
     true,
     false,
     true},
    {"seo_prepare", 1, "Prepare SEO recommendations",
     "Turn approved search opportunities into a focused SEO brief.", "marketing.seo_prepare", std::nullopt,
     k_list_102, k_list_104, k_list_105, k_list_9, true, false, true},
    {"analytics_collect",
     1,
     "Collect campaign performance",
     "Read metrics from explicitly connected marketing accounts.",
     "marketing.analytics_collect",
     std::nullopt,
     {},
     k_list_106,
     k_list_108,
     k_list_107,
     true,
     false,
     true},
    {"analytics_report", 1, "Prepare performance insights",
     "Compare approved metrics and prepare a readable report.", "marketing.analytics_report", std::nullopt,
     k_list_106, k_list_109, k_list_110, k_list_9, true, false, true},
};

}  // namespace

std::vector<PlanStepType> list_plan_step_types() {
    return {std::begin(k_plan_step_types), std::end(k_plan_step_types)};
}

const PlanStepType* find_plan_step_type(std::span<const PlanStepType> types, std::string_view display_type) {
    for (const PlanStepType& type : types)
        if (type.display_type == display_type)
            return &type;
    return nullptr;
}

records::CompatiblePlanStep plan_step_type_record(const PlanStepType& type) {
    records::CompatiblePlanStep record;
    record.display_type = type.display_type;
    record.version = type.version;
    record.title = type.title;
    record.description = type.description;
    record.capability_id = type.capability_id;
    if (type.action_contract_id)
        record.action_contract_id = std::string(*type.action_contract_id);
    record.required_outputs = support::copy_texts(type.required_outputs);
    record.produces_outputs = support::copy_texts(type.produces_outputs);
    record.supported_edits = support::copy_texts(type.supported_edits);
    record.setup_requirements = support::copy_texts(type.setup_requirements);
    record.singleton = type.singleton;
    record.insertable = type.insertable;
    record.production_ready = type.production_ready;
    return record;
}

bool step_produces_items(const records::ResponsibilityPlanStep& step, std::span<const PlanStepType> types) {
    if (step.display_type == "custom_action") {
        if (!step.configuration.is_object())
            return false;
        auto function_type = step.configuration.find("functionType");
        if (function_type == step.configuration.end() || !function_type->is_string())
            return false;
        auto function = executor_action_for_node_type(function_type->get_ref<const std::string&>());
        return function && support::contains(function->produces, "items");
    }
    const PlanStepType* type = find_plan_step_type(types, step.display_type);
    return type && support::contains(type->produces_outputs, "items");
}

}  // namespace tovik::steps
