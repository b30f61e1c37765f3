#pragma once
// How the pages offer worker step types as single actions: the settings of the page steps
// that no plan step form shows, the name and sentence of each action in the task editor
// and the custom node builder, and the settings a new action starts with, alone and
// inside a repeated group. The step type table lists each form in its type's row.

#include <string_view>

#include "browser/websites/browser_target.h"
#include "browser/pane/collection_settings.h"
#include "questions/question_settings.h"
#include "records/workers/step_setting.h"
#include "records/workers/step_type.h"
#include "steps/forms/item_step_forms.h"
#include "steps/forms/page_step_forms.h"
#include "steps/forms/step_form.h"

namespace tovik::steps {

namespace settings {

// The address an open page step goes to. A search step is carried out by one, so a search
// step that has no `sourceUrl` of its own shows the address kept under this key.
inline constexpr records::StepSetting open_page_url{
    .key = "url",
    .kind = records::SettingKind::url,
};
// The name of the website an open page step goes to, as the person chose it.
inline constexpr records::StepSetting open_page_source{.key = "source"};
inline constexpr records::StepSetting wait_milliseconds{
    .key = "milliseconds",
    .kind = records::SettingKind::number,
    .minimum = 0,
    .maximum = 120000,
    .default_value = "1000",
};
// How many more times a wait that retries on failure is tried.
inline constexpr records::StepSetting wait_max_retries{
    .key = "maxRetries",
    .kind = records::SettingKind::number,
};
// Pixels down the page; a negative distance scrolls up.
inline constexpr records::StepSetting scroll_amount{
    .key = "amount",
    .kind = records::SettingKind::number,
    .minimum = -100000,
    .maximum = 100000,
    .default_value = "800",
};

// The page elements that show a website signed out and signed in, and the websites the
// signed-in element must be on (origins separated by white space).
inline constexpr records::StepSetting check_session_signed_out_selector{.key = "signedOutSelector"};
inline constexpr records::StepSetting check_session_signed_in_selector{.key = "signedInSelector"};
inline constexpr records::StepSetting check_session_origins{.key = "sessionOrigins"};
// What a signed-out check tells the person.
inline constexpr records::StepSetting check_session_message{.key = "message"};
// The text an enter text step types into its target.
inline constexpr records::StepSetting enter_text_text{.key = "text"};
// The settings of a custom node: the built-in node type it is made of, and the settings of
// that type.
inline constexpr records::StepSetting custom_action_function_type{.key = "functionType"};
inline constexpr records::StepSetting custom_action_function_config{.key = "functionConfig"};
// The settings of the steps that prepare job applications: how many jobs one run takes,
// the shortest posting description that counts as read, what happens when a form asks
// for information the candidate has not given, and whether a prepared document waits for
// approval.
inline constexpr records::StepSetting job_maximum_jobs_per_run{
    .key = "maximumJobsPerRun",
    .kind = records::SettingKind::number,
};
inline constexpr records::StepSetting job_minimum_description_length{
    .key = "minimumDescriptionLength",
    .kind = records::SettingKind::number,
};
inline constexpr records::StepSetting job_on_missing_information{.key = "onMissingInformation"};
inline constexpr records::StepSetting job_approval_policy{.key = "approvalPolicy"};

}  // namespace settings

namespace forms {

// A repeated group's actions take their page and their text from the item.
inline constexpr StartingValue k_open_page_repeat_starting[] = {
    {&settings::open_page_url, R"("{{item.url}}")"}};
inline constexpr ActionField k_open_page_fields[] = {{&settings::open_page_url, "Web address"}};
inline constexpr ActionForm open_page_action{
    .label = "Open a website",
    .help = "Go to a specific page.",
    .fields = k_open_page_fields,
    .repeat_starting = k_open_page_repeat_starting,
};

inline constexpr StartingValue k_wait_starting[] = {{&settings::wait_milliseconds}};
inline constexpr ActionField k_wait_fields[] = {
    {&settings::wait_milliseconds, "Milliseconds (0 to 120,000)"}};
inline constexpr ActionForm wait_action{
    .label = "Wait for the page",
    .help = "Give a website time to finish loading.",
    .fields = k_wait_fields,
    .starting = k_wait_starting,
    .repeat_starting = k_wait_starting,
};

inline constexpr StartingValue k_scroll_starting[] = {{&settings::scroll_amount}};
inline constexpr ActionField k_scroll_fields[] = {{&settings::scroll_amount, "Distance in pixels"}};
inline constexpr ActionForm scroll_action{
    .label = "Move through a page",
    .help = "Scroll by a chosen distance.",
    .fields = k_scroll_fields,
    .starting = k_scroll_starting,
    .repeat_starting = k_scroll_starting,
};

inline constexpr ActionField k_check_session_fields[] = {
    {&settings::check_session_signed_out_selector, "Sign-in prompt (CSS selector)"},
    {&settings::check_session_message, "What should Tovik tell you?"}};
inline constexpr ActionForm check_session_action{
    .label = "Check sign-in",
    .help = "Pause clearly when an account is signed out.",
    .fields = k_check_session_fields,
};

inline constexpr ActionField k_page_read_fields[] = {
    {&browser::target_selector, "Element selector"},
    {&browser::expected_page_url, "Expected source page"},
    {&settings::extract_max_items, "Maximum items (1 to 200)"}};
// A new reading action keeps up to 200 entries; inside a repeated group it reads one page's
// heading or its links.
inline constexpr StartingValue k_page_read_starting[] = {{&settings::extract_max_items, "200"}};
inline constexpr StartingValue k_extract_text_repeat_starting[] = {{&browser::target_selector, R"("h1")"},
                                                                   {&settings::extract_max_items, "1"}};
inline constexpr ActionForm extract_text_action{
    .label = "Collect text",
    .help = "Read matching text from the page.",
    .fields = k_page_read_fields,
    .starting = k_page_read_starting,
    .repeat_starting = k_extract_text_repeat_starting,
};

inline constexpr StartingValue k_extract_links_repeat_starting[] = {
    {&browser::target_selector, R"("a[href]")"}, {&settings::extract_max_items, "20"}};
inline constexpr ActionForm extract_links_action{
    .label = "Collect links",
    .help = "Read matching links from the page.",
    .fields = k_page_read_fields,
    .starting = k_page_read_starting,
    .repeat_starting = k_extract_links_repeat_starting,
};

inline constexpr ActionForm capture_screenshot_action{
    .label = "Capture a screenshot",
    .help = "Keep a visual record of the website pane.",
};

inline constexpr StartingValue k_save_result_repeat_starting[] = {
    {&settings::save_result_title, R"("Saved finding")"}};
inline constexpr ActionField k_save_result_fields[] = {{&settings::save_result_title, "Update title"}};
inline constexpr ActionForm save_result_action{
    .label = "Save an update",
    .help = "Store a readable result in Updates.",
    .fields = k_save_result_fields,
    .repeat_starting = k_save_result_repeat_starting,
};

inline constexpr ActionField k_click_fields[] = {{&browser::target_selector, "Element selector"}};
inline constexpr ActionForm click_action{
    .label = "Click something",
    .help = "Click a chosen element after you approve the exact run.",
    .fields = k_click_fields,
};

inline constexpr ActionField k_enter_text_fields[] = {{&browser::target_selector, "Element selector"},
                                                      {&settings::enter_text_text, "Text to enter"}};
inline constexpr ActionForm enter_text_action{
    .label = "Enter text",
    .help = "Enter non-secret text after you approve the exact run.",
    .fields = k_enter_text_fields,
};

// The item steps start as a plan step of their type does, except where a single action
// needs a value to work with at once.
inline constexpr ActionField k_ask_question_action_fields[] = {
    {&questions::question_text, "Question"},
    {&questions::answer_type, "Answer format"},
    {&questions::answer_choices, "Choices (one per line)"}};
inline constexpr ActionForm ask_question_action{
    .label = "Ask a question",
    .help = "Pause the run until you or your agent answers.",
    .fields = k_ask_question_action_fields,
    .starting = k_ask_question_starting,
};

inline constexpr ActionField k_create_items_action_fields[] = {
    {&settings::create_items_items, "Items (one per line)"}};
inline constexpr ActionForm create_items_action{
    .label = "Provide items",
    .help = "Start with your own list of items.",
    .fields = k_create_items_action_fields,
    .starting = k_create_items_starting,
};

inline constexpr StartingValue k_filter_items_action_starting[] = {
    {&settings::filter_items_rules, settings::k_title_contains_rule}, {&settings::filter_items_match_mode}};
inline constexpr StartingValue k_filter_items_repeat_starting[] = {
    {&settings::filter_items_rules, settings::k_title_exists_rule_without_value},
    {&settings::filter_items_match_mode}};
inline constexpr ActionField k_filter_items_action_fields[] = {
    {&settings::filter_items_rules, "Keep items whose title contains"}};
inline constexpr ActionForm filter_items_action{
    .label = "Keep matching items",
    .help = "Keep only the items that match a readable rule.",
    .fields = k_filter_items_action_fields,
    .starting = k_filter_items_action_starting,
    .repeat_starting = k_filter_items_repeat_starting,
};

inline constexpr ActionField k_sort_items_action_fields[] = {
    {&settings::sort_items_field, "Detail to sort by"}, {&settings::sort_items_direction, "Order"}};
inline constexpr ActionForm sort_items_action{
    .label = "Sort items",
    .help = "Put the items into a predictable order.",
    .fields = k_sort_items_action_fields,
    .starting = k_sort_items_starting,
    .repeat_starting = k_sort_items_starting,
};

inline constexpr StartingValue k_deduplicate_items_action_starting[] = {
    {&settings::deduplicate_items_match_by, R"(["title"])"}, {&settings::deduplicate_items_keep}};
inline constexpr ActionField k_deduplicate_items_action_fields[] = {
    {&settings::deduplicate_items_match_by, "Details that identify the same item (one per line)"}};
inline constexpr ActionForm deduplicate_items_action{
    .label = "Remove duplicates",
    .help = "Remove repeated items.",
    .fields = k_deduplicate_items_action_fields,
    .starting = k_deduplicate_items_action_starting,
    .repeat_starting = k_deduplicate_items_starting,
};

inline constexpr ActionField k_limit_items_action_fields[] = {
    {&settings::limit_items_maximum, "Items to keep (1 to 10,000)"}};
inline constexpr ActionForm limit_items_action{
    .label = "Keep the first items",
    .help = "Keep only the first items of the list.",
    .fields = k_limit_items_action_fields,
    .starting = k_limit_items_starting,
    .repeat_starting = k_limit_items_starting,
};

// Offered only inside a repeated group.
inline constexpr StartingValue k_score_items_repeat_starting[] = {
    {&settings::score_items_fields}, {&settings::score_items_criteria, settings::k_example_criterion}};
inline constexpr ActionForm score_items_action{.repeat_starting = k_score_items_repeat_starting};

inline constexpr StartingValue k_edit_fields_repeat_starting[] = {
    {&settings::edit_fields_fields, settings::k_title_mapping}};
inline constexpr ActionForm edit_fields_action{.repeat_starting = k_edit_fields_repeat_starting};

inline constexpr ActionForm aggregate_items_action{.repeat_starting = k_aggregate_items_starting};

}  // namespace forms

// The actions the task editor offers, in the order it lists them; the custom node builder
// offers those with a node function in the same order. Vocabulary: worker step types chosen
// and ordered by the pages, so a list here rather than a column of the step type table.
inline constexpr records::StepType k_offered_action_types[] = {
    records::step_types::ask_question,
    records::step_types::create_items,
    records::step_types::filter_items,
    records::step_types::sort_items,
    records::step_types::deduplicate_items,
    records::step_types::limit_items,
    records::step_types::open_page,
    records::step_types::wait,
    records::step_types::scroll,
    records::step_types::check_session,
    records::step_types::extract_text,
    records::step_types::extract_links,
    records::step_types::capture_screenshot,
    records::step_types::save_result,
    records::step_types::click,
    records::step_types::enter_text,
};

// The repeatable step types the repeated group's editor lists first, in this order: the
// browser actions, then saving a result; the other repeatable types (the local item
// operations) follow in table order. Vocabulary: an order the pages choose, while whether
// a type is repeatable is the table's `repeatable`.
inline constexpr records::StepType k_group_editor_first[] = {
    records::step_types::open_page,     records::step_types::click,
    records::step_types::enter_text,    records::step_types::extract_text,
    records::step_types::extract_links, records::step_types::wait,
    records::step_types::scroll,        records::step_types::check_session,
    records::step_types::capture_screenshot, records::step_types::save_result,
};

}  // namespace tovik::steps
