#include "steps/step_type_table.h"

#include <atomic>
#include <memory>
#include <mutex>

#include "steps/forms/account_step_forms.h"
#include "steps/forms/ai_step_forms.h"
#include "steps/forms/item_step_forms.h"
#include "steps/forms/marketing_step_forms.h"
#include "steps/forms/page_step_forms.h"
#include "steps/forms/worker_step_forms.h"
#include "steps/plan_node_settings.h"
#include "steps/step_config_validation.h"

namespace tovik::steps {

namespace {

namespace step_types = records::step_types;

// The data kinds, edits and setup requirements that catalogue entries and node functions
// list: by their content when several types share them, else by the type and what they are.
constexpr std::string_view k_web_page[] = {"web_page"};
constexpr std::string_view k_browser_session[] = {"browser_session"};
constexpr std::string_view k_search_collect_edits[] = {"source"};
constexpr std::string_view k_items[] = {"items"};
constexpr std::string_view k_merge_inputs[] = {"first_items", "second_items"};
constexpr std::string_view k_items_and_calculation[] = {"items", "calculation"};
constexpr std::string_view k_items_and_comparison[] = {"items", "comparison"};
constexpr std::string_view k_extract_edits[] = {"maximum_items"};
constexpr std::string_view k_saved_findings[] = {"saved_findings"};
constexpr std::string_view k_screenshot[] = {"screenshot"};
constexpr std::string_view k_custom_action_edits[] = {"function", "settings"};
constexpr std::string_view k_message_draft[] = {"message_draft"};
constexpr std::string_view k_ai_provider[] = {"ai_provider"};
constexpr std::string_view k_prepare_message_edits[] = {"message_intent"};
constexpr std::string_view k_message_delivery[] = {"message_delivery"};
constexpr std::string_view k_send_message_setup[] = {"website_session", "message_connector"};
constexpr std::string_view k_send_message_edits[] = {"recipient", "account", "delivery_policy",
                                                     "approval_policy"};
constexpr std::string_view k_request_information_outputs[] = {"clarification_answer"};
constexpr std::string_view k_wait_approval_outputs[] = {"approval_decision"};
constexpr std::string_view k_approval_policy[] = {"approval_policy"};
constexpr std::string_view k_notify_outputs[] = {"notification"};
constexpr std::string_view k_filter_items_outputs[] = {"items", "filter_summary"};
constexpr std::string_view k_filter_items_edits[] = {"field", "operator", "value", "match_mode",
                                                     "when_no_match"};
constexpr std::string_view k_score_items_outputs[] = {"items", "score_summary"};
constexpr std::string_view k_score_items_edits[] = {"criteria", "fields"};
constexpr std::string_view k_select_resume_evidence_outputs[] = {"resume_evidence_selection"};
constexpr std::string_view k_select_resume_evidence_setup[] = {"candidate_profile"};
constexpr std::string_view k_select_resume_evidence_edits[] = {"maximum_entries", "include_education",
                                                               "include_credentials"};
constexpr std::string_view k_compose_tailored_resume_outputs[] = {"tailored_resume"};
constexpr std::string_view k_candidate_profile_ai_provider[] = {"candidate_profile", "ai_provider"};
constexpr std::string_view k_compose_tailored_resume_edits[] = {"format", "section_order", "writing_provider",
                                                                "approval_policy"};
constexpr std::string_view k_compose_cover_letter_outputs[] = {"tailored_cover_letter"};
constexpr std::string_view k_compose_cover_letter_edits[] = {"tone", "length", "writing_provider",
                                                             "approval_policy"};
constexpr std::string_view k_inspect_listing_details_outputs[] = {"items", "visible_detail_summary"};
constexpr std::string_view k_inspect_listing_details_edits[] = {"kind", "budget", "minimum_pay", "location",
                                                                "work_mode"};
constexpr std::string_view k_sort_items_outputs[] = {"items", "sort_summary"};
constexpr std::string_view k_sort_items_edits[] = {"field", "direction", "missing_values"};
constexpr std::string_view k_ask_question_edits[] = {"question", "answer_type", "choices"};
constexpr std::string_view k_limit_items_outputs[] = {"items", "limit_summary"};
constexpr std::string_view k_limit_items_edits[] = {"maximum"};
constexpr std::string_view k_deduplicate_items_outputs[] = {"items", "deduplication_summary"};
constexpr std::string_view k_deduplicate_items_edits[] = {"match_by", "keep"};
constexpr std::string_view k_edit_fields_outputs[] = {"items", "field_summary"};
constexpr std::string_view k_edit_fields_edits[] = {"fields", "keep_other_fields", "missing_fields"};
constexpr std::string_view k_aggregate_items_outputs[] = {"items", "calculation"};
constexpr std::string_view k_aggregate_items_edits[] = {"calculation", "field", "group_by"};
constexpr std::string_view k_merge_items_outputs[] = {"items", "merge_summary"};
constexpr std::string_view k_merge_items_edits[] = {"first_source_step_id", "second_source_step_id",
                                                    "match_by", "merge_behavior"};
constexpr std::string_view k_compare_items_outputs[] = {"items", "comparison"};
constexpr std::string_view k_compare_items_edits[] = {"match_by", "match_fields", "changed_fields"};
constexpr std::string_view k_summarize_text_outputs[] = {"summary"};
constexpr std::string_view k_summarize_text_edits[] = {"focus", "length", "format", "provider_route"};
constexpr std::string_view k_classify_items_outputs[] = {"classified_items"};
constexpr std::string_view k_classify_items_edits[] = {"categories", "unmatched_behavior", "provider_route"};
constexpr std::string_view k_extract_structured_outputs[] = {"structured_data"};
constexpr std::string_view k_extract_structured_edits[] = {"fields", "missing_field_behavior",
                                                           "provider_route"};
constexpr std::string_view k_generate_report_outputs[] = {"report"};
constexpr std::string_view k_generate_report_setup[] = {"text_provider"};
constexpr std::string_view k_generate_report_edits[] = {"focus", "sections", "format", "provider_route"};
constexpr std::string_view k_condition_outputs[] = {"items", "control_decision"};
constexpr std::string_view k_condition_edits[] = {"rules", "match_mode", "item_scope", "when_no_match"};
constexpr std::string_view k_repeat_items_outputs[] = {"items", "iteration_results"};
constexpr std::string_view k_repeat_items_edits[] = {"maximum_items", "on_item_failure", "body_steps",
                                                     "output_from_step_id"};
constexpr std::string_view k_wait_until_outputs[] = {"wait_completed"};
constexpr std::string_view k_wait_until_edits[] = {"wait_mode", "duration", "date_time", "timezone"};
constexpr std::string_view k_call_task_edits[] = {"task", "inputs", "wait_for_result", "failure_behavior"};
constexpr std::string_view k_send_email_setup[] = {"email_account"};
constexpr std::string_view k_send_email_edits[] = {"account", "recipients", "subject", "delivery_policy"};
constexpr std::string_view k_submit_form_outputs[] = {"submission_receipt"};
constexpr std::string_view k_submit_form_setup[] = {"website_session"};
constexpr std::string_view k_submit_form_edits[] = {"form", "field_mapping", "submission_policy"};
constexpr std::string_view k_create_calendar_event_outputs[] = {"calendar_event"};
constexpr std::string_view k_create_calendar_event_setup[] = {"calendar_account"};
constexpr std::string_view k_create_calendar_event_edits[] = {"calendar", "title", "duration", "guests",
                                                              "approval_policy"};
constexpr std::string_view k_update_spreadsheet_outputs[] = {"updated_rows"};
constexpr std::string_view k_update_spreadsheet_setup[] = {"spreadsheet"};
constexpr std::string_view k_update_spreadsheet_edits[] = {"spreadsheet", "sheet", "column_mapping",
                                                           "write_policy"};
constexpr std::string_view k_social_post_bundle[] = {"social_post_bundle"};
constexpr std::string_view k_publish_social_outputs[] = {"publication_receipt"};
constexpr std::string_view k_publish_social_setup[] = {"social_account"};
constexpr std::string_view k_publish_social_edits[] = {"accounts", "publication_policy", "schedule"};
constexpr std::string_view k_brand_facts[] = {"brand_facts"};
constexpr std::string_view k_marketing_sources_edits[] = {"sources"};
constexpr std::string_view k_approved_brand_brief[] = {"approved_brand_brief"};
constexpr std::string_view k_brand_brief_edits[] = {"brief"};
constexpr std::string_view k_marketing_strategy[] = {"marketing_strategy"};
constexpr std::string_view k_marketing_strategy_edits[] = {"goal", "audience"};
constexpr std::string_view k_approved_content_plan[] = {"approved_content_plan"};
constexpr std::string_view k_content_plan_edits[] = {"formats", "cadence"};
constexpr std::string_view k_marketing_drafts[] = {"marketing_drafts"};
constexpr std::string_view k_marketing_drafts_edits[] = {"formats"};
constexpr std::string_view k_marketing_review_outputs[] = {"approved_marketing_drafts"};
constexpr std::string_view k_image_generation_outputs[] = {"image_asset"};
constexpr std::string_view k_image_generation_setup[] = {"image_provider"};
constexpr std::string_view k_image_generation_edits[] = {
    "source_mode", "source_media", "visual_instructions", "format", "provider_route", "budget"};
constexpr std::string_view k_video_generation_outputs[] = {"video_asset"};
constexpr std::string_view k_video_generation_setup[] = {"video_provider"};
constexpr std::string_view k_video_generation_edits[] = {
    "source_mode", "source_media", "video_instructions", "duration", "format", "provider_route", "budget"};
constexpr std::string_view k_campaign_image_outputs[] = {"approved_campaign_image"};
constexpr std::string_view k_campaign_image_edits[] = {"visual_instructions", "source_media"};
constexpr std::string_view k_assemble_social_post_inputs[] = {"approved_marketing_drafts",
                                                              "approved_campaign_image"};
constexpr std::string_view k_assemble_social_post_edits[] = {"destination"};
constexpr std::string_view k_schedule_social_post_outputs[] = {"scheduled_post"};
constexpr std::string_view k_schedule_social_post_setup[] = {"social_connection"};
constexpr std::string_view k_schedule_social_post_edits[] = {"destination", "schedule"};
constexpr std::string_view k_seo_opportunities[] = {"seo_opportunities"};
constexpr std::string_view k_seo_research_edits[] = {"sources", "market"};
constexpr std::string_view k_seo_prepare_outputs[] = {"seo_brief"};
constexpr std::string_view k_seo_prepare_edits[] = {"deliverable"};
constexpr std::string_view k_analytics_snapshot[] = {"analytics_snapshot"};
constexpr std::string_view k_analytics_collect_setup[] = {"analytics_connection"};
constexpr std::string_view k_analytics_collect_edits[] = {"metrics", "accounts"};
constexpr std::string_view k_analytics_report_outputs[] = {"analytics_report"};
constexpr std::string_view k_analytics_report_edits[] = {"comparison_period", "deliverable"};

// A type that a row leaves out takes the row's defaults: no catalogue entry, no node
// function, no settings form or check, executed by the worker steps of its plan, refused
// by a browser-free run, and nothing to do with items.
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
                .produces_outputs = k_web_page,
                .supported_edits = k_search_collect_edits,
                .setup_requirements = k_browser_session,
                .production_ready = true,
            },
        .form = &forms::search_collect,
        .checks = {.node = node_checks::source},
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
                .required_outputs = k_web_page,
                .produces_outputs = k_items,
                .supported_edits = k_extract_edits,
                .setup_requirements = k_browser_session,
                .production_ready = true,
            },
        .form = &forms::extract,
        .checks = {.node = node_checks::collection},
        .holds_browser_target = true,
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
                .required_outputs = k_items,
                .produces_outputs = k_saved_findings,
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
                .required_outputs = k_web_page,
                .produces_outputs = k_screenshot,
                .setup_requirements = k_browser_session,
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
                .supported_edits = k_custom_action_edits,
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
                .required_outputs = k_items,
                .produces_outputs = k_message_draft,
                .supported_edits = k_prepare_message_edits,
                .setup_requirements = k_ai_provider,
                .singleton = true,
                .production_ready = true,
            },
        .form = &forms::prepare_message,
        .checks = {.node = node_checks::message_preparation},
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
                .required_outputs = k_message_draft,
                .produces_outputs = k_message_delivery,
                .supported_edits = k_send_message_edits,
                .setup_requirements = k_send_message_setup,
                .insertable = true,
            },
        .form = &forms::send_message,
        .checks = {.node = node_checks::message_delivery},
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
                .required_outputs = k_items,
                .produces_outputs = k_request_information_outputs,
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
                .required_outputs = k_message_draft,
                .produces_outputs = k_wait_approval_outputs,
                .supported_edits = k_approval_policy,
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
                .required_outputs = k_saved_findings,
                .produces_outputs = k_notify_outputs,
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
                .required_outputs = k_items,
                .produces_outputs = k_filter_items_outputs,
                .supported_edits = k_filter_items_edits,
                .insertable = true,
                .production_ready = true,
            },
        .form = &forms::filter_items,
        .action_form = &forms::filter_items_action,
        .checks = {.step = step_checks::filtering, .node = node_checks::filter},
        .browser_free = BrowserFreeRun::as_action,
        .local_item_operation = true,
        .repeatable = true,
        .callable = true,
        .item_inputs = k_items,
        .output_kinds = k_items,
        .provenance = items::ItemCarry::pooled,
        .single_action_node = true,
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
                .required_outputs = k_items,
                .produces_outputs = k_score_items_outputs,
                .supported_edits = k_score_items_edits,
                .insertable = true,
                .production_ready = true,
            },
        .form = &forms::score_items,
        .action_form = &forms::score_items_action,
        .checks = {.step = step_checks::local_operation, .node = node_checks::score},
        .browser_free = BrowserFreeRun::as_action,
        .local_item_operation = true,
        .repeatable = true,
        .callable = true,
        .item_inputs = k_items,
        .output_kinds = k_items,
        .provenance = items::ItemCarry::item_by_item,
        .single_action_node = true,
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
                .required_outputs = k_saved_findings,
                .produces_outputs = k_select_resume_evidence_outputs,
                .supported_edits = k_select_resume_evidence_edits,
                .setup_requirements = k_select_resume_evidence_setup,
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
                .required_outputs = k_saved_findings,
                .produces_outputs = k_compose_tailored_resume_outputs,
                .supported_edits = k_compose_tailored_resume_edits,
                .setup_requirements = k_candidate_profile_ai_provider,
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
                .required_outputs = k_saved_findings,
                .produces_outputs = k_compose_cover_letter_outputs,
                .supported_edits = k_compose_cover_letter_edits,
                .setup_requirements = k_candidate_profile_ai_provider,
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
                .required_outputs = k_items,
                .produces_outputs = k_inspect_listing_details_outputs,
                .supported_edits = k_inspect_listing_details_edits,
                .insertable = true,
                .production_ready = true,
            },
        .form = &forms::inspect_listing_details,
        .checks = {.step = step_checks::local_operation, .node = node_checks::listing_details},
        .browser_free = BrowserFreeRun::as_action,
        .local_item_operation = true,
        .repeatable = true,
        .callable = true,
        .item_inputs = k_items,
        .output_kinds = k_items,
        .provenance = items::ItemCarry::item_by_item,
        .single_action_node = true,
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
                .required_outputs = k_items,
                .produces_outputs = k_sort_items_outputs,
                .supported_edits = k_sort_items_edits,
                .insertable = true,
                .production_ready = true,
            },
        .form = &forms::sort_items,
        .action_form = &forms::sort_items_action,
        .checks = {.step = step_checks::sorting, .node = node_checks::sort},
        .browser_free = BrowserFreeRun::as_action,
        .local_item_operation = true,
        .repeatable = true,
        .callable = true,
        .item_inputs = k_items,
        .output_kinds = k_items,
        .provenance = items::ItemCarry::pooled,
        .single_action_node = true,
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
                .produces_outputs = k_items,
                .supported_edits = k_ask_question_edits,
                .insertable = true,
                .production_ready = true,
            },
        .form = &forms::ask_question,
        .action_form = &forms::ask_question_action,
        .checks = {.step = step_checks::question, .node = node_checks::question},
        .browser_free = BrowserFreeRun::as_run_step,
        .waits_in_place = true,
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
                .produces_outputs = k_items,
                .supported_edits = k_items,
                .insertable = true,
                .production_ready = true,
            },
        .form = &forms::create_items,
        .action_form = &forms::create_items_action,
        .checks = {.step = step_checks::provided_items, .node = node_checks::provided_items},
        .browser_free = BrowserFreeRun::as_action,
        .callable = true,
        .caller_setting = CallerSetting{"/items", CallerValue::item_list},
        .output_kinds = k_items,
        .provenance = items::ItemCarry::fresh,
        .single_action_node = true,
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
                .required_outputs = k_items,
                .produces_outputs = k_limit_items_outputs,
                .supported_edits = k_limit_items_edits,
                .insertable = true,
                .production_ready = true,
            },
        .form = &forms::limit_items,
        .action_form = &forms::limit_items_action,
        .checks = {.step = step_checks::local_operation, .node = node_checks::limit},
        .browser_free = BrowserFreeRun::as_action,
        .local_item_operation = true,
        .repeatable = true,
        .callable = true,
        .caller_setting = CallerSetting{"/maximum", CallerValue::whole_number},
        .item_inputs = k_items,
        .output_kinds = k_items,
        .provenance = items::ItemCarry::pooled,
        .single_action_node = true,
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
                .required_outputs = k_items,
                .produces_outputs = k_deduplicate_items_outputs,
                .supported_edits = k_deduplicate_items_edits,
                .insertable = true,
                .production_ready = true,
            },
        .form = &forms::deduplicate_items,
        .action_form = &forms::deduplicate_items_action,
        .checks = {.step = step_checks::deduplication, .node = node_checks::deduplication},
        .browser_free = BrowserFreeRun::as_action,
        .local_item_operation = true,
        .repeatable = true,
        .callable = true,
        .item_inputs = k_items,
        .output_kinds = k_items,
        .provenance = items::ItemCarry::pooled,
        .single_action_node = true,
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
                .required_outputs = k_items,
                .produces_outputs = k_edit_fields_outputs,
                .supported_edits = k_edit_fields_edits,
                .insertable = true,
                .production_ready = true,
            },
        .form = &forms::edit_fields,
        .action_form = &forms::edit_fields_action,
        .checks = {.step = step_checks::local_operation, .node = node_checks::edit_fields},
        .browser_free = BrowserFreeRun::as_action,
        .local_item_operation = true,
        .repeatable = true,
        .callable = true,
        .item_inputs = k_items,
        .output_kinds = k_items,
        .provenance = items::ItemCarry::item_by_item,
        .single_action_node = true,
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
                .required_outputs = k_items,
                .produces_outputs = k_aggregate_items_outputs,
                .supported_edits = k_aggregate_items_edits,
                .insertable = true,
                .production_ready = true,
            },
        .form = &forms::aggregate_items,
        .action_form = &forms::aggregate_items_action,
        .checks = {.step = step_checks::calculation, .node = node_checks::calculation},
        .browser_free = BrowserFreeRun::as_action,
        .local_item_operation = true,
        .repeatable = true,
        .callable = true,
        .item_inputs = k_items,
        .output_kinds = k_items_and_calculation,
        .provenance = items::ItemCarry::by_group,
        .single_action_node = true,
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
                .required_outputs = k_items,
                .produces_outputs = k_merge_items_outputs,
                .supported_edits = k_merge_items_edits,
                .insertable = true,
                .production_ready = true,
            },
        .form = &forms::merge_items,
        .checks = {.step = step_checks::merge, .node = node_checks::merge},
        .browser_free = BrowserFreeRun::as_action,
        .callable = true,
        .item_inputs = k_merge_inputs,
        .output_kinds = k_items,
        .provenance = items::ItemCarry::pooled,
        .single_action_node = true,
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
                .required_outputs = k_items,
                .produces_outputs = k_compare_items_outputs,
                .supported_edits = k_compare_items_edits,
                .insertable = true,
                .production_ready = true,
            },
        .form = &forms::compare_items,
        .checks = {.step = step_checks::comparison, .node = node_checks::comparison},
        .browser_free = BrowserFreeRun::as_action,
        .callable = true,
        .item_inputs = k_items,
        .output_kinds = k_items_and_comparison,
        .provenance = items::ItemCarry::pooled,
        .single_action_node = true,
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
                .required_outputs = k_items,
                .produces_outputs = k_summarize_text_outputs,
                .supported_edits = k_summarize_text_edits,
                .setup_requirements = k_ai_provider,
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
                .required_outputs = k_items,
                .produces_outputs = k_classify_items_outputs,
                .supported_edits = k_classify_items_edits,
                .setup_requirements = k_ai_provider,
                .insertable = true,
            },
        .form = &forms::classify_items,
        .checks = {.node = node_checks::classification},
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
                .required_outputs = k_items,
                .produces_outputs = k_extract_structured_outputs,
                .supported_edits = k_extract_structured_edits,
                .setup_requirements = k_ai_provider,
                .insertable = true,
            },
        .form = &forms::extract_structured,
        .checks = {.node = node_checks::structured_extraction},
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
                .required_outputs = k_items,
                .produces_outputs = k_generate_report_outputs,
                .supported_edits = k_generate_report_edits,
                .setup_requirements = k_generate_report_setup,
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
                .required_outputs = k_items,
                .produces_outputs = k_condition_outputs,
                .supported_edits = k_condition_edits,
                .insertable = true,
                .production_ready = true,
            },
        .form = &forms::condition,
        .checks = {.step = step_checks::condition, .node = node_checks::condition},
        .browser_free = BrowserFreeRun::as_action,
        .callable = true,
        .item_inputs = k_items,
        .output_kinds = k_items,
        .provenance = items::ItemCarry::pooled,
        .single_action_node = true,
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
                .required_outputs = k_items,
                .produces_outputs = k_repeat_items_outputs,
                .supported_edits = k_repeat_items_edits,
                .insertable = true,
                .production_ready = true,
            },
        .form = &forms::repeat_items,
        .checks = {.step = step_checks::repeated_group, .node = node_checks::repeated_group},
        .browser_free = BrowserFreeRun::as_action,
        .callable = true,
        .item_inputs = k_items,
        .output_kinds = k_items,
        .single_action_node = true,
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
                .produces_outputs = k_wait_until_outputs,
                .supported_edits = k_wait_until_edits,
                .insertable = true,
                .production_ready = true,
            },
        .form = &forms::wait_until,
        .checks = {.step = step_checks::timed_wait, .node = node_checks::timed_wait},
        .browser_free = BrowserFreeRun::as_action,
        .callable = true,
        .single_action_node = true,
        .waits_in_place = true,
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
                .supported_edits = k_call_task_edits,
                .insertable = true,
                .production_ready = true,
            },
        .form = &forms::call_task,
        .checks = {.step = step_checks::task_call},
        .browser_free = BrowserFreeRun::as_run_step,
        .callable = true,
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
                .required_outputs = k_message_draft,
                .produces_outputs = k_message_delivery,
                .supported_edits = k_send_email_edits,
                .setup_requirements = k_send_email_setup,
                .insertable = true,
            },
        .form = &forms::send_email,
        .checks = {.node = node_checks::message_delivery},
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
                .required_outputs = k_web_page,
                .produces_outputs = k_submit_form_outputs,
                .supported_edits = k_submit_form_edits,
                .setup_requirements = k_submit_form_setup,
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
                .produces_outputs = k_create_calendar_event_outputs,
                .supported_edits = k_create_calendar_event_edits,
                .setup_requirements = k_create_calendar_event_setup,
                .insertable = true,
            },
        .form = &forms::create_calendar_event,
        .checks = {.node = node_checks::calendar_event},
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
                .required_outputs = k_items,
                .produces_outputs = k_update_spreadsheet_outputs,
                .supported_edits = k_update_spreadsheet_edits,
                .setup_requirements = k_update_spreadsheet_setup,
                .insertable = true,
            },
        .form = &forms::update_spreadsheet,
        .checks = {.node = node_checks::spreadsheet_update},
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
                .required_outputs = k_social_post_bundle,
                .produces_outputs = k_publish_social_outputs,
                .supported_edits = k_publish_social_edits,
                .setup_requirements = k_publish_social_setup,
                .insertable = true,
            },
        .form = &forms::publish_social,
        .checks = {.node = node_checks::social_publication},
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
                .required_outputs = k_web_page,
                .produces_outputs = k_items,
                .setup_requirements = k_browser_session,
                .production_ready = true,
            },
        .holds_browser_target = true,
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
                .produces_outputs = k_brand_facts,
                .supported_edits = k_marketing_sources_edits,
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
                .required_outputs = k_brand_facts,
                .produces_outputs = k_approved_brand_brief,
                .supported_edits = k_brand_brief_edits,
                .setup_requirements = k_ai_provider,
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
                .required_outputs = k_approved_brand_brief,
                .produces_outputs = k_marketing_strategy,
                .supported_edits = k_marketing_strategy_edits,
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
                .required_outputs = k_marketing_strategy,
                .produces_outputs = k_approved_content_plan,
                .supported_edits = k_content_plan_edits,
                .setup_requirements = k_ai_provider,
                .singleton = true,
                .production_ready = true,
            },
        .form = &forms::content_plan,
        .checks = {.node = node_checks::content_plan},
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
                .required_outputs = k_approved_content_plan,
                .produces_outputs = k_marketing_drafts,
                .supported_edits = k_marketing_drafts_edits,
                .setup_requirements = k_ai_provider,
                .singleton = true,
                .production_ready = true,
            },
        .form = &forms::marketing_drafts,
        .checks = {.node = node_checks::marketing_drafts},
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
                .required_outputs = k_marketing_drafts,
                .produces_outputs = k_marketing_review_outputs,
                .supported_edits = k_approval_policy,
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
                .produces_outputs = k_image_generation_outputs,
                .supported_edits = k_image_generation_edits,
                .setup_requirements = k_image_generation_setup,
                .insertable = true,
            },
        .form = &forms::image_generation,
        .checks = {.node = node_checks::media_budget},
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
                .produces_outputs = k_video_generation_outputs,
                .supported_edits = k_video_generation_edits,
                .setup_requirements = k_video_generation_setup,
                .insertable = true,
            },
        .form = &forms::video_generation,
        .checks = {.node = node_checks::media_budget},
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
                .required_outputs = k_approved_brand_brief,
                .produces_outputs = k_campaign_image_outputs,
                .supported_edits = k_campaign_image_edits,
                .setup_requirements = k_ai_provider,
                .singleton = true,
                .production_ready = true,
            },
        .form = &forms::campaign_image,
        .checks = {.node = node_checks::media_budget},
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
                .required_outputs = k_assemble_social_post_inputs,
                .produces_outputs = k_social_post_bundle,
                .supported_edits = k_assemble_social_post_edits,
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
                .required_outputs = k_social_post_bundle,
                .produces_outputs = k_schedule_social_post_outputs,
                .supported_edits = k_schedule_social_post_edits,
                .setup_requirements = k_schedule_social_post_setup,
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
                .required_outputs = k_brand_facts,
                .produces_outputs = k_seo_opportunities,
                .supported_edits = k_seo_research_edits,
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
                .required_outputs = k_seo_opportunities,
                .produces_outputs = k_seo_prepare_outputs,
                .supported_edits = k_seo_prepare_edits,
                .setup_requirements = k_ai_provider,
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
                .produces_outputs = k_analytics_snapshot,
                .supported_edits = k_analytics_collect_edits,
                .setup_requirements = k_analytics_collect_setup,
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
                .required_outputs = k_analytics_snapshot,
                .produces_outputs = k_analytics_report_outputs,
                .supported_edits = k_analytics_report_edits,
                .setup_requirements = k_ai_provider,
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
        .node_function = BuiltInNode{"browser", "browser.open_page", k_web_page, k_web_page},
        .action_form = &forms::wait_action,
        .checks = {.step = step_checks::page_wait},
        .repeatable = true,
        .callable = true,
        .caller_setting = CallerSetting{"/milliseconds", CallerValue::whole_number},
    },
    {
        .type = step_types::click,
        .family = "action",
        .role = "action",
        .executor = StepExecutor::website,
        .node_function = BuiltInNode{"browser", "browser.interact", k_web_page, k_web_page, true},
        .action_form = &forms::click_action,
        .checks = {.step = step_checks::page_element},
        .repeatable = true,
        .callable = true,
    },
    {
        .type = step_types::scroll,
        .family = "action",
        .role = "action",
        .executor = StepExecutor::website,
        .node_function = BuiltInNode{"browser", "browser.open_page", k_web_page, k_web_page},
        .action_form = &forms::scroll_action,
        .checks = {.step = step_checks::plain},
        .repeatable = true,
        .callable = true,
        .caller_setting = CallerSetting{"/amount", CallerValue::whole_number},
    },
    {
        .type = step_types::open_page,
        .family = "action",
        .role = "action",
        .executor = StepExecutor::website,
        .node_function = BuiltInNode{"browser", "browser.open_page", {}, k_web_page},
        .action_form = &forms::open_page_action,
        .checks = {.step = step_checks::open_page},
        .repeatable = true,
        .callable = true,
        .caller_setting = CallerSetting{"/url", CallerValue::page_address},
    },
    {
        .type = step_types::enter_text,
        .family = "action",
        .role = "action",
        .executor = StepExecutor::website,
        .node_function = BuiltInNode{"browser", "browser.interact", k_web_page, k_web_page, true},
        .action_form = &forms::enter_text_action,
        .checks = {.step = step_checks::page_element},
        .repeatable = true,
        .callable = true,
        .caller_setting = CallerSetting{"/text", CallerValue::entered_text},
    },
    {
        .type = step_types::save_result,
        .family = "action",
        .role = "action",
        .executor = StepExecutor::local,
        .node_function = BuiltInNode{"data", "local.save_results", {}, k_saved_findings},
        .action_form = &forms::save_result_action,
        .checks = {.step = step_checks::save_result},
        .browser_free = BrowserFreeRun::as_action,
        .repeatable = true,
        .callable = true,
        .item_inputs = k_items,
    },
    {
        .type = step_types::extract_text,
        .family = "action",
        .role = "action",
        .executor = StepExecutor::website,
        .node_function = BuiltInNode{"browser", "browser.extract_information", k_web_page, k_items},
        .action_form = &forms::extract_text_action,
        .checks = {.step = step_checks::page_element},
        .repeatable = true,
        .callable = true,
        .caller_setting = CallerSetting{"/maxItems", CallerValue::whole_number},
        .output_kinds = k_items,
        .provenance = items::ItemCarry::observed_page,
    },
    {
        .type = step_types::check_session,
        .family = "action",
        .role = "action",
        .executor = StepExecutor::website,
        .node_function = BuiltInNode{"browser", "browser.open_page", k_web_page, k_web_page},
        .action_form = &forms::check_session_action,
        .checks = {.step = step_checks::session},
        .repeatable = true,
        .callable = true,
    },
    {
        .type = step_types::extract_links,
        .family = "action",
        .role = "action",
        .executor = StepExecutor::website,
        .node_function = BuiltInNode{"browser", "browser.extract_information", k_web_page, k_items},
        .action_form = &forms::extract_links_action,
        .checks = {.step = step_checks::page_element},
        .repeatable = true,
        .callable = true,
        .caller_setting = CallerSetting{"/maxItems", CallerValue::whole_number},
        .output_kinds = k_items,
        .provenance = items::ItemCarry::observed_page,
    },
    // The job queue and the job and message documents run in this process, by their runners,
    // but only in a run that has the task's browser: a browser-free run refuses them.
    {
        .type = step_types::queue_job_matches,
        .family = "action",
        .role = "action",
        .executor = StepExecutor::local,
        .checks = {.step = step_checks::plain},
    },
    {
        .type = step_types::read_job_postings,
        .family = "action",
        .role = "action",
        .executor = StepExecutor::website,
        .checks = {.step = step_checks::plain},
    },
    {
        .type = step_types::capture_screenshot,
        .family = "action",
        .role = "action",
        .executor = StepExecutor::local_on_page,
        .node_function = BuiltInNode{"media", "local.capture_screenshot", k_web_page, k_screenshot},
        .action_form = &forms::capture_screenshot_action,
        .checks = {.step = step_checks::plain},
        .repeatable = true,
        .callable = true,
    },
    {
        .type = step_types::submit_job_applications,
        .family = "action",
        .role = "action",
        .executor = StepExecutor::local,
        .checks = {.step = step_checks::plain},
    },
    {
        .type = step_types::prepare_job_applications,
        .family = "action",
        .role = "action",
        .executor = StepExecutor::local,
        .checks = {.step = step_checks::plain},
    },
    {
        .type = step_types::prepare_tailored_resumes,
        .family = "action",
        .role = "action",
        .executor = StepExecutor::local,
    },
    {
        .type = step_types::prepare_marketplace_messages,
        .family = "action",
        .role = "action",
        .executor = StepExecutor::local,
    },
    {
        .type = step_types::prepare_tailored_cover_letters,
        .family = "action",
        .role = "action",
        .executor = StepExecutor::local,
    },
};

