#pragma once
// How the pages offer worker step types as single actions: the settings of the page steps
// that no plan step form shows, the name and sentence of each action in the task editor
// and the custom node builder, and the settings a new action starts with, alone and
// inside a repeated group. The step type table lists each form in its type's row.

#include <string_view>

#include "browser/browser_target.h"
#include "questions/question_settings.h"
#include "records/step_setting.h"
#include "records/step_type.h"
#include "steps/item_step_forms.h"
#include "steps/page_step_forms.h"
#include "steps/step_form.h"

namespace tovik::steps {

namespace settings {

// The address an open page step goes to. A search step is carried out by one, so a search
// step that has no `sourceUrl` of its own shows the address kept under this key.
inline constexpr records::StepSetting open_page_url{
    .key = "url",
    .kind = records::SettingKind::url,
};
inline constexpr records::StepSetting wait_milliseconds{
    .key = "milliseconds",
    .kind = records::SettingKind::number,
    .minimum = 0,
    .maximum = 120000,
    .default_value = "1000",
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

}  // namespace settings

namespace forms {

// A repeated group's actions take their page and their text from the item.
inline constexpr StartingValue k_open_page_repeat_starting[] = {{&settings::open_page_url, R"("{{item.url}}")"}};
inline constexpr ActionForm open_page_action{
    .label = "Open a website",
    .help = "Go to a specific page.",
    .repeat_starting = k_open_page_repeat_starting,
};

inline constexpr StartingValue k_wait_starting[] = {{&settings::wait_milliseconds}};
inline constexpr ActionForm wait_action{
    .label = "Wait for the page",
    .help = "Give a website time to finish loading.",
    .starting = k_wait_starting,
    .repeat_starting = k_wait_starting,
};

inline constexpr StartingValue k_scroll_starting[] = {{&settings::scroll_amount}};
inline constexpr ActionForm scroll_action{
    .label = "Move through a page",
    .help = "Scroll by a chosen distance.",
    .starting = k_scroll_starting,
    .repeat_starting = k_scroll_starting,
};

inline constexpr ActionForm check_session_action{
    .label = "Check sign-in",
    .help = "Pause clearly when an account is signed out.",
};

// A new reading action keeps up to 200 entries; inside a repeated group it reads one page's
// heading or its links.
inline constexpr StartingValue k_page_read_starting[] = {{&settings::extract_max_items, "200"}};
inline constexpr StartingValue k_extract_text_repeat_starting[] = {{&browser::target_selector, R"("h1")"},
                                                                   {&settings::extract_max_items, "1"}};
inline constexpr ActionForm extract_text_action{
    .label = "Collect text",
    .help = "Read matching text from the page.",
    .starting = k_page_read_starting,
    .repeat_starting = k_extract_text_repeat_starting,
};

inline constexpr StartingValue k_extract_links_repeat_starting[] = {{&browser::target_selector, R"("a[href]")"},
                                                                    {&settings::extract_max_items, "20"}};
inline constexpr ActionForm extract_links_action{
    .label = "Collect links",
    .help = "Read matching links from the page.",
    .starting = k_page_read_starting,
    .repeat_starting = k_extract_links_repeat_starting,
};

inline constexpr ActionForm capture_screenshot_action{
    .label = "Capture a screenshot",
    .help = "Keep a visual record of the website pane.",
};

inline constexpr StartingValue k_save_result_repeat_starting[] = {
    {&settings::save_result_title, R"("Saved finding")"}};
inline constexpr ActionForm save_result_action{
    .label = "Save an update",
    .help = "Store a readable result in Updates.",
    .repeat_starting = k_save_result_repeat_starting,
};

inline constexpr ActionForm click_action{
    .label = "Click something",
    .help = "Click a chosen element after you approve the exact run.",
};

inline constexpr ActionForm enter_text_action{
    .label = "Enter text",
    .help = "Enter non-secret text after you approve the exact run.",
};

// The item steps start as a plan step of their type does, except where a single action
// needs a value to work with at once.
inline constexpr ActionForm ask_question_action{
    .label = "Ask a question",
    .help = "Pause the run until you or your agent answers.",
    .starting = k_ask_question_starting,
};

inline constexpr ActionForm create_items_action{
    .label = "Provide items",
    .help = "Start with your own list of items.",
    .starting = k_create_items_starting,
};

inline constexpr StartingValue k_filter_items_action_starting[] = {
    {&settings::filter_items_rules, settings::k_title_contains_rule}, {&settings::filter_items_match_mode}};
inline constexpr StartingValue k_filter_items_repeat_starting[] = {
    {&settings::filter_items_rules, settings::k_title_exists_rule_without_value},
    {&settings::filter_items_match_mode}};
inline constexpr ActionForm filter_items_action{
    .label = "Keep matching items",
    .help = "Keep only the items that match a readable rule.",
    .starting = k_filter_items_action_starting,
    .repeat_starting = k_filter_items_repeat_starting,
};

inline constexpr ActionForm sort_items_action{
    .label = "Sort items",
    .help = "Put the items into a predictable order.",
    .starting = k_sort_items_starting,
    .repeat_starting = k_sort_items_starting,
};

inline constexpr StartingValue k_deduplicate_items_action_starting[] = {
    {&settings::deduplicate_items_match_by, R"(["title"])"}, {&settings::deduplicate_items_keep}};
inline constexpr ActionForm deduplicate_items_action{
    .label = "Remove duplicates",
    .help = "Remove repeated items.",
    .starting = k_deduplicate_items_action_starting,
    .repeat_starting = k_deduplicate_items_starting,
};

inline constexpr ActionForm limit_items_action{
    .label = "Keep the first items",
    .help = "Keep only the first items of the list.",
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
// offers those with a node function in the same order.
inline constexpr records::StepType k_offered_action_types[] = {
    records::step_types::ask_question,   records::step_types::create_items,
    records::step_types::filter_items,   records::step_types::sort_items,
    records::step_types::deduplicate_items, records::step_types::limit_items,
    records::step_types::open_page,      records::step_types::wait,
    records::step_types::scroll,         records::step_types::check_session,
    records::step_types::extract_text,   records::step_types::extract_links,
    records::step_types::capture_screenshot, records::step_types::save_result,
    records::step_types::click,          records::step_types::enter_text,
};

}  // namespace tovik::steps
