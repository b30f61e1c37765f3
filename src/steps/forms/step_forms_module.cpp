#include "steps/forms/step_forms_module.h"

#include <cmath>
#include <cstdint>
#include <optional>
#include <span>
#include <string>

#include <nlohmann/json.hpp>

#include "browser/websites/browser_target.h"
#include "browser/pane/collection_settings.h"
#include "browser/websites/website_origins.h"
#include "items/live/save_result_settings.h"
#include "items/operations/user_items_input.h"
#include "questions/question_settings.h"
#include "records/workers/step_setting.h"
#include "steps/forms/account_step_forms.h"
#include "steps/forms/ai_step_forms.h"
#include "steps/forms/item_step_forms.h"
#include "steps/forms/marketing_step_forms.h"
#include "steps/forms/page_step_forms.h"
#include "steps/forms/recovery_settings.h"
#include "steps/step_type_table.h"
#include "steps/vocabulary.h"
#include "steps/forms/worker_step_forms.h"

namespace tovik::steps {

namespace {

using Json = nlohmann::ordered_json;

// The settings that page modules refer to by name rather than through a step's form.
struct NamedSetting {
    std::string_view name;
    const records::StepSetting* setting;
};

constexpr NamedSetting k_named_settings[] = {
    {"lever_job_role", &browser::lever_job_role},
    {"collection_timeout_ms", &browser::collection_timeout_ms},
    {"ready_selector", &browser::ready_selector},
    {"empty_state_selector", &browser::empty_state_selector},
    {"capture_context", &browser::capture_context},
    {"context_selector", &browser::context_selector},
    {"expected_page_url", &browser::expected_page_url},
    {"match_source_fragment", &browser::match_source_fragment},
    {"canonicalize", &browser::canonicalize},
    {"record_source_page", &browser::record_source_page},
    {"url_path_pattern", &browser::url_path_pattern},
    {"same_origin_listings", &browser::same_origin_listings},
    {"appfolio_board", &browser::appfolio_board},
    {"craigslist_search", &browser::craigslist_search},
    {"reddit_search_url", &browser::reddit_search_url},
    {"article_brief", &browser::article_brief},
    {"extract_max_items", &settings::extract_max_items},
    {"search_collect_source_url", &settings::search_collect_source_url},
    {"custom_action_function_type", &settings::custom_action_function_type},
    {"custom_action_function_config", &settings::custom_action_function_config},
    {"open_page_url", &settings::open_page_url},
    {"campaign_image_visual_instructions", &settings::campaign_image_visual_instructions},
    {"open_page_source", &settings::open_page_source},
    {"wait_milliseconds", &settings::wait_milliseconds},
    {"wait_max_retries", &settings::wait_max_retries},
    {"check_session_signed_out_selector", &settings::check_session_signed_out_selector},
    {"check_session_signed_in_selector", &settings::check_session_signed_in_selector},
    {"check_session_origins", &settings::check_session_origins},
    {"check_session_message", &settings::check_session_message},
    {"target_selector", &browser::target_selector},
    {"target_locators", &browser::target_locators},
    {"plan_browser_target", &browser::plan_browser_target},
    {"question_text", &questions::question_text},
    {"answer_type", &questions::answer_type},
    {"answer_choices", &questions::answer_choices},
    {"create_items_items", &settings::create_items_items},
    {"filter_items_rules", &settings::filter_items_rules},
    {"filter_items_match_mode", &settings::filter_items_match_mode},
    {"sort_items_field", &settings::sort_items_field},
    {"sort_items_direction", &settings::sort_items_direction},
    {"sort_items_missing_values", &settings::sort_items_missing_values},
    {"limit_items_maximum", &settings::limit_items_maximum},
    {"merge_items_first_source_step_id", &settings::merge_items_first_source_step_id},
    {"merge_items_second_source_step_id", &settings::merge_items_second_source_step_id},
    {"deduplicate_items_match_by", &settings::deduplicate_items_match_by},
    {"deduplicate_items_keep", &settings::deduplicate_items_keep},
    {"score_items_criteria", &settings::score_items_criteria},
    {"score_items_fields", &settings::score_items_fields},
    {"score_items_criteria_source", &settings::score_items_criteria_source},
    {"inspect_listing_details_kind", &settings::inspect_listing_details_kind},
    {"inspect_listing_details_budget", &settings::inspect_listing_details_budget},
    {"inspect_listing_details_location", &settings::inspect_listing_details_location},
    {"inspect_listing_details_minimum_pay", &settings::inspect_listing_details_minimum_pay},
    {"inspect_listing_details_work_mode", &settings::inspect_listing_details_work_mode},
    {"criterion_label", &settings::criterion_label},
    {"criterion_terms", &settings::criterion_terms},
    {"criterion_weight", &settings::criterion_weight},
    {"save_result_title", &settings::save_result_title},
    {"save_result_content", &settings::save_result_content},
    {"save_result_source_url", &settings::save_result_source_url},
    {"save_result_result_kind", &items::save_result_kind},
    {"save_result_source_label", &items::save_result_source_label},
    {"save_result_source_index", &items::save_result_source_index},
    {"save_result_criteria", &items::save_result_criteria},
    {"save_result_monitor_mode", &items::save_result_monitor_mode},
    {"repeat_items_maximum_items", &settings::repeat_items_maximum_items},
    {"repeat_items_on_item_failure", &settings::repeat_items_on_item_failure},
    {"repeat_items_body_steps", &settings::repeat_items_body_steps},
    {"repeat_items_output_from_step_id", &settings::repeat_items_output_from_step_id},
    {"allowed_website_origins", &browser::allowed_website_origins},
    {"on_failure", &settings::on_failure},
    {"retry_maximum_attempts", &settings::retry_maximum_attempts},
    {"max_daily_cost_usd", &settings::max_daily_cost_usd},
    {"max_7_day_cost_usd", &settings::max_7_day_cost_usd},
    {"max_30_day_cost_usd", &settings::max_30_day_cost_usd},
    {"send_message_account", &settings::send_message_account},
    {"send_email_account", &settings::send_email_account},
    {"delivery_policy", &settings::delivery_policy},
    {"send_message_allowed_recipients", &settings::send_message_allowed_recipients},
    {"send_message_allowed_message_types", &settings::send_message_allowed_message_types},
    {"send_email_recipients", &settings::send_email_recipients},
    {"automatic_delivery_rules", &settings::automatic_delivery_rules},
    {"create_calendar_event_approval_policy", &settings::create_calendar_event_approval_policy},
    {"create_calendar_event_allowed_days", &settings::create_calendar_event_allowed_days},
    {"create_calendar_event_allowed_hours", &settings::create_calendar_event_allowed_hours},
    {"create_calendar_event_guests", &settings::create_calendar_event_guests},
    {"calendar_scheduling_rules", &settings::calendar_scheduling_rules},
    {"publish_social_publication_policy", &settings::publish_social_publication_policy},
    {"publish_social_allowed_content", &settings::publish_social_allowed_content},
    {"publication_rules", &settings::publication_rules},
    {"submit_form_submission_policy", &settings::submit_form_submission_policy},
    {"job_maximum_jobs_per_run", &settings::job_maximum_jobs_per_run},
    {"job_minimum_description_length", &settings::job_minimum_description_length},
    {"job_on_missing_information", &settings::job_on_missing_information},
    {"job_approval_policy", &settings::job_approval_policy},
};
// The `type` a page form knows each kind by.
std::string_view kind_text(records::SettingKind kind) {
    switch (kind) {
    case records::SettingKind::text: return "text";
    case records::SettingKind::long_text: return "longtext";
    case records::SettingKind::url: return "url";
    case records::SettingKind::date_time: return "datetime";
    case records::SettingKind::number: return "number";
    case records::SettingKind::money: return "money";
    case records::SettingKind::toggle: return "toggle";
    case records::SettingKind::choice: return "choice";
    case records::SettingKind::several: return "multi";
    case records::SettingKind::list: return "list";
    case records::SettingKind::formats: return "formats";
    case records::SettingKind::rules: return "rules";
    case records::SettingKind::mappings: return "mappings";
    case records::SettingKind::criteria: return "criteria";
    case records::SettingKind::items: return "items";
    case records::SettingKind::step_source: return "stepSource";
    }
    return "text";
}

// Whole bounds are written as integers ("15000", not "15000.0").
Json number(double value) {
    if (std::trunc(value) == value && std::fabs(value) < 9.0e15)
        return static_cast<int64_t>(value);
    return value;
}

bool has_value_bounds(records::SettingKind kind) {
    return kind == records::SettingKind::number || kind == records::SettingKind::money;
}

Json option_pairs(std::span<const records::SettingOption> options) {
    Json pairs = Json::array();
    for (const records::SettingOption& option : options)
        pairs.push_back(Json::array({option.value, option.label}));
    return pairs;
}

Json field(const records::StepSetting& setting) {
    Json field = {{"key", setting.key}, {"label", setting.label}, {"type", kind_text(setting.kind)}};
    if (has_value_bounds(setting.kind) && setting.minimum)
        field["min"] = number(*setting.minimum);
    if (has_value_bounds(setting.kind) && setting.maximum)
        field["max"] = number(*setting.maximum);
    if (setting.whole_number)
        field["whole"] = true;
    if (setting.size_limit)
        field["sizeLimit"] = *setting.size_limit;
    if (setting.default_value)
        field["default"] = Json(records::setting_default(setting));
    if (!setting.options.empty())
        field["options"] = option_pairs(setting.options);
    if (setting.required)
        field["required"] = true;
    if (setting.advanced)
        field["advanced"] = true;
    if (setting.profile_key)
        field["profileKey"] = *setting.profile_key;
    if (setting.help)
        field["help"] = *setting.help;
    if (setting.shown_when) {
        Json when = Json::array();
        for (std::string_view value : setting.shown_when->values)
            when.push_back(Json::array({setting.shown_when->key, value}));
        field["when"] = std::move(when);
    }
    // An amount may always be set to "no limit".
    if (setting.kind == records::SettingKind::money)
        field["allowNoLimit"] = true;
    return field;
}

std::string text(const Json& value) {
    return value.dump(-1, ' ', false, Json::error_handler_t::strict);
}

// A JSON text of the table's constant data, its object keys in the order written, so that
// a page that saves a value as text saves the keys in that order.
Json constant(std::string_view json_text) {
    return Json::parse(json_text, nullptr, false);
}

// The settings of a new action, in the order given.
Json starting_settings(std::span<const StartingValue> starting) {
    Json settings = Json::object();
    for (const StartingValue& start : starting)
        settings[std::string(start.setting->key)] =
            constant(start.value.value_or(*start.setting->default_value));
    return settings;
}

// How the task editor shows a setting of an action.
std::string_view action_control(records::SettingKind kind) {
    switch (kind) {
    case records::SettingKind::url: return "url";
    case records::SettingKind::number: return "number";
    case records::SettingKind::choice: return "select";
    case records::SettingKind::list:
    case records::SettingKind::items: return "lines";  // one entry a line
    case records::SettingKind::rules: return "rule";   // the words a title must contain
    default: return "text";
    }
}

Json action_field(const ActionField& field) {
    const records::StepSetting& setting = *field.setting;
    Json entry = {{"key", setting.key}, {"label", field.label}, {"type", action_control(setting.kind)}};
    if (setting.minimum)
        entry["min"] = number(*setting.minimum);
    if (setting.maximum)
        entry["max"] = number(*setting.maximum);
    if (setting.whole_number)
        entry["whole"] = true;
    if (!setting.options.empty())
        entry["options"] = option_pairs(setting.options);
    return entry;
}

Json action_form(const ActionForm& form) {
    Json action = Json::object();
    if (!form.label.empty())
        action["label"] = form.label;
    if (!form.help.empty())
        action["help"] = form.help;
    if (!form.fields.empty()) {
        Json fields = Json::array();
        for (const ActionField& field : form.fields)
            fields.push_back(action_field(field));
        action["fields"] = std::move(fields);
    }
    if (!form.starting.empty())
        action["starting"] = starting_settings(form.starting);
    if (!form.repeat_starting.empty())
        action["repeatStarting"] = starting_settings(form.repeat_starting);
    return action;
}

// The functions of the custom node builder, in the order it offers them.
Json custom_functions() {
    Json functions = Json::array();
    for (records::StepType type : k_offered_action_types) {
        const StepTypeRow* row = find_step_type_row(type.id());
        std::optional<NodeFunction> function = executor_action_for_node_type(type.id());
        if (!row || !row->node_function || !function)
            continue;
        Json entry = {{"id", type.id()},
                      {"kind", row->node_function->family},
                      {"nodeType", function->executor},
                      {"label", row->action_form->label},
                      {"description", row->action_form->help}};
        if (row->node_function->asks_first)
            entry["asksFirst"] = true;
        functions.push_back(std::move(entry));
    }
    return functions;
}

// The ids of the rows that `keep` holds for, in table order.
Json step_types_where(bool (*keep)(const StepTypeRow& row)) {
    Json ids = Json::array();
    for (const StepTypeRow& row : step_type_rows())
        if (keep(row))
            ids.push_back(row.type.id());
    return ids;
}

// The repeatable step types in the order the group editor lists them: those it names first,
// then the others in table order.
Json repeatable_actions() {
    Json ids = Json::array();
    for (records::StepType type : k_group_editor_first)
        if (const StepTypeRow* row = find_step_type_row(type.id()); row && row->repeatable)
            ids.push_back(type.id());
    for (const StepTypeRow& row : step_type_rows())
        if (row.repeatable && !records::contains(k_group_editor_first, row.type.id()))
            ids.push_back(row.type.id());
    return ids;
}

bool has_kind(std::span<const std::string_view> kinds, std::string_view kind) {
    for (std::string_view entry : kinds)
        if (entry == kind)
            return true;
    return false;
}

}  // namespace

std::string step_forms_module() {
    std::string module =
        "// The settings forms of the step types and the settings the pages name, written at build\n"
        "// time from the step type table (src/steps/step_type_table.cpp). Do not edit.\n\n";

    module += "export const stepForms = {\n";
    for (const StepTypeRow& row : step_type_rows()) {
        if (!row.form)
            continue;
        Json fields = Json::array();
        for (const records::StepSetting& setting : row.form->fields)
            fields.push_back(field(setting));
        module += "  " + text(Json(row.type.id())) + ": " +
                  text(Json{{"intro", row.form->intro}, {"fields", std::move(fields)}}) + ",\n";
    }
    module += "};\n\n";

    module += "export const stepSettings = {\n";
    for (const NamedSetting& named : k_named_settings)
        module += "  " + std::string(named.name) + ": " + text(field(*named.setting)) + ",\n";
    module += "};\n\n";

    Json entry_limits = Json::object();
    for (const NamedSetting& named : k_named_settings)
        if (named.setting->entry_size_limit)
            entry_limits[std::string(named.name)] = *named.setting->entry_size_limit;
    module += "export const entrySizeLimits = " + text(entry_limits) + ";\n\n";

    const items::ProvidedItemLimits& provided = items::k_provided_item_limits;
    module += "export const providedItemLimits = " +
              text(Json{{"items", provided.items},
                        {"bytes", provided.bytes},
                        {"depth", provided.depth},
                        {"values", provided.values}}) +
              ";\n\n";

    Json rows = Json::object();
    for (const SettingRows& kind : settings::k_setting_rows)
        rows[std::string(kind_text(kind.kind))] = {{"first", constant(kind.first)},
                                                   {"added", constant(kind.added).at(0)}};
    module += "export const settingRows = " + text(rows) + ";\n\n";

    module += "export const repeatEditorBody = " + text(constant(settings::k_repeat_editor_body)) + ";\n\n";

    module += "export const actionForms = {\n";
    for (const StepTypeRow& row : step_type_rows())
        if (row.action_form)
            module += "  " + text(Json(row.type.id())) + ": " + text(action_form(*row.action_form)) + ",\n";
    module += "};\n\n";

    Json offered = Json::array();
    for (records::StepType type : k_offered_action_types)
        offered.push_back(type.id());
    module += "export const offeredActions = " + text(offered) + ";\n\n";
    module += "export const customFunctions = " + text(custom_functions()) + ";\n\n";

    module += "export const itemOperations = " +
              text(step_types_where([](const StepTypeRow& row) { return row.local_item_operation; })) + ";\n\n";
    module += "export const repeatableActions = " + text(repeatable_actions()) + ";\n\n";
    module += "export const localActions = new Set(" +
              text(step_types_where([](const StepTypeRow& row) {
                  return row.browser_free == BrowserFreeRun::as_action;
              })) +
              ");\n\n";
    module += "export const paneActions = new Set(" +
              text(step_types_where([](const StepTypeRow& row) {
                  return row.executor == StepExecutor::website || row.executor == StepExecutor::local_on_page;
              })) +
              ");\n\n";
    module += "export const itemInputActions = new Set(" +
              text(step_types_where([](const StepTypeRow& row) { return has_kind(row.item_inputs, "items"); })) +
              ");\n\n";
    module += "export const singleActionNodes = new Set(" +
              text(step_types_where([](const StepTypeRow& row) { return row.single_action_node; })) + ");\n\n";
    module += "export const itemOutputActions = new Set(" +
              text(step_types_where([](const StepTypeRow& row) { return has_kind(row.output_kinds, "items"); })) +
              ");\n\n";

    module += "export const filterOperators = " + text(option_pairs(settings::k_filter_operators)) + ";\n\n";
    Json valueless = Json::array();
    for (std::string_view op : settings::k_valueless_operators)
        valueless.push_back(op);
    module += "export const valuelessOperators = new Set(" + text(valueless) + ");\n";
    return module;
}

}  // namespace tovik::steps