// The table as extended by the extensions in force, or nothing for the built-in rows alone.
std::atomic<const std::vector<StepTypeRow>*> g_extended_table{nullptr};

// Every extended table, kept for the whole program so that a row found while an extension
// was in force stays readable after it ended.
std::mutex g_extension_mutex;
std::vector<std::unique_ptr<const std::vector<StepTypeRow>>>& kept_tables() {
    static auto* tables = new std::vector<std::unique_ptr<const std::vector<StepTypeRow>>>();
    return *tables;
}

bool has(std::span<const std::string_view> texts, std::string_view text) {
    for (std::string_view entry : texts)
        if (entry == text)
            return true;
    return false;
}

}  // namespace

std::span<const StepTypeRow> step_type_rows() {
    if (const std::vector<StepTypeRow>* extended = g_extended_table.load(std::memory_order_acquire))
        return *extended;
    return k_rows;
}

const StepTypeRow* find_step_type_row(std::string_view id) {
    for (const StepTypeRow& row : step_type_rows())
        if (row.type == id)
            return &row;
    return nullptr;
}

StepTypeTableExtension::StepTypeTableExtension(std::span<const StepTypeRow> rows) {
    std::lock_guard lock(g_extension_mutex);
    m_previous = g_extended_table.load(std::memory_order_acquire);
    std::span<const StepTypeRow> current = step_type_rows();
    auto table = std::make_unique<std::vector<StepTypeRow>>(current.begin(), current.end());
    table->insert(table->end(), rows.begin(), rows.end());
    g_extended_table.store(table.get(), std::memory_order_release);
    kept_tables().push_back(std::move(table));
}

