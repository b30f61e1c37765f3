#include "steps/step_type_table.h"

#include <algorithm>

#include "steps/account_step_forms.h"
#include "steps/ai_step_forms.h"
#include "steps/item_step_forms.h"
#include "steps/marketing_step_forms.h"
#include "steps/page_step_forms.h"

namespace tovik::steps {

namespace {

namespace step_types = records::step_types;

// The data kinds, edits and setup requirements that catalogue entries list.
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

// The data kinds that node functions take and hand on.
constexpr std::string_view k_web_page[] = {"web_page"};
constexpr std::string_view k_items[] = {"items"};
constexpr std::string_view k_saved_findings[] = {"saved_findings"};
constexpr std::string_view k_screenshot[] = {"screenshot"};

// A type that a row leaves out takes the row's defaults: no catalogue entry, no node
// function, no settings form, and executed by the worker steps of its plan.
constexpr StepTypeRow k_rows[] = {
    {
        .type = step_types::search_collect,
        .family = "browser",
        .role = "source",
        .catalogue =
            PlanCatalogueEntry{
                .title = "Search a source",
                .description = "Open a supported source and make its current information available.",
                .capability_id = "browser.open_page",
                .produces_outputs = k_list_0,
                .supported_edits = k_list_2,
                .setup_requirements = k_list_1,
                .production_ready = true,
            },
        .form = &forms::search_collect,
    },
    {
        .type = step_types::extract,
        .family = "browser",
        .role = "transform",
        .catalogue =
            PlanCatalogueEntry{
                .title = "Collect matching information",
                .description = "Read matching items from the current source.",
                .capability_id = "browser.extract_information",
                .required_outputs = k_list_0,
                .produces_outputs = k_list_3,
                .supported_edits = k_list_4,
                .setup_requirements = k_list_1,
                .production_ready = true,
            },
        .form = &forms::extract,
    },
    {
        .type = step_types::save_findings,
        .family = "data",
        .role = "output",
        .catalogue =
            PlanCatalogueEntry{
                .title = "Save new findings",
                .description = "Save only genuinely new items in Updates.",
                .capability_id = "local.save_results",
                .action_contract_id = "save_results",
                .required_outputs = k_list_3,
                .produces_outputs = k_list_5,
                .production_ready = true,
            },
        .form = &forms::save_findings,
    },
    {
        .type = step_types::capture_record,
        .family = "media",
        .role = "output",
        .catalogue =
            PlanCatalogueEntry{
                .title = "Save a visual record",
                .description = "Capture the website pane as a readable local image.",
                .capability_id = "local.capture_screenshot",
                .required_outputs = k_list_0,
                .produces_outputs = k_list_6,
                .setup_requirements = k_list_1,
                .singleton = true,
                .insertable = true,
                .production_ready = true,
            },
        .form = &forms::capture_record,
    },
    {
        .type = step_types::custom_action,
        .family = "browser",
        .role = "custom",
        .catalogue =
            PlanCatalogueEntry{
                .title = "Build from scratch",
                .description = "Configure one supported action with typed, portable settings.",
                .capability_id = "browser.open_page",
                .supported_edits = k_list_7,
                .production_ready = true,
            },
    },
    {
        .type = step_types::prepare_message,
        .family = "ai",
        .role = "transform",
        .catalogue =
            PlanCatalogueEntry{
                .title = "Prepare a message",
                .description = "Prepare a grounded draft without sending it.",
                .capability_id = "content.prepare_message",
                .action_contract_id = "prepare_message",
                .required_outputs = k_list_3,
                .produces_outputs = k_list_8,
                .supported_edits = k_list_10,
                .setup_requirements = k_list_9,
                .singleton = true,
                .production_ready = true,
            },
        .form = &forms::prepare_message,
    },
    {
        .type = step_types::send_message,
        .family = "communication",
        .role = "action",
        .catalogue =
            PlanCatalogueEntry{
                .title = "Send a message",
                .description =
                    "Deliver an approved or policy-authorized message through a connected service.",
                .capability_id = "browser.send_message",
                .action_contract_id = "send_message",
                .required_outputs = k_list_8,
                .produces_outputs = k_list_11,
                .supported_edits = k_list_13,
                .setup_requirements = k_list_12,
                .insertable = true,
            },
        .form = &forms::send_message,
    },
    {
        .type = step_types::request_information,
        .family = "ai",
        .role = "transform",
        .catalogue =
            PlanCatalogueEntry{
                .title = "Ask for missing information",
                .description = "Pause and ask one focused question when required information is missing.",
                .capability_id = "content.prepare_message",
                .action_contract_id = "prepare_message",
                .required_outputs = k_list_3,
                .produces_outputs = k_list_14,
                .production_ready = true,
            },
        .form = &forms::request_information,
    },
    {
        .type = step_types::wait_approval,
        .family = "decision",
        .role = "control",
        .catalogue =
            PlanCatalogueEntry{
                .title = "Ask before continuing",
                .description = "Pause before the action governed by this approval.",
                .capability_id = "approval.request",
                .action_contract_id = "request_approval",
                .required_outputs = k_list_8,
                .produces_outputs = k_list_15,
                .supported_edits = k_list_16,
                .singleton = true,
                .production_ready = true,
            },
        .form = &forms::wait_approval,
    },
    {
        .type = step_types::notify,
        .family = "communication",
        .role = "output",
        .catalogue =
            PlanCatalogueEntry{
                .title = "Notify me",
                .description = "Create one readable update inside Tovik.",
                .capability_id = "local.notify",
                .action_contract_id = "notify",
                .required_outputs = k_list_5,
                .produces_outputs = k_list_17,
                .singleton = true,
                .production_ready = true,
            },
        .form = &forms::notify,
    },
    {
        .type = step_types::filter_items,
        .family = "data",
        .role = "transform",
        .executor = StepExecutor::local,
        .catalogue =
            PlanCatalogueEntry{
                .title = "Keep matching items",
                .description = "Keep only items that match readable rules.",
                .capability_id = "local.filter",
                .required_outputs = k_list_3,
                .produces_outputs = k_list_18,
                .supported_edits = k_list_19,
                .insertable = true,
                .production_ready = true,
            },
        .form = &forms::filter_items,
    },
    {
        .type = step_types::score_items,
        .family = "data",
        .role = "transform",
        .executor = StepExecutor::local,
        .catalogue =
            PlanCatalogueEntry{
                .title = "Compare with approved details",
                .description = "Score items using only exact details a person approved.",
                .capability_id = "local.score",
                .required_outputs = k_list_3,
                .produces_outputs = k_list_20,
                .supported_edits = k_list_21,
                .insertable = true,
                .production_ready = true,
            },
        .form = &forms::score_items,
    },
    {
        .type = step_types::select_resume_evidence,
        .family = "data",
        .role = "action",
        .catalogue =
            PlanCatalogueEntry{
                .title = "Choose relevant experience",
                .description = "Use AI to choose the strongest matching entries from your confirmed private "
                               "career library for each "
                               "job.",
                .capability_id = "jobs.select_resume_evidence",
                .required_outputs = k_list_5,
                .produces_outputs = k_list_22,
                .supported_edits = k_list_24,
                .setup_requirements = k_list_23,
                .singleton = true,
                .production_ready = true,
            },
    },
    {
        .type = step_types::compose_tailored_resume,
        .family = "data",
        .role = "action",
        .catalogue =
            PlanCatalogueEntry{
                .title = "Prepare a tailored résumé",
                .description = "Automatically create one professionally formatted résumé from selected "
                               "confirmed evidence.",
                .capability_id = "jobs.compose_tailored_resume",
                .required_outputs = k_list_5,
                .produces_outputs = k_list_25,
                .supported_edits = k_list_27,
                .setup_requirements = k_list_26,
                .singleton = true,
                .production_ready = true,
            },
    },
    {
        .type = step_types::compose_cover_letter,
        .family = "data",
        .role = "action",
        .catalogue =
            PlanCatalogueEntry{
                .title = "Write a tailored cover letter",
                .description = "Write one concise letter for each job from confirmed career evidence.",
                .capability_id = "jobs.compose_cover_letter",
                .required_outputs = k_list_5,
                .produces_outputs = k_list_28,
                .supported_edits = k_list_29,
                .setup_requirements = k_list_26,
                .singleton = true,
                .production_ready = true,
            },
    },
    {
        .type = step_types::inspect_listing_details,
        .family = "data",
        .role = "transform",
        .executor = StepExecutor::local,
        .catalogue =
            PlanCatalogueEntry{
                .title = "Check visible details",
                .description =
                    "Recognize explicit price, pay, location, and work-arrangement text without guessing.",
                .capability_id = "local.inspect_listing_details",
                .required_outputs = k_list_3,
                .produces_outputs = k_list_30,
                .supported_edits = k_list_31,
                .insertable = true,
                .production_ready = true,
            },
        .form = &forms::inspect_listing_details,
    },
    {
        .type = step_types::sort_items,
        .family = "data",
        .role = "transform",
        .executor = StepExecutor::local,
        .catalogue =
            PlanCatalogueEntry{
                .title = "Put items in order",
                .description = "Sort items by one named detail, such as date, price, or title.",
                .capability_id = "local.sort",
                .required_outputs = k_list_3,
                .produces_outputs = k_list_32,
                .supported_edits = k_list_33,
                .insertable = true,
                .production_ready = true,
            },
        .form = &forms::sort_items,
    },
    {
        .type = step_types::ask_question,
        .family = "data",
        .role = "source",
        .executor = StepExecutor::local,
        .catalogue =
            PlanCatalogueEntry{
                .title = "Ask a question",
                .description = "Pause for an answer that later steps can save or use.",
                .capability_id = "local.ask_question",
                .produces_outputs = k_list_3,
                .supported_edits = k_list_34,
                .insertable = true,
                .production_ready = true,
            },
        .form = &forms::ask_question,
    },
    {
        .type = step_types::create_items,
        .family = "data",
        .role = "source",
        .executor = StepExecutor::local,
        .catalogue =
            PlanCatalogueEntry{
                .title = "Provide items",
                .description = "Start with your own list, or receive a typed list from a calling task.",
                .capability_id = "local.provide_items",
                .produces_outputs = k_list_3,
                .supported_edits = k_list_3,
                .insertable = true,
                .production_ready = true,
            },
        .form = &forms::create_items,
    },
    {
        .type = step_types::limit_items,
        .family = "data",
        .role = "transform",
        .executor = StepExecutor::local,
        .catalogue =
            PlanCatalogueEntry{
                .title = "Keep a set number",
                .description = "Keep only the first requested number of items.",
                .capability_id = "local.limit",
                .required_outputs = k_list_3,
                .produces_outputs = k_list_35,
                .supported_edits = k_list_36,
                .insertable = true,
                .production_ready = true,
            },
        .form = &forms::limit_items,
    },
    {
        .type = step_types::deduplicate_items,
        .family = "data",
        .role = "transform",
        .executor = StepExecutor::local,
        .catalogue =
            PlanCatalogueEntry{
                .title = "Remove duplicates",
                .description = "Keep one item for each stable link or other chosen identity.",
                .capability_id = "local.deduplicate",
                .required_outputs = k_list_3,
                .produces_outputs = k_list_37,
                .supported_edits = k_list_38,
                .insertable = true,
                .production_ready = true,
            },
        .form = &forms::deduplicate_items,
    },
    {
        .type = step_types::edit_fields,
        .family = "data",
        .role = "transform",
        .executor = StepExecutor::local,
        .catalogue =
            PlanCatalogueEntry{
                .title = "Organize item details",
                .description =
                    "Choose which details continue, give them clearer names, or add a fixed detail.",
                .capability_id = "local.edit_fields",
                .required_outputs = k_list_3,
                .produces_outputs = k_list_39,
                .supported_edits = k_list_40,
                .insertable = true,
                .production_ready = true,
            },
        .form = &forms::edit_fields,
    },
    {
        .type = step_types::aggregate_items,
        .family = "data",
        .role = "transform",
        .executor = StepExecutor::local,
        .catalogue =
            PlanCatalogueEntry{
                .title = "Calculate a summary",
                .description = "Count items or calculate a total, minimum, maximum, or average.",
                .capability_id = "local.aggregate",
                .required_outputs = k_list_3,
                .produces_outputs = k_list_41,
                .supported_edits = k_list_42,
                .insertable = true,
                .production_ready = true,
            },
        .form = &forms::aggregate_items,
    },
    {
        .type = step_types::merge_items,
        .family = "data",
        .role = "transform",
        .executor = StepExecutor::local,
        .catalogue =
            PlanCatalogueEntry{
                .title = "Combine item groups",
                .description = "Combine two groups using a named matching detail.",
                .capability_id = "local.merge",
                .required_outputs = k_list_3,
                .produces_outputs = k_list_43,
                .supported_edits = k_list_44,
                .insertable = true,
                .production_ready = true,
            },
        .form = &forms::merge_items,
    },
    {
        .type = step_types::compare_items,
        .family = "data",
        .role = "transform",
        .executor = StepExecutor::local,
        .catalogue =
            PlanCatalogueEntry{
                .title = "Compare with earlier results",
                .description = "Identify new, changed, and removed items across runs.",
                .capability_id = "local.compare",
                .action_contract_id = "compare_options",
                .required_outputs = k_list_3,
                .produces_outputs = k_list_45,
                .supported_edits = k_list_46,
                .insertable = true,
                .production_ready = true,
            },
        .form = &forms::compare_items,
    },
    {
        .type = step_types::summarize_text,
        .family = "ai",
        .role = "transform",
        .catalogue =
            PlanCatalogueEntry{
                .title = "Summarize information",
                .description = "Prepare a focused summary from approved source material.",
                .capability_id = "content.summarize",
                .required_outputs = k_list_3,
                .produces_outputs = k_list_47,
                .supported_edits = k_list_48,
                .setup_requirements = k_list_9,
                .insertable = true,
            },
        .form = &forms::summarize_text,
    },
    {
        .type = step_types::classify_items,
        .family = "ai",
        .role = "transform",
        .catalogue =
            PlanCatalogueEntry{
                .title = "Sort into categories",
                .description = "Classify items into explicitly named categories.",
                .capability_id = "content.classify",
                .required_outputs = k_list_3,
                .produces_outputs = k_list_49,
                .supported_edits = k_list_50,
                .setup_requirements = k_list_9,
                .insertable = true,
            },
        .form = &forms::classify_items,
    },
    {
        .type = step_types::extract_structured,
        .family = "ai",
        .role = "transform",
        .catalogue =
            PlanCatalogueEntry{
                .title = "Pull out specific details",
                .description = "Extract explicitly named fields from approved information.",
                .capability_id = "content.extract_structured",
                .required_outputs = k_list_3,
                .produces_outputs = k_list_51,
                .supported_edits = k_list_52,
                .setup_requirements = k_list_9,
                .insertable = true,
            },
        .form = &forms::extract_structured,
    },
    {
        .type = step_types::generate_report,
        .family = "ai",
        .role = "transform",
        .catalogue =
            PlanCatalogueEntry{
                .title = "Prepare a report",
                .description = "Prepare a structured report from approved task information.",
                .capability_id = "content.generate_text",
                .action_contract_id = "generate_report",
                .required_outputs = k_list_3,
                .produces_outputs = k_list_53,
                .supported_edits = k_list_55,
                .setup_requirements = k_list_54,
                .insertable = true,
            },
        .form = &forms::generate_report,
    },
    {
        .type = step_types::condition,
        .family = "decision",
        .role = "control",
        .executor = StepExecutor::local,
        .catalogue =
            PlanCatalogueEntry{
                .title = "Choose what happens next",
                .description = "Continue using readable conditions without code.",
                .capability_id = "control.condition",
                .required_outputs = k_list_3,
                .produces_outputs = k_list_56,
                .supported_edits = k_list_57,
                .insertable = true,
                .production_ready = true,
            },
        .form = &forms::condition,
    },
    {
        .type = step_types::repeat_items,
        .family = "decision",
        .role = "control",
        .executor = StepExecutor::local,
        .catalogue =
            PlanCatalogueEntry{
                .title = "Repeat for each item",
                .description = "Repeat a bounded group of steps once for each incoming item.",
                .capability_id = "control.repeat_items",
                .required_outputs = k_list_3,
                .produces_outputs = k_list_58,
                .supported_edits = k_list_59,
                .insertable = true,
                .production_ready = true,
            },
        .form = &forms::repeat_items,
    },
    {
        .type = step_types::wait_until,
        .family = "decision",
        .role = "control",
        .executor = StepExecutor::local,
        .catalogue =
            PlanCatalogueEntry{
                .title = "Wait until later",
                .description = "Pause this run until a chosen time or for a chosen duration.",
                .capability_id = "control.wait_until",
                .produces_outputs = k_list_60,
                .supported_edits = k_list_61,
                .insertable = true,
                .production_ready = true,
            },
        .form = &forms::wait_until,
    },
    {
        .type = step_types::call_task,
        .family = "decision",
        .role = "control",
        .executor = StepExecutor::local,
        .catalogue =
            PlanCatalogueEntry{
                .title = "Ask another task to help",
                .description = "Start another compatible task with explicitly selected information.",
                .capability_id = "control.call_task",
                .supported_edits = k_list_62,
                .insertable = true,
                .production_ready = true,
            },
        .form = &forms::call_task,
    },
    {
        .type = step_types::send_email,
        .family = "communication",
        .role = "action",
        .catalogue =
            PlanCatalogueEntry{
                .title = "Send an email",
                .description = "Deliver an approved or policy-authorized email through a connected account.",
                .capability_id = "email.send",
                .action_contract_id = "send_email",
                .required_outputs = k_list_8,
                .produces_outputs = k_list_11,
                .supported_edits = k_list_64,
                .setup_requirements = k_list_63,
                .insertable = true,
            },
        .form = &forms::send_email,
    },
    {
        .type = step_types::submit_form,
        .family = "browser",
        .role = "action",
        .catalogue =
            PlanCatalogueEntry{
                .title = "Submit a website form",
                .description = "Submit one validated form through a connected website session.",
                .capability_id = "browser.submit_form",
                .required_outputs = k_list_0,
                .produces_outputs = k_list_65,
                .supported_edits = k_list_67,
                .setup_requirements = k_list_66,
                .insertable = true,
            },
        .form = &forms::submit_form,
    },
    {
        .type = step_types::create_calendar_event,
        .family = "communication",
        .role = "action",
        .catalogue =
            PlanCatalogueEntry{
                .title = "Create a calendar event",
                .description = "Create a validated event in a connected calendar.",
                .capability_id = "calendar.create_event",
                .action_contract_id = "create_calendar_event",
                .produces_outputs = k_list_68,
                .supported_edits = k_list_70,
                .setup_requirements = k_list_69,
                .insertable = true,
            },
        .form = &forms::create_calendar_event,
    },
    {
        .type = step_types::update_spreadsheet,
        .family = "data",
        .role = "output",
        .catalogue =
            PlanCatalogueEntry{
                .title = "Update a spreadsheet",
                .description = "Add or update validated rows in a connected spreadsheet.",
                .capability_id = "spreadsheet.update",
                .action_contract_id = "update_spreadsheet",
                .required_outputs = k_list_3,
                .produces_outputs = k_list_71,
                .supported_edits = k_list_73,
                .setup_requirements = k_list_72,
                .insertable = true,
            },
        .form = &forms::update_spreadsheet,
    },
    {
        .type = step_types::publish_social,
        .family = "communication",
        .role = "action",
        .catalogue =
            PlanCatalogueEntry{
                .title = "Publish social content",
                .description = "Publish one immutable approved content bundle through a connected account.",
                .capability_id = "social.publish",
                .required_outputs = k_list_74,
                .produces_outputs = k_list_75,
                .supported_edits = k_list_77,
                .setup_requirements = k_list_76,
                .insertable = true,
            },
        .form = &forms::publish_social,
    },
    {
        .type = step_types::website_action,
        .family = "browser",
        .role = "action",
        .catalogue =
            PlanCatalogueEntry{
                .title = "Use the website",
                .description = "Complete an existing supported website action.",
                .capability_id = "browser.extract_information",
                .required_outputs = k_list_0,
                .produces_outputs = k_list_3,
                .setup_requirements = k_list_1,
                .production_ready = true,
            },
    },
    {
        .type = step_types::marketing_sources,
        .family = "source",
        .role = "source",
        .catalogue =
            PlanCatalogueEntry{
                .title = "Learn from approved sources",
                .description = "Read versioned brand and product source material with provenance.",
                .capability_id = "browser.extract_information",
                .produces_outputs = k_list_78,
                .supported_edits = k_list_79,
                .singleton = true,
                .production_ready = true,
            },
        .form = &forms::marketing_sources,
    },
    {
        .type = step_types::brand_brief,
        .family = "ai",
        .role = "transform",
        .catalogue =
            PlanCatalogueEntry{
                .title = "Prepare the brand brief",
                .description = "Build a grounded brief and wait for review.",
                .capability_id = "marketing.build_brand_brief",
                .required_outputs = k_list_78,
                .produces_outputs = k_list_80,
                .supported_edits = k_list_81,
                .setup_requirements = k_list_9,
                .singleton = true,
                .production_ready = true,
            },
        .form = &forms::brand_brief,
    },
    {
        .type = step_types::marketing_strategy,
        .family = "ai",
        .role = "transform",
        .catalogue =
            PlanCatalogueEntry{
                .title = "Set the goal and audience",
                .description = "Keep the approved marketing objective and audience structured.",
                .capability_id = "marketing.plan_content",
                .required_outputs = k_list_80,
                .produces_outputs = k_list_82,
                .supported_edits = k_list_83,
                .singleton = true,
                .production_ready = true,
            },
        .form = &forms::marketing_strategy,
    },
    {
        .type = step_types::content_plan,
        .family = "ai",
        .role = "transform",
        .catalogue =
            PlanCatalogueEntry{
                .title = "Prepare a content plan",
                .description = "Create a grounded plan for the selected formats and cadence.",
                .capability_id = "marketing.plan_content",
                .required_outputs = k_list_82,
                .produces_outputs = k_list_84,
                .supported_edits = k_list_85,
                .setup_requirements = k_list_9,
                .singleton = true,
                .production_ready = true,
            },
        .form = &forms::content_plan,
    },
    {
        .type = step_types::marketing_drafts,
        .family = "ai",
        .role = "transform",
        .catalogue =
            PlanCatalogueEntry{
                .title = "Prepare marketing drafts",
                .description = "Create source-grounded text drafts for review.",
                .capability_id = "marketing.compose_draft",
                .required_outputs = k_list_84,
                .produces_outputs = k_list_86,
                .supported_edits = k_list_87,
                .setup_requirements = k_list_9,
                .singleton = true,
                .production_ready = true,
            },
        .form = &forms::marketing_drafts,
    },
    {
        .type = step_types::marketing_review,
        .family = "decision",
        .role = "control",
        .catalogue =
            PlanCatalogueEntry{
                .title = "Review before handoff",
                .description = "Keep every draft approval-first and record the reviewed version.",
                .capability_id = "approval.request",
                .action_contract_id = "request_approval",
                .required_outputs = k_list_86,
                .produces_outputs = k_list_88,
                .supported_edits = k_list_16,
                .singleton = true,
                .production_ready = true,
            },
        .form = &forms::marketing_review,
    },
    {
        .type = step_types::image_generation,
        .family = "action",
        .role = "action",
        .catalogue =
            PlanCatalogueEntry{
                .title = "Create or edit an image",
                .description = "Create, transform, or reuse an image independently from written copy.",
                .capability_id = "media.generate_image",
                .produces_outputs = k_list_89,
                .supported_edits = k_list_91,
                .setup_requirements = k_list_90,
                .insertable = true,
            },
        .form = &forms::image_generation,
    },
    {
        .type = step_types::video_generation,
        .family = "action",
        .role = "action",
        .catalogue =
            PlanCatalogueEntry{
                .title = "Create or edit a video",
                .description =
                    "Create, animate, transform, or reuse a video independently from written copy.",
                .capability_id = "media.generate_video",
                .produces_outputs = k_list_92,
                .supported_edits = k_list_94,
                .setup_requirements = k_list_93,
                .insertable = true,
            },
        .form = &forms::video_generation,
    },
    {
        .type = step_types::campaign_image,
        .family = "media",
        .role = "transform",
        .catalogue =
            PlanCatalogueEntry{
                .title = "Create the campaign image",
                .description = "Create or supply a visual independently from written copy.",
                .capability_id = "media.generate_image",
                .required_outputs = k_list_80,
                .produces_outputs = k_list_95,
                .supported_edits = k_list_96,
                .setup_requirements = k_list_9,
                .singleton = true,
                .production_ready = true,
            },
        .form = &forms::campaign_image,
    },
    {
        .type = step_types::assemble_social_post,
        .family = "communication",
        .role = "transform",
        .catalogue =
            PlanCatalogueEntry{
                .title = "Assemble the social post",
                .description = "Join exact approved copy and media versions for one destination.",
                .capability_id = "local.assemble_content",
                .required_outputs = k_list_97,
                .produces_outputs = k_list_74,
                .supported_edits = k_list_98,
                .singleton = true,
                .production_ready = true,
            },
        .form = &forms::assemble_social_post,
    },
    {
        .type = step_types::schedule_social_post,
        .family = "communication",
        .role = "action",
        .catalogue =
            PlanCatalogueEntry{
                .title = "Schedule approved posts",
                .description = "Schedule one exact approved post bundle for a connected account.",
                .capability_id = "social.schedule_post",
                .required_outputs = k_list_74,
                .produces_outputs = k_list_99,
                .supported_edits = k_list_101,
                .setup_requirements = k_list_100,
                .singleton = true,
                .production_ready = true,
            },
        .form = &forms::schedule_social_post,
    },
    {
        .type = step_types::seo_research,
        .family = "source",
        .role = "source",
        .catalogue =
            PlanCatalogueEntry{
                .title = "Find search opportunities",
                .description = "Research relevant topics and queries from approved business context.",
                .capability_id = "marketing.seo_research",
                .required_outputs = k_list_78,
                .produces_outputs = k_list_102,
                .supported_edits = k_list_103,
                .singleton = true,
                .production_ready = true,
            },
        .form = &forms::seo_research,
    },
    {
        .type = step_types::seo_prepare,
        .family = "ai",
        .role = "transform",
        .catalogue =
            PlanCatalogueEntry{
                .title = "Prepare SEO recommendations",
                .description = "Turn approved search opportunities into a focused SEO brief.",
                .capability_id = "marketing.seo_prepare",
                .required_outputs = k_list_102,
                .produces_outputs = k_list_104,
                .supported_edits = k_list_105,
                .setup_requirements = k_list_9,
                .singleton = true,
                .production_ready = true,
            },
        .form = &forms::seo_prepare,
    },
    {
        .type = step_types::analytics_collect,
        .family = "source",
        .role = "source",
        .catalogue =
            PlanCatalogueEntry{
                .title = "Collect campaign performance",
                .description = "Read metrics from explicitly connected marketing accounts.",
                .capability_id = "marketing.analytics_collect",
                .produces_outputs = k_list_106,
                .supported_edits = k_list_108,
                .setup_requirements = k_list_107,
                .singleton = true,
                .production_ready = true,
            },
        .form = &forms::analytics_collect,
    },
    {
        .type = step_types::analytics_report,
        .family = "ai",
        .role = "transform",
        .catalogue =
            PlanCatalogueEntry{
                .title = "Prepare performance insights",
                .description = "Compare approved metrics and prepare a readable report.",
                .capability_id = "marketing.analytics_report",
                .required_outputs = k_list_106,
                .produces_outputs = k_list_109,
                .supported_edits = k_list_110,
                .setup_requirements = k_list_9,
                .singleton = true,
                .production_ready = true,
            },
        .form = &forms::analytics_report,
    },
    {
        .type = step_types::wait,
        .family = "action",
        .role = "action",
        .executor = StepExecutor::website,
        .node_function = NodeFunctionParts{"browser", "browser.open_page", k_web_page, k_web_page},
    },
    {
        .type = step_types::click,
        .family = "action",
        .role = "action",
        .executor = StepExecutor::website,
        .node_function = NodeFunctionParts{"browser", "browser.interact", k_web_page, k_web_page},
    },
    {
        .type = step_types::scroll,
        .family = "action",
        .role = "action",
        .executor = StepExecutor::website,
        .node_function = NodeFunctionParts{"browser", "browser.open_page", k_web_page, k_web_page},
    },
    {
        .type = step_types::open_page,
        .family = "action",
        .role = "action",
        .executor = StepExecutor::website,
        .node_function = NodeFunctionParts{"browser", "browser.open_page", {}, k_web_page},
    },
    {
        .type = step_types::enter_text,
        .family = "action",
        .role = "action",
        .executor = StepExecutor::website,
        .node_function = NodeFunctionParts{"browser", "browser.interact", k_web_page, k_web_page},
    },
    {
        .type = step_types::save_result,
        .family = "action",
        .role = "action",
        .executor = StepExecutor::local,
        .node_function = NodeFunctionParts{"data", "local.save_results", {}, k_saved_findings},
    },
    {
        .type = step_types::extract_text,
        .family = "action",
        .role = "action",
        .executor = StepExecutor::website,
        .node_function = NodeFunctionParts{"browser", "browser.extract_information", k_web_page, k_items},
    },
    {
        .type = step_types::check_session,
        .family = "action",
        .role = "action",
        .executor = StepExecutor::website,
        .node_function = NodeFunctionParts{"browser", "browser.open_page", k_web_page, k_web_page},
    },
    {
        .type = step_types::extract_links,
        .family = "action",
        .role = "action",
        .executor = StepExecutor::website,
        .node_function = NodeFunctionParts{"browser", "browser.extract_information", k_web_page, k_items},
    },
    {
        .type = step_types::queue_job_matches,
        .family = "action",
        .role = "action",
        .executor = StepExecutor::website,
    },
    {
        .type = step_types::read_job_postings,
        .family = "action",
        .role = "action",
        .executor = StepExecutor::website,
    },
    {
        .type = step_types::capture_screenshot,
        .family = "action",
        .role = "action",
        .executor = StepExecutor::local_on_page,
        .node_function = NodeFunctionParts{"media", "local.capture_screenshot", k_web_page, k_screenshot},
    },
    {
        .type = step_types::submit_job_applications,
        .family = "action",
        .role = "action",
        .executor = StepExecutor::website,
    },
    {
        .type = step_types::prepare_job_applications,
        .family = "action",
        .role = "action",
        .executor = StepExecutor::website,
    },
    {
        .type = step_types::prepare_tailored_resumes,
        .family = "action",
        .role = "action",
        .executor = StepExecutor::website,
    },
    {
        .type = step_types::prepare_marketplace_messages,
        .family = "action",
        .role = "action",
        .executor = StepExecutor::website,
    },
    {
        .type = step_types::prepare_tailored_cover_letters,
        .family = "action",
        .role = "action",
        .executor = StepExecutor::website,
    },
};

}  // namespace

std::span<const StepTypeRow> step_type_rows() {
    return k_rows;
}

const StepTypeRow* find_step_type_row(std::string_view id) {
    for (const StepTypeRow& row : k_rows)
        if (row.type == id) return &row;
    return nullptr;
}

bool is_local_step_type(std::string_view id) {
    const StepTypeRow* row = find_step_type_row(id);
    return row && row->executor == StepExecutor::local;
}

bool is_plan_and_worker_step_type(std::string_view id) {
    const StepTypeRow* row = find_step_type_row(id);
    return row && row->catalogue && row->executor != StepExecutor::plan;
}

}  // namespace tovik::steps
