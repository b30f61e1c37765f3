/*
 * Describes step settings and their forms entirely as compile-time constants, with no functions of
 * its own. Each setting is a records::StepSetting giving the key its value is kept under, along
 * with whatever label, bounds, default, options or display condition it needs. Each form then
 * joins three parts: an intro, an array of the settings it shows, and a list of the values a new
 * step starts with. Values such as defaults and starting rows are JSON text held in string views.
 * Because everything is constexpr, a constant has to be declared above the ones that use it:
 * options and conditions before their setting, and settings before their form.
 */
#pragma once
// The settings forms of the steps that provide, check, order, reshape and combine items,
// decide, repeat, wait and ask a question. All of them run on this device.

#include <string_view>

#include "questions/question_settings.h"
#include "records/workers/step_setting.h"
#include "steps/forms/step_form.h"

namespace tovik::steps {

namespace settings {

// The one rule of a new filter or condition: the item has a title.
inline constexpr std::string_view k_title_exists_rule =
    R"([{"field":"title","operator":"exists","value":""}])";
// The same rule without a value, which its comparison does not need: a filter in a new
// repeated group's action starts with it, and a rules field shows it while it has none.
inline constexpr std::string_view k_title_exists_rule_without_value =
    R"([{"field":"title","operator":"exists"}])";
// The rule a rules field adds and a new filter action starts with: the title contains a
// value still to be typed.
inline constexpr std::string_view k_title_contains_rule =
    R"([{"field":"title","operator":"contains","value":""}])";
// The detail a mappings field shows while it has none (the title under its own name), and
// the one it adds.
inline constexpr std::string_view k_title_mapping = R"([{"source":"title","name":"title"}])";
inline constexpr std::string_view k_blank_mapping = R"([{"source":"","name":"","value":""}])";
// The criterion a criteria field shows while it has none, and the one it adds.
inline constexpr std::string_view k_example_criterion =
    R"([{"label":"Approved detail","terms":["example"],"weight":1}])";
// The weight of 1 is both the default and the lower bound of criterion_weight, so an added
// criterion is in range there from the start. The label and terms are blank, and criterion_label
// and criterion_terms mark both as required, so a person still has to fill them in.
inline constexpr std::string_view k_blank_criterion = R"([{"label":"","terms":[],"weight":1}])";
// The actions a new repeated group runs for each item: open its link and read the heading.
inline constexpr std::string_view k_repeat_body =
    R"([{"id":"open-item","label":"Open item link","stepType":"open_page","config":{"url":"{{item.url}}"}},)"
    R"({"id":"read-item","label":"Read page heading","stepType":"extract_text","config":{"selector":"h1","maxItems":1}}])";

// The comparisons of a filter rule or condition, as stored and as read.
inline constexpr records::SettingOption k_filter_operators[] = {
    {"contains", "contains"},
    {"contains_phrase", "contains the word or phrase"},
    {"not_contains_phrase", "does not contain the word or phrase"},
    {"not_contains", "does not contain"},
    {"equals", "equals"},
    {"not_equals", "does not equal"},
    {"starts_with", "starts with"},
    {"ends_with", "ends with"},
    {"greater_than", "is greater than"},
    {"at_least", "is at least"},
    {"less_than", "is less than"},
    {"at_most", "is at most"},
    {"exists", "is present"},
    {"not_exists", "is missing"},
};
// The comparisons that need no value.
inline constexpr std::string_view k_valueless_operators[] = {"exists", "not_exists"};

// The setting has no default_value, although it is required. The first rule comes from
// k_filter_items_starting instead, which pairs this setting with k_title_exists_rule.
inline constexpr records::StepSetting filter_items_rules{
    .key = "rules",
    .label = "Items to keep",
    .kind = records::SettingKind::rules,
    .size_limit = 50,
    .required = true,
};
// In each pair the first string is the stored value and the second is what a person reads. The
// wording on the right can change freely, but renaming a value on the left leaves steps already
// stored with a value that matches no option, and the default below has to be renamed with it.
inline constexpr records::SettingOption k_filter_items_match_mode_options[] = {
    {"all", "All rules must match"},
    {"any", "Any rule may match"},
};
// default_value is JSON text, so a string keeps its own quotes inside the raw literal: R"("all")"
// is the five characters "all" with quotes, while the option it selects is the bare three
// characters all. Numbers and booleans elsewhere are written without inner quotes, as in "10" and
// "true".
inline constexpr records::StepSetting filter_items_match_mode{
    .key = "matchMode",
    .label = "When there is more than one rule",
    .kind = records::SettingKind::choice,
    .default_value = R"("all")",
    .options = k_filter_items_match_mode_options,
};
// The default is a JSON array of two names, title and content, well inside the limit of 10. A new
// scoring step takes it unchanged, because k_score_items_starting names this setting without a
// value of its own.
inline constexpr records::StepSetting score_items_fields{
    .key = "fields",
    .label = "Visible details to compare",
    .kind = records::SettingKind::list,
    .size_limit = 10,
    .default_value = R"(["title","content"])",
    .required = true,
};
// The importance of one scoring criterion, among the criterion's own details.
inline constexpr records::StepSetting criterion_weight{
    .key = "weight",
    .label = "Importance",
    .kind = records::SettingKind::number,
    .minimum = 1,
    .maximum = 100,
    .default_value = "1",
};
// The name of one scoring criterion and the words it looks for, among the criterion's own
// details: the pages hold what a person types for a criterion to these bounds.
inline constexpr records::StepSetting criterion_label{
    .key = "label",
    .label = "criterion name",
    .size_limit = 160,
    .required = true,
};
// Two bounds apply here: size_limit caps the number of terms at 25, and entry_size_limit caps the
// size of each term. The second comes from the shared records constant, so changing that constant
// also changes this setting and the match list of deduplicate_items.
inline constexpr records::StepSetting criterion_terms{
    .key = "terms",
    .label = "criterion term",
    .kind = records::SettingKind::list,
    .size_limit = 25,
    .entry_size_limit = records::k_list_entry_size_limit,
    .required = true,
};
// Criteria that come from the candidate profile say so here ("candidate_profile").
inline constexpr records::StepSetting score_items_criteria_source{.key = "criteriaSource"};
// This limits how many criteria a step holds. The bounds inside one criterion are kept apart in
// criterion_label, criterion_terms and criterion_weight, so a change to what a single criterion
// may contain belongs there and not here.
inline constexpr records::StepSetting score_items_criteria{
    .key = "criteria",
    .label = "Approved criteria",
    .kind = records::SettingKind::criteria,
    .size_limit = 50,
    .required = true,
};
inline constexpr records::SettingOption k_inspect_listing_details_kind_options[] = {
    {"marketplace", "Marketplace item"},
    {"job", "Job"},
};
// Three other settings of this form, budget, minimumPay and workMode, name this key in their
// display conditions. They read it through .key, so a renamed key follows along, but the values
// they wait for are separate strings that must be kept equal to the options above.
inline constexpr records::StepSetting inspect_listing_details_kind{
    .key = "kind",
    .label = "What kind of listing is this?",
    .kind = records::SettingKind::choice,
    .default_value = R"("marketplace")",
    .options = k_inspect_listing_details_kind_options,
};
// These are bare option values, not JSON: marketplace here is compared with a choice, whereas the
// default above wraps it in quotes. The array is a named constant because the condition below
// refers to it, and a constexpr object may refer only to storage that lasts for the whole program.
inline constexpr std::string_view k_inspect_listing_details_budget_shown_for[] = {"marketplace"};
// No kind is given, so the field takes the default kind that StepSetting declares. The price is
// therefore entered under a length bound of 300 and has no numeric minimum or maximum, unlike the
// number settings further down.
inline constexpr records::StepSetting inspect_listing_details_budget{
    .key = "budget",
    .label = "Maximum price",
    .size_limit = 300,
    .shown_when = records::SettingCondition{inspect_listing_details_kind.key,
                                            k_inspect_listing_details_budget_shown_for},
};
inline constexpr std::string_view k_inspect_listing_details_minimum_pay_shown_for[] = {"job"};
// The counterpart of budget: the two conditions test the same key for different values, so one
// choice of kind shows one of them and not the other. With kind at marketplace, budget is shown
// and minimumPay is hidden; with job it is the reverse.
inline constexpr records::StepSetting inspect_listing_details_minimum_pay{
    .key = "minimumPay",
    .label = "Minimum pay",
    .size_limit = 300,
    .shown_when = records::SettingCondition{inspect_listing_details_kind.key,
                                            k_inspect_listing_details_minimum_pay_shown_for},
};
// Without a shown_when condition this field applies to both kinds of listing, so switching between
// marketplace and job leaves it in place.
inline constexpr records::StepSetting inspect_listing_details_location{
    .key = "location",
    .label = "Location to look for",
    .size_limit = 300,
};
// Having no preference is a stored value of its own, any, rather than the absence of a value. Code
// that reads workMode has to treat it as a choice beside the three arrangements.
inline constexpr records::SettingOption k_inspect_listing_details_work_mode_options[] = {
    {"any", "Any"},
    {"remote", "Remote"},
    {"hybrid", "Hybrid"},
    {"onsite", "On-site"},
};
inline constexpr std::string_view k_inspect_listing_details_work_mode_shown_for[] = {"job"};
inline constexpr records::StepSetting inspect_listing_details_work_mode{
    .key = "workMode",
    .label = "Work arrangement",
    .kind = records::SettingKind::choice,
    .default_value = R"("any")",
    .options = k_inspect_listing_details_work_mode_options,
    .shown_when = records::SettingCondition{inspect_listing_details_kind.key,
                                            k_inspect_listing_details_work_mode_shown_for},
};
// What may be typed here is open, since items can carry details of differing names. The setting is
// required but has no default; k_sort_items_starting supplies title for a new step.
inline constexpr records::StepSetting sort_items_field{
    .key = "field",
    .label = "Which detail should I sort by?",
    .size_limit = 200,
    .required = true,
};
inline constexpr records::SettingOption k_sort_items_direction_options[] = {
    {"ascending", "Lowest or A–Z first"},
    {"descending", "Highest or Z–A first"},
};
inline constexpr records::StepSetting sort_items_direction{
    .key = "direction",
    .label = "Order",
    .kind = records::SettingKind::choice,
    .default_value = R"("ascending")",
    .options = k_sort_items_direction_options,
};
inline constexpr records::SettingOption k_sort_items_missing_values_options[] = {
    {"last", "Put them last"},
    {"first", "Put them first"},
};
// Where items without the detail go is chosen separately from the direction, so the two settings
// give four combinations. Reversing the order from ascending to descending does not by itself
// change last to first.
inline constexpr records::StepSetting sort_items_missing_values{
    .key = "missingValues",
    .label = "Items without this detail",
    .kind = records::SettingKind::choice,
    .default_value = R"("last")",
    .options = k_sort_items_missing_values_options,
};
// The default is an empty JSON array and the setting is not marked required, so a new step can
// exist before a person has entered any items.
inline constexpr records::StepSetting create_items_items{
    .key = "items",
    .label = "Provide items",
    .kind = records::SettingKind::items,
    .default_value = "[]",
};
// whole_number is stated apart from the range because a value such as 2.5 lies between 1 and 10000
// and would pass the range alone. The default of 10 is JSON number text, without inner quotes.
inline constexpr records::StepSetting limit_items_maximum{
    .key = "maximum",
    .label = "How many items should continue?",
    .kind = records::SettingKind::number,
    .minimum = 1,
    .maximum = 10000,
    .whole_number = true,
    .default_value = "10",
    .required = true,
};
// This is a list because one detail may not be enough to identify an item: up to 20 names can be
// given, and the default uses url by itself. The setting of the same key in compare_items holds a
// single choice instead, so the key alone does not tell how to read the value.
inline constexpr records::StepSetting deduplicate_items_match_by{
    .key = "matchBy",
    .label = "Details that identify the same item",
    .kind = records::SettingKind::list,
    .size_limit = 20,
    .entry_size_limit = records::k_list_entry_size_limit,
    .default_value = R"(["url"])",
    .required = true,
};
inline constexpr records::SettingOption k_deduplicate_items_keep_options[] = {
    {"first", "Keep the first one"},
    {"last", "Keep the last one"},
};
inline constexpr records::StepSetting deduplicate_items_keep{
    .key = "keep",
    .label = "When duplicates are found",
    .kind = records::SettingKind::choice,
    .default_value = R"("first")",
    .options = k_deduplicate_items_keep_options,
};
// The key fields is also used by score_items, where it holds a plain list of names. Here it holds
// mappings, objects with name, source and value, so code that reads it must know which step it
// belongs to.
inline constexpr records::StepSetting edit_fields_fields{
    .key = "fields",
    .label = "Details to organize",
    .kind = records::SettingKind::mappings,
    .size_limit = 50,
    .required = true,
};
// The default is the JSON boolean true without inner quotes; with quotes it would be a JSON string
// and no longer a boolean. Starting from true means that details left out of the mappings are kept
// unless a person turns this off.
inline constexpr records::StepSetting edit_fields_keep_other_fields{
    .key = "keepOtherFields",
    .label = "Keep details I have not listed",
    .kind = records::SettingKind::toggle,
    .default_value = "true",
};
inline constexpr records::SettingOption k_edit_fields_missing_fields_options[] = {
    {"leave_blank", "Leave it blank"},
    {"skip_item", "Skip that item"},
    {"stop", "Pause and tell me"},
};
inline constexpr records::StepSetting edit_fields_missing_fields{
    .key = "missingFields",
    .label = "If a detail is missing",
    .kind = records::SettingKind::choice,
    .default_value = R"("leave_blank")",
    .options = k_edit_fields_missing_fields_options,
};
// minimum and maximum are stored values of the calculation here. They have nothing to do with the
// .minimum and .maximum bounds of a number setting, nor with the key maximum of limit_items.
inline constexpr records::SettingOption k_aggregate_items_calculation_options[] = {
    {"count", "Number of items"}, {"sum", "Total"},       {"average", "Average"},
    {"minimum", "Minimum"},       {"maximum", "Maximum"},
};
inline constexpr records::StepSetting aggregate_items_calculation{
    .key = "calculation",
    .label = "What should I calculate?",
    .kind = records::SettingKind::choice,
    .default_value = R"("count")",
    .options = k_aggregate_items_calculation_options,
};
// Neither this nor groupBy is marked required, and neither has a display condition. That fits the
// default calculation, count, which needs no numeric detail; sum, average, minimum and maximum
// work on the one named here.
inline constexpr records::StepSetting aggregate_items_field{
    .key = "field",
    .label = "Which numeric detail?",
};
inline constexpr records::StepSetting aggregate_items_group_by{
    .key = "groupBy",
    .label = "Group the result by",
};
// The two sources have separate keys, so the order of the groups is part of the stored settings.
// It matters for the merge behaviors prefer_first and prefer_second, whose meaning swaps if the
// two values are swapped.
inline constexpr records::StepSetting merge_items_first_source_step_id{
    .key = "firstSourceStepId",
    .label = "First item group",
    .kind = records::SettingKind::step_source,
    .size_limit = 200,
    .required = true,
};
inline constexpr records::StepSetting merge_items_second_source_step_id{
    .key = "secondSourceStepId",
    .label = "Second item group",
    .kind = records::SettingKind::step_source,
    .size_limit = 200,
    .required = true,
};
inline constexpr records::StepSetting merge_items_match_by{
    .key = "matchBy",
    .label = "Details that identify a match",
    .kind = records::SettingKind::list,
    .size_limit = 20,
    .default_value = R"(["url"])",
    .required = true,
};
// keep_both is the one choice that leaves two items where the groups overlap. For example, if each
// group holds an item with the same url, combine, prefer_first and prefer_second are labelled as
// giving one result for that pair, and keep_both as keeping the two.
inline constexpr records::SettingOption k_merge_items_merge_behavior_options[] = {
    {"combine", "Combine its details"},
    {"prefer_first", "Keep the first group"},
    {"prefer_second", "Keep the second group"},
    {"keep_both", "Keep both"},
};
inline constexpr records::StepSetting merge_items_merge_behavior{
    .key = "mergeBehavior",
    .label = "When the same item appears in both groups",
    .kind = records::SettingKind::choice,
    .default_value = R"("combine")",
    .options = k_merge_items_merge_behavior_options,
};
inline constexpr records::SettingOption k_compare_items_match_by_options[] = {
    {"canonical_url", "Its stable link"},
    {"title", "Its title"},
    {"selected_fields", "Details I choose"},
};
// The default, canonical_url, identifies items without further input. The third option needs more:
// selected_fields is the value that brings matchFields into view, so the two have to be changed
// together.
inline constexpr records::StepSetting compare_items_match_by{
    .key = "matchBy",
    .label = "How should I recognize the same item?",
    .kind = records::SettingKind::choice,
    .default_value = R"("canonical_url")",
    .options = k_compare_items_match_by_options,
};
inline constexpr std::string_view k_compare_items_match_fields_shown_for[] = {"selected_fields"};
// The list has neither a default nor the required flag, since two of the three ways to recognize
// an item do not use it. The form gives it an empty array at the start, so its key can be present
// in a step while the field is hidden.
inline constexpr records::StepSetting compare_items_match_fields{
    .key = "matchFields",
    .label = "Details that identify the same item",
    .kind = records::SettingKind::list,
    .size_limit = 20,
    .shown_when =
        records::SettingCondition{compare_items_match_by.key, k_compare_items_match_fields_shown_for},
};
inline constexpr records::StepSetting compare_items_changed_fields{
    .key = "changedFields",
    .label = "Changes that matter",
    .kind = records::SettingKind::list,
    .size_limit = 50,
};
// Same key, kind and limit as the rules of filter_items, but a separate constant because the label
// differs. A change to the limit of 50 in one does not reach the other.
inline constexpr records::StepSetting condition_rules{
    .key = "rules",
    .label = "Continue when",
    .kind = records::SettingKind::rules,
    .size_limit = 50,
    .required = true,
};
inline constexpr records::SettingOption k_condition_match_mode_options[] = {
    {"all", "All conditions must match"},
    {"any", "Any condition may match"},
};
inline constexpr records::StepSetting condition_match_mode{
    .key = "matchMode",
    .label = "When there is more than one condition",
    .kind = records::SettingKind::choice,
    .default_value = R"("all")",
    .options = k_condition_match_mode_options,
};
inline constexpr records::SettingOption k_condition_item_scope_options[] = {
    {"any_item", "At least one item"},
    {"all_items", "Every item"},
};
// This is independent of matchMode: matchMode says how several rules combine, and itemScope says
// how many items must qualify. A new condition starts with all for the rules and any_item for the
// items.
inline constexpr records::StepSetting condition_item_scope{
    .key = "itemScope",
    .label = "Which items need to match?",
    .kind = records::SettingKind::choice,
    .default_value = R"("any_item")",
    .options = k_condition_item_scope_options,
};
inline constexpr records::SettingOption k_condition_when_no_match_options[] = {
    {"finish_workstream", "Finish this part of the task"},
    {"finish_task", "Finish the whole task"},
};
inline constexpr records::StepSetting condition_when_no_match{
    .key = "whenNoMatch",
    .label = "If nothing qualifies",
    .kind = records::SettingKind::choice,
    .default_value = R"("finish_workstream")",
    .options = k_condition_when_no_match_options,
};
// This bounds the items of one run, while bodySteps bounds the actions for one item. At the upper
// limits a single pass covers 100 x 20 = 2000 actions of the group; with the defaults it covers 25
// x 2 = 50.
inline constexpr records::StepSetting repeat_items_maximum_items{
    .key = "maximumItems",
    .label = "Most items to process in one run",
    .kind = records::SettingKind::number,
    .minimum = 1,
    .maximum = 100,
    .whole_number = true,
    .default_value = "25",
    .required = true,
};
inline constexpr records::SettingOption k_repeat_items_on_item_failure_options[] = {
    {"pause", "Pause and tell me"},
    {"skip", "Skip that item"},
    {"stop", "Stop this run"},
};
inline constexpr records::StepSetting repeat_items_on_item_failure{
    .key = "onItemFailure",
    .label = "If one item cannot finish",
    .kind = records::SettingKind::choice,
    .default_value = R"("pause")",
    .options = k_repeat_items_on_item_failure_options,
};
// The limit of 20 counts actions, not characters; the default body alone is far longer than 20
// characters. There is no label because the setting is not among k_repeat_items_fields and reaches
// a new step through the starting list.
inline constexpr records::StepSetting repeat_items_body_steps{
    .key = "bodySteps",
    .size_limit = 20,
    .default_value = k_repeat_body,
};
// The actions the group editor shows for a repeated group that holds none: open the item's
// page and read its heading there.
inline constexpr std::string_view k_repeat_editor_body =
    R"([{"id":"open-item","stepType":"open_page","label":"Open the item’s page","config":{"url":"{{item.url}}"},)"
    R"("incoming":[]},{"id":"read-item","stepType":"extract_text","label":"Read the page heading","config":)"
    R"({"selector":"h1","maxItems":1,"expectedPageUrl":"{{item.url}}","matchSourceFragment":true},"incoming":[]}])";
// The value names an action of the group by its id. Both k_repeat_body and k_repeat_editor_body
// contain an action with the id read-item, so renaming it in either of them requires changing this
// default and the other body as well, or the output would point to an action the group does not
// hold.
inline constexpr records::StepSetting repeat_items_output_from_step_id{
    .key = "outputFromStepId",
    .default_value = R"("read-item")",
};
inline constexpr records::SettingOption k_wait_until_wait_mode_options[] = {
    {"duration", "Wait for a duration"},
    {"date_time", "Wait until a date and time"},
};
inline constexpr records::StepSetting wait_until_wait_mode{
    .key = "waitMode",
    .label = "How should the wait work?",
    .kind = records::SettingKind::choice,
    .default_value = R"("duration")",
    .options = k_wait_until_wait_mode_options,
};
// The time zone of a local date and time (checked only; the program's own when absent).
inline constexpr records::StepSetting wait_until_time_zone{
    .key = "timezone",
};
inline constexpr std::string_view k_wait_until_duration_minutes_shown_for[] = {"duration"};
// The upper bound equals 365 days, since 365 x 24 x 60 = 525600, and the default of 60 is one
// hour. whole_number is not set here, unlike in the item limits above.
inline constexpr records::StepSetting wait_until_duration_minutes{
    .key = "durationMinutes",
    .label = "Minutes to wait",
    .kind = records::SettingKind::number,
    .minimum = 1,
    .maximum = 525600,
    .default_value = "60",
    .shown_when =
        records::SettingCondition{wait_until_wait_mode.key, k_wait_until_duration_minutes_shown_for},
};
inline constexpr std::string_view k_wait_until_date_time_shown_for[] = {"date_time"};
// No default is given, because no fixed moment would suit a new step. The field is tied to the
// date_time mode and a new step starts in duration mode, so it is hidden at first.
inline constexpr records::StepSetting wait_until_date_time{
    .key = "dateTime",
    .label = "Date and time",
    .kind = records::SettingKind::date_time,
    .size_limit = 80,
    .required = true,
    .shown_when = records::SettingCondition{wait_until_wait_mode.key, k_wait_until_date_time_shown_for},
};

// Each row holds a kind, the entry shown while a field of that kind has none, and the entry it
// adds. An empty rules field thus shows the rule that the title exists, and adding to it gives a
// title contains rule whose value is still to be typed.
inline constexpr SettingRows k_setting_rows[] = {
    {records::SettingKind::rules, k_title_exists_rule_without_value, k_title_contains_rule},
    {records::SettingKind::mappings, k_title_mapping, k_blank_mapping},
    {records::SettingKind::criteria, k_example_criterion, k_blank_criterion},
};

}  // namespace settings

namespace forms {

// The array holds copies of the settings, so an element has a different address from the constant
// it was made from. The starting list below points to the constants themselves; to match the two,
// compare keys and not pointers.
inline constexpr records::StepSetting k_filter_items_fields[] = {settings::filter_items_rules,
                                                                 settings::filter_items_match_mode};
// An entry with one member gives no value of its own, and the setting it points to declares a
// default_value. An entry with two gives the value here, as rules must, since filter_items_rules
// has no default. The same pattern holds for the starting lists below whose settings are declared
// above.
inline constexpr StartingValue k_filter_items_starting[] = {
    {&settings::filter_items_match_mode}, {&settings::filter_items_rules, settings::k_title_exists_rule}};
inline constexpr StepForm filter_items{
    .intro = "Keep only items that match exact, readable rules. Tovik never interprets these as code.",
    .fields = k_filter_items_fields,
    .starting = k_filter_items_starting,
};

inline constexpr records::StepSetting k_score_items_fields[] = {settings::score_items_fields,
                                                                settings::score_items_criteria};
// The criteria need an explicit value because their setting has no default. The example criterion
// fills the required label and terms, so the step begins with one complete criterion for a person
// to replace.
inline constexpr StartingValue k_score_items_starting[] = {
    {&settings::score_items_criteria, settings::k_example_criterion}, {&settings::score_items_fields}};
inline constexpr StepForm score_items{
    .intro =
        "Compare collected items with exact details you approved. This is local matching, not an AI "
        "judgment.",
    .fields = k_score_items_fields,
    .starting = k_score_items_starting,
};

inline constexpr records::StepSetting k_inspect_listing_details_fields[] = {
    settings::inspect_listing_details_kind, settings::inspect_listing_details_budget,
    settings::inspect_listing_details_minimum_pay, settings::inspect_listing_details_location,
    settings::inspect_listing_details_work_mode};
// A new step carries kind alone, with the value marketplace. The workMode default is not written
// into it, so code that reads a new step has to expect that key to be absent.
inline constexpr StartingValue k_inspect_listing_details_starting[] = {
    {&settings::inspect_listing_details_kind}};
inline constexpr StepForm inspect_listing_details{
    .intro =
        "Check only details that are explicitly visible in each listing summary. Tovik leaves ambiguous or "
        "hidden information unverified.",
    .fields = k_inspect_listing_details_fields,
    .starting = k_inspect_listing_details_starting,
};

inline constexpr records::StepSetting k_sort_items_fields[] = {
    settings::sort_items_field, settings::sort_items_direction, settings::sort_items_missing_values};
inline constexpr StartingValue k_sort_items_starting[] = {{&settings::sort_items_field, R"("title")"},
                                                          {&settings::sort_items_direction},
                                                          {&settings::sort_items_missing_values}};
inline constexpr StepForm sort_items{
    .intro = "Put the collected items into a predictable order.",
    .fields = k_sort_items_fields,
    .starting = k_sort_items_starting,
};

inline constexpr records::StepSetting k_create_items_fields[] = {settings::create_items_items};
inline constexpr StartingValue k_create_items_starting[] = {{&settings::create_items_items}};
inline constexpr StepForm create_items{
    .intro = "Start with your own data. No website or AI provider is required.",
    .fields = k_create_items_fields,
    .starting = k_create_items_starting,
};

inline constexpr records::StepSetting k_limit_items_fields[] = {settings::limit_items_maximum};
inline constexpr StartingValue k_limit_items_starting[] = {{&settings::limit_items_maximum}};
inline constexpr StepForm limit_items{
    .intro = "Keep a manageable number of items for the steps that follow.",
    .fields = k_limit_items_fields,
    .starting = k_limit_items_starting,
};

inline constexpr records::StepSetting k_deduplicate_items_fields[] = {settings::deduplicate_items_match_by,
                                                                      settings::deduplicate_items_keep};
inline constexpr StartingValue k_deduplicate_items_starting[] = {{&settings::deduplicate_items_match_by},
                                                                 {&settings::deduplicate_items_keep}};
inline constexpr StepForm deduplicate_items{
    .intro = "Remove repeated items using stable details you choose.",
    .fields = k_deduplicate_items_fields,
    .starting = k_deduplicate_items_starting,
};

inline constexpr records::StepSetting k_edit_fields_fields[] = {settings::edit_fields_fields,
                                                                settings::edit_fields_keep_other_fields,
                                                                settings::edit_fields_missing_fields};
// The value is spelled out because the setting has no default. It maps title to itself, and with
// keepOtherFields starting as true a new step therefore names one detail without dropping the
// rest.
inline constexpr StartingValue k_edit_fields_starting[] = {
    {&settings::edit_fields_fields, R"([{"name":"title","source":"title","value":""}])"},
    {&settings::edit_fields_keep_other_fields},
    {&settings::edit_fields_missing_fields}};
inline constexpr StepForm edit_fields{
    .intro =
        "Choose which details continue, give them clearer names, or add a fixed detail. No expressions or "
        "code.",
    .fields = k_edit_fields_fields,
    .starting = k_edit_fields_starting,
};

inline constexpr records::StepSetting k_aggregate_items_fields[] = {settings::aggregate_items_calculation,
                                                                    settings::aggregate_items_field,
                                                                    settings::aggregate_items_group_by};
inline constexpr StartingValue k_aggregate_items_starting[] = {{&settings::aggregate_items_calculation}};
inline constexpr StepForm aggregate_items{
    .intro = "Calculate a useful summary without formulas or code.",
    .fields = k_aggregate_items_fields,
    .starting = k_aggregate_items_starting,
};

inline constexpr records::StepSetting k_merge_items_fields[] = {
    settings::merge_items_first_source_step_id, settings::merge_items_second_source_step_id,
    settings::merge_items_match_by, settings::merge_items_merge_behavior};
// Both sources get a value here because their settings have no default, and none could be given:
// the id depends on the steps of the task. A person picks the two groups in the form.
inline constexpr StartingValue k_merge_items_starting[] = {
    {&settings::merge_items_first_source_step_id, R"("")"},
    {&settings::merge_items_second_source_step_id, R"("")"},
    {&settings::merge_items_match_by},
    {&settings::merge_items_merge_behavior}};
inline constexpr StepForm merge_items{
    .intro = "Combine two item groups using an explicit shared identity.",
    .fields = k_merge_items_fields,
    .starting = k_merge_items_starting,
};

inline constexpr records::StepSetting k_compare_items_fields[] = {settings::compare_items_match_by,
                                                                  settings::compare_items_match_fields,
                                                                  settings::compare_items_changed_fields};
inline constexpr StartingValue k_compare_items_starting[] = {{&settings::compare_items_match_by},
                                                             {&settings::compare_items_match_fields, "[]"},
                                                             {&settings::compare_items_changed_fields, "[]"}};
inline constexpr StepForm compare_items{
    .intro = "Choose how Tovik should recognize the same item across runs.",
    .fields = k_compare_items_fields,
    .starting = k_compare_items_starting,
};

inline constexpr records::StepSetting k_condition_fields[] = {
    settings::condition_rules, settings::condition_match_mode, settings::condition_item_scope,
    settings::condition_when_no_match};
inline constexpr StartingValue k_condition_starting[] = {
    {&settings::condition_rules, settings::k_title_exists_rule},
    {&settings::condition_match_mode},
    {&settings::condition_item_scope},
    {&settings::condition_when_no_match}};
inline constexpr StepForm condition{
    .intro = "Continue only when the collected items meet exact, readable conditions.",
    .fields = k_condition_fields,
    .starting = k_condition_starting,
};

inline constexpr records::StepSetting k_repeat_items_fields[] = {settings::repeat_items_maximum_items,
                                                                 settings::repeat_items_on_item_failure};
// Four values start the step but two of them are not in the field list above: bodySteps and
// outputFromStepId. They belong together, since the second names an action in the first, so
// neither entry should be removed alone.
inline constexpr StartingValue k_repeat_items_starting[] = {{&settings::repeat_items_body_steps},
                                                            {&settings::repeat_items_maximum_items},
                                                            {&settings::repeat_items_on_item_failure},
                                                            {&settings::repeat_items_output_from_step_id}};
inline constexpr StepForm repeat_items{
    .intro =
        "Run these actions in order for each incoming item. Website actions use this task’s browser; "
        "data-only groups run locally. Earlier completed actions are not repeated when you retry.",
    .fields = k_repeat_items_fields,
    .starting = k_repeat_items_starting,
};

// The mode comes first, and the other two fields depend on it with opposite conditions, so one of
// them is shown at a time. The time zone setting is not part of this list.
inline constexpr records::StepSetting k_wait_until_fields[] = {
    settings::wait_until_wait_mode, settings::wait_until_duration_minutes, settings::wait_until_date_time};
// dateTime is left out, in keeping with its lack of a default. After a switch to date_time the
// field therefore has no value until a person enters one.
inline constexpr StartingValue k_wait_until_starting[] = {{&settings::wait_until_wait_mode},
                                                          {&settings::wait_until_duration_minutes}};
inline constexpr StepForm wait_until{
    .intro = "Pause this run without changing the task’s main schedule.",
    .fields = k_wait_until_fields,
    .starting = k_wait_until_starting,
};

inline constexpr records::StepSetting k_ask_question_fields[] = {
    questions::question_text, questions::answer_type, questions::answer_choices};
// The question is a JSON string, so the inner quotes are part of the value. answer_choices has no
// starting entry although the form lists it as a field.
inline constexpr StartingValue k_ask_question_starting[] = {
    {&questions::question_text, R"("What should this task record?")"}, {&questions::answer_type}};
inline constexpr StepForm ask_question{
    .intro =
        "The run waits for an answer. You can answer in Tovik or connect your agent when the question "
        "appears. Later steps receive one item with the question as its title and the response in its answer "
        "and text fields.",
    .fields = k_ask_question_fields,
    .starting = k_ask_question_starting,
};

}  // namespace forms

}  // namespace tovik::steps