StepTypeTableExtension::~StepTypeTableExtension() {
    std::lock_guard lock(g_extension_mutex);
    g_extended_table.store(m_previous, std::memory_order_release);
}

bool is_local_step_type(std::string_view id) {
    const StepTypeRow* row = find_step_type_row(id);
    return row && row->browser_free != BrowserFreeRun::refused;
}

bool is_local_action_type(std::string_view id) {
    const StepTypeRow* row = find_step_type_row(id);
    return row && row->browser_free == BrowserFreeRun::as_action;
}

bool runs_in_process(std::string_view id) {
    const StepTypeRow* row = find_step_type_row(id);
    return row && row->executor == StepExecutor::local;
}

bool runs_in_pane(std::string_view id) {
    const StepTypeRow* row = find_step_type_row(id);
    return row && (row->executor == StepExecutor::website || row->executor == StepExecutor::local_on_page);
}

bool is_local_item_operation(std::string_view id) {
    const StepTypeRow* row = find_step_type_row(id);
    return row && row->local_item_operation;
}

bool is_repeatable_step_type(std::string_view id) {
    const StepTypeRow* row = find_step_type_row(id);
    return row && row->repeatable;
}

bool takes_items_by(std::string_view id, std::string_view input_key) {
    const StepTypeRow* row = find_step_type_row(id);
    return row && has(row->item_inputs, input_key);
}

bool step_type_produces_kind(std::string_view id, std::string_view kind) {
    const StepTypeRow* row = find_step_type_row(id);
    return row && has(row->output_kinds, kind);
}

std::optional<std::string_view> callable_capability(std::string_view id) {
    const StepTypeRow* row = find_step_type_row(id);
    if (!row || !row->callable)
        return std::nullopt;
    if (row->node_function)
        return row->node_function->action;
    if (row->catalogue)
        return row->catalogue->capability_id;
    return std::nullopt;
}

bool reads_items_from_page(std::string_view id) {
    const StepTypeRow* row = find_step_type_row(id);
    return row && row->provenance == items::ItemCarry::observed_page;
}

std::string sql_list_of_types_that_wait_in_place() {
    std::vector<records::StepType> types;
    for (const StepTypeRow& row : step_type_rows())
        if (row.waits_in_place)
            types.push_back(row.type);
    return records::sql_id_list(types);
}

bool holds_browser_target(std::string_view id) {
    const StepTypeRow* row = find_step_type_row(id);
    return row && row->holds_browser_target;
}

bool is_single_action_node_type(std::string_view id) {
    const StepTypeRow* row = find_step_type_row(id);
    return row && row->single_action_node;
}

items::ItemStep item_step_of(std::string_view id) {
    const StepTypeRow* row = find_step_type_row(id);
    if (!row)
        return {};
    return items::ItemStep{row->provenance, row->item_inputs};
}

bool is_plan_and_worker_step_type(std::string_view id) {
    const StepTypeRow* row = find_step_type_row(id);
    return row && row->catalogue && row->executor != StepExecutor::plan;
}

}  // namespace tovik::steps
