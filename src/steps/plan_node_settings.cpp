/*
 * Decides whether the settings saved on a plan node are acceptable and answers with the first
 * refusal, worded for the user. validate_plan_node_settings is the entry: call-task nodes go to a
 * check of their own, other nodes pass the shared checks and then the node check in their type's
 * table row, a function of the shape that node_checks holds. Those checks read `configuration`
 * through small helpers driven by setting definitions, which supply key, options, bounds and size
 * limit. TRY returns at the first failure, so the order of the checks is the order in which
 * refusals surface.
 */
#include "steps/plan_node_settings.h"

#include <algorithm>
#include <cmath>
#include <set>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "browser/websites/browser_target.h"
#include "items/operations/item_values.h"
#include "items/operations/user_items_input.h"
#include "questions/question_step_settings.h"
#include "records/workers/step_setting.h"
#include "records/workers/step_type.h"
#include "steps/forms/account_step_forms.h"
#include "steps/forms/ai_step_forms.h"
#include "steps/callable_configuration.h"
#include "steps/candidate_profile_criteria.h"
#include "steps/forms/item_step_forms.h"
#include "steps/forms/marketing_step_forms.h"
#include "steps/forms/page_step_forms.h"
#include "steps/forms/recovery_settings.h"
#include "steps/repeat_group_settings.h"
#include "steps/step_type_table.h"
#include "items/operations/setting_readers.h"
#include "items/operations/setting_values.h"
#include "steps/wait_config.h"
#include "store/text_checks/secret_scans.h"
#include "support/text.h"
#include "support/time_zones.h"
#include "support/url.h"

namespace tovik::steps {

namespace {

namespace step_types = records::step_types;

// Both limits are compared with std::string::size, so they count bytes. The first applies to a
// filter rule written as plain text, the second to the names of details in filter rules and item
// details.
constexpr size_t k_longest_text_rule = 500;
constexpr size_t k_longest_rule_field = 200;

// Only whether the check passed.
template <class T>
Result<> verdict(const Result<T>& result) {
    // The checked value is dropped, which lets validators with different result types be returned
    // from checks that yield no value.
    if (!result)
        return fail(result.error());
    return {};
}

// The checks of one setting by its definition: its key, its bounds and its options.
Result<> choice(const nlohmann::json& settings, const records::StepSetting& setting, std::string_view label) {
    // The allowed values are views into the setting's own options, so a new option in the
    // definition is accepted here without a change.
    std::vector<std::string_view> allowed;
    for (const records::SettingOption& option : setting.options)
        allowed.push_back(option.value);
    return items::read_choice_setting(settings, setting.key, allowed, label);
}

// A count (a setting marked whole-number) given with a fraction is refused too: a limit of
// 2.5 items would be read as no limit at all when the step runs.
Result<> number_in_range(const nlohmann::json& settings, const records::StepSetting& setting,
                         std::string_view label) {
    // Both bounds are dereferenced, so only a setting defined with a minimum and a maximum may be
    // passed in.
    TRY(items::check_number_setting_in_range(settings, setting.key, *setting.minimum, *setting.maximum, label));
    const nlohmann::json* value = items::setting_value(settings, setting.key);
    // Only a value stored as a floating-point number can have a fraction. A stored 3.0 goes on and
    // passes because its floor equals itself, while 2.5 has floor 2 and is refused.
    if (!setting.whole_number || !value || !value->is_number_float())
        return {};
    double number = value->get<double>();
    if (std::floor(number) == number)
        return {};
    return fail("Choose a whole-number " + std::string(label) + " between " + items::format_bound(*setting.minimum) +
                " and " + items::format_bound(*setting.maximum) + ".");
}

// Requires: the setting defines a size limit, since it is dereferenced. The same holds for the two
// text list helpers below and for bounded_list.
Result<> required_text(const nlohmann::json& settings, const records::StepSetting& setting,
                       std::string_view label) {
    return items::require_text_setting(settings, setting.key, *setting.size_limit, label);
}

Result<> text_list(const nlohmann::json& settings, const records::StepSetting& setting,
                   std::string_view label) {
    return check_text_list_setting(settings, setting.key, *setting.size_limit, label);
}

Result<> required_text_list(const nlohmann::json& settings, const records::StepSetting& setting,
                            std::string_view label) {
    return require_text_list_setting(settings, setting.key, *setting.size_limit, label);
}

// An absent operator or one that is not text is unsupported. Callers rely on this to rule out null
// before they dereference the operator.
bool is_supported_operator(const nlohmann::json* value) {
    return value && value->is_string() &&
           std::ranges::find(settings::k_filter_operators, value->get_ref<const std::string&>(),
                             &records::SettingOption::value) != std::end(settings::k_filter_operators);
}

// Answers true for anything outside the valueless list, so an operator newly added to the
// supported ones demands a value until it is listed there too.
bool operator_needs_value(const nlohmann::json& op) {
    if (!op.is_string())
        return true;
    return std::ranges::find(settings::k_valueless_operators, op.get_ref<const std::string&>()) ==
           std::end(settings::k_valueless_operators);
}

// An absent value counts as blank.
bool blank_member(const nlohmann::json& object, std::string_view key) {
    const nlohmann::json* value = items::setting_value(object, key);
    return !value || is_blank_setting_value(*value);
}

// A missing text and one made only of white space both come back empty, so callers need a single
// test for "not filled in".
std::string trimmed_member(const nlohmann::json& object, std::string_view key) {
    const std::string* text = items::text_setting(object, key);
    return text ? std::string(support::trim_white_space(*text)) : std::string();
}

// The list of `setting`: absent or not an array gives `missing`; a length outside 1 to the
// setting's size limit gives `count`.
Result<const nlohmann::json*> bounded_list(const nlohmann::json& settings,
                                           const records::StepSetting& setting, const char* missing,
                                           const char* count) {
    // The returned pointer leads into `settings` and is good only while that JSON lives unchanged.
    // An empty array gets `count`, not `missing`: the list is there, but its length is outside the
    // range. The bounds inside `count` are plain text and must be kept in step with the setting's
    // size limit.
    const nlohmann::json* list = items::setting_value(settings, setting.key);
    if (!list || !list->is_array())
        return fail(missing);
    if (list->empty() || list->size() > *setting.size_limit)
        return fail(count);
    return list;
}

Result<> check_conditions(const nlohmann::json& settings) {
    // The parameter `settings` and the namespace `settings` share a name. Before `::` the language
    // looks only for namespaces and types, so `settings::condition_rules` still finds the
    // definition.
    const nlohmann::json* rules =
        TRY(bounded_list(settings, settings::condition_rules, "Add at least one condition",
                         "Choose between 1 and 50 conditions"));
    for (const nlohmann::json& rule : *rules) {
        if (!rule.is_object())
            return fail("Each condition needs structured settings");
        const nlohmann::json* op = items::setting_value(rule, "operator");
        // The operator is proved to be a supported text here, so the next test can dereference it.
        if (trimmed_member(rule, "field").empty() || !is_supported_operator(op))
            return fail("Complete each condition using a named detail and comparison");
        // Valueless operators skip this test, and a value left beside one of them is not looked
        // at.
        if (operator_needs_value(*op) && blank_member(rule, "value"))
            return fail("Each condition needs a value");
    }
    return {};
}

Result<> check_filter_rules(const nlohmann::json& settings) {
    const nlohmann::json* rules =
        TRY(bounded_list(settings, settings::filter_items_rules, "Add at least one filter rule",
                         "Choose between 1 and 50 filter rules"));
    for (const nlohmann::json& rule : *rules) {
        // A filter rule comes in two forms: a plain text, checked here in full, or an object with
        // field, operator and value, checked below. One list may mix them.
        if (rule.is_string()) {
            const std::string& text = rule.get_ref<const std::string&>();
            // The length is measured before trimming: 499 letters and two spaces make 501 bytes
            // and are refused. The field name further down is measured after trimming, so 200
            // letters with spaces around them pass.
            if (text.size() > k_longest_text_rule || support::trim_white_space(text).empty())
                return fail("Each filter rule needs a readable value");
            continue;
        }
        if (!rule.is_object())
            return fail("Each filter rule needs structured settings");
        std::string field = trimmed_member(rule, "field");
        if (field.empty() || field.size() > k_longest_rule_field)
            return fail("Each filter rule needs a named detail");
        const nlohmann::json* op = items::setting_value(rule, "operator");
        // Must come before the value test, which dereferences `op`.
        if (!is_supported_operator(op))
            return fail("Choose a supported filter comparison");
        if (operator_needs_value(*op) && blank_member(rule, "value"))
            return fail("Each filter comparison needs a value");
    }
    return {};
}

Result<> check_criteria(const nlohmann::json& settings) {
    const nlohmann::json* criteria =
        TRY(bounded_list(settings, settings::score_items_criteria, "Add at least one scoring criterion",
                         "Choose between 1 and 50 scoring criteria"));
    // Criteria taken from the candidate profile are the profile's roles, skills and
    // certifications as plain texts: each names itself and is its own term.
    const bool from_profile = takes_profile_criteria(settings);
    for (const nlohmann::json& criterion : *criteria) {
        if (from_profile && criterion.is_string()) {
            // Wraps the plain text in a one-key object under the label's key, so it meets the same
            // presence and length rules as the label of a full criterion. Terms and weight are
            // skipped because this form has none.
            TRY(required_text(nlohmann::json{{std::string(settings::criterion_label.key), criterion}}, settings::criterion_label,
                              settings::criterion_label.label));
            continue;
        }
        // A full criterion needs all its parts in order: a label, at least one term, and a weight
        // that passes its range check. A plain text in a list that does not come from the profile
        // is also sent this way.
        TRY(required_text(criterion, settings::criterion_label, settings::criterion_label.label));
        TRY(required_text_list(criterion, settings::criterion_terms, settings::criterion_terms.label));
        TRY(number_in_range(criterion, settings::criterion_weight, "criterion weight"));
    }
    return {};
}

Result<> check_item_details(const nlohmann::json& settings) {
    const nlohmann::json* fields =
        TRY(bounded_list(settings, settings::edit_fields_fields, "Add at least one item detail",
                         "Choose between 1 and 50 item details"));
    // Holds trimmed names and compares them exactly: "Price" and " Price " collide, while "Price"
    // and "price" are two details.
    std::set<std::string> seen;
    for (const nlohmann::json& detail : *fields) {
        if (!detail.is_object())
            return fail("Each item detail needs structured settings");
        std::string name = trimmed_member(detail, "name");
        if (name.empty() || name.size() > k_longest_rule_field)
            return fail("Give every item detail a clear name");
        std::string source = trimmed_member(detail, "source");
        // One origin is enough, either a source or a fixed value; both may be given, and the value
        // is then not examined.
        if (source.empty() && blank_member(detail, "value"))
            return fail("Choose where " + support::curly_quoted(name) + " comes from or add a fixed value");
        if (source.size() > k_longest_rule_field)
            return fail("Item detail names must be 200 characters or fewer");
        // insert reports false when the name was already in the set, so it tests and records in
        // one step. The second use of a name is the one refused.
        if (!seen.insert(name).second)
            return fail("Use " + support::curly_quoted(name) + " only once");
    }
    return {};
}

// Only "automatic" and "approved_rules" act without asking each time, so only they need a
// non-empty rules object; `{}` is refused like an absent one. Any other policy text passes,
// including an unknown one, so callers run the choice check on the same key first.
Result<> check_automatic_policy(const nlohmann::json& settings, std::string_view policy_key,
                                std::string_view rules_key, std::string refusal) {
    const std::string* policy = items::text_setting(settings, policy_key);
    if (!policy || (*policy != "automatic" && *policy != "approved_rules"))
        return {};
    const nlohmann::json* rules = items::setting_value(settings, rules_key);
    if (rules && rules->is_object() && !rules->empty())
        return {};
    return fail(std::move(refusal));
}

// Maps an absent or non-numeric limit to 0, the value that the comparisons treat as "no limit".
double limit_or_zero(const nlohmann::json& settings, std::string_view key) {
    const nlohmann::json* value = items::setting_value(settings, key);
    return value && value->is_number() ? value->get<double>() : 0;
}

Result<> check_spending_limits(const nlohmann::json& settings) {
    // Images and videos keep their per-request limit under the same key.
    TRY(number_in_range(settings, settings::image_generation_max_request_cost_usd,
                        "per-request spending limit"));
    // Each limit is checked against its own range before the limits are compared with one another.
    TRY(number_in_range(settings, settings::max_daily_cost_usd, "24-hour spending limit"));
    TRY(number_in_range(settings, settings::max_7_day_cost_usd, "7-day spending limit"));
    TRY(number_in_range(settings, settings::max_30_day_cost_usd, "30-day spending limit"));
    // With 20 a day, 50 a week and 40 a month, the first comparison passes (20 is not above 50)
    // and the second refuses (50 is above 40). Equal limits pass.
    double day = limit_or_zero(settings, settings::max_daily_cost_usd.key);
    double week = limit_or_zero(settings, settings::max_7_day_cost_usd.key);
    double month = limit_or_zero(settings, settings::max_30_day_cost_usd.key);
    // A zero limit means no limit and takes no part in the comparison.
    if (week > 0 && day > 0 && day > week)
        return fail("The 24-hour spending limit cannot exceed the 7-day limit.");
    if (week > 0 && month > 0 && week > month)
        return fail("The 7-day spending limit cannot exceed the 30-day limit.");
    return {};
}

Result<> check_wait(const nlohmann::json& settings) {
    // Settings without a mode are treated as a duration, so the duration is then the part that
    // gets checked. Only the chosen mode's own setting is examined; a leftover value of the other
    // mode does not matter.
    const std::string* mode = items::text_setting(settings, settings::wait_until_wait_mode.key);
    if (!mode || *mode == "duration")
        TRY(number_in_range(settings, settings::wait_until_duration_minutes, "wait duration"));
    else if (*mode == "date_time")
        TRY(required_text(settings, settings::wait_until_date_time, "date and time"));
    else
        return fail("Choose whether to wait for a duration or until a date and time");
    // Checked in both modes, but only when a zone is given; a node without one passes.
    if (const std::string* zone = items::text_setting(settings, settings::wait_until_time_zone.key))
        if (!support::find_time_zone(*zone))
            return fail(steps::unrecognized_time_zone_message());
    return {};
}

Result<> check_source_address(const nlohmann::json& settings) {
    // The address is optional: a node without one passes, and only a given text is parsed.
    const std::string* address = items::text_setting(settings, settings::search_collect_source_url.key);
    if (!address)
        return {};
    auto url = support::Url::parse(*address);
    if (!url)
        return fail("Enter a complete website address beginning with http:// or https://");
    // A text can parse as a full address and still have another scheme, such as ftp, so the scheme
    // needs a test and a message of its own.
    if (url->scheme() != "http" && url->scheme() != "https")
        return fail("Only http and https websites are supported");
    return {};
}

// The three details are optional, and only a text above its own definition's size limit is
// refused. They share one message that names 300, so it must change together with those limits.
Result<> check_listing_details(const nlohmann::json& settings) {
    for (const records::StepSetting* detail :
         {&settings::inspect_listing_details_budget, &settings::inspect_listing_details_minimum_pay,
          &settings::inspect_listing_details_location})
        if (const std::string* text = items::text_setting(settings, detail->key);
            text && text->size() > *detail->size_limit)
            return fail("Listing details must be 300 characters or fewer");
    return {};
}

}  // namespace

namespace node_checks {

using Node = records::ResponsibilityPlanStep;

// Like the checks after it, takes the whole node but reads mainly its `configuration`; the title
// and type are used only where the wording or the rules depend on them.
Result<> collection(const Node& node) {
    const nlohmann::json& s = node.configuration;
    TRY(items::read_page_read_settings(s));
    TRY(number_in_range(s, settings::extract_max_items, "item limit"));
    return choice(s, settings::extract_duplicates, "duplicate policy");
}

// The rules come first, so a node with no conditions is told to add one before it hears about
// matching modes.
Result<> condition(const Node& node) {
    const nlohmann::json& s = node.configuration;
    TRY(check_conditions(s));
    TRY(choice(s, settings::condition_match_mode, "condition matching"));
    TRY(choice(s, settings::condition_item_scope, "item matching"));
    return choice(s, settings::condition_when_no_match, "no-match behavior");
}

Result<> sort(const Node& node) {
    const nlohmann::json& s = node.configuration;
    TRY(required_text(s, settings::sort_items_field, "sorting detail"));
    TRY(choice(s, settings::sort_items_direction, "sorting direction"));
    return choice(s, settings::sort_items_missing_values, "missing-value order");
}

Result<> timed_wait(const Node& node) {
    return check_wait(node.configuration);
}

Result<> message_delivery(const Node& node) {
    const nlohmann::json& s = node.configuration;
    // Both message types offer the same delivery policies.
    TRY(choice(s, settings::delivery_policy, "delivery policy"));
    // The policy is already known to be one of the offered choices at this point. The refusal text
    // is built on each call, even when it is not needed, because it carries the node's title.
    TRY(check_automatic_policy(s, settings::delivery_policy.key, settings::automatic_delivery_rules.key,
                               support::curly_quoted(node.title) +
                                   " needs explicit rules for its account, recipients, and permitted content "
                                   "before automatic delivery can be enabled."));
    // The two message types differ in shape: a message has one recipient text, an email has a
    // recipient list and a subject. Every type other than send_message is checked as an email
    // here.
    if (node.display_type == step_types::send_message) {
        TRY(required_text(s, settings::send_message_account, "connected account"));
        return required_text(s, settings::send_message_recipient, "recipient");
    }
    TRY(required_text(s, settings::send_email_account, "connected account"));
    TRY(required_text_list(s, settings::send_email_recipients, "recipient"));
    return required_text(s, settings::send_email_subject, "subject");
}

// Scoring needs both sides: criteria to score by and at least one item detail to compare them
// with.
Result<> score(const Node& node) {
    const nlohmann::json& s = node.configuration;
    TRY(check_criteria(s));
    return required_text_list(s, settings::score_items_fields, "detail to compare");
}

Result<> limit(const Node& node) {
    return number_in_range(node.configuration, settings::limit_items_maximum, "item limit");
}

Result<> edit_fields(const Node& node) {
    const nlohmann::json& s = node.configuration;
    TRY(check_item_details(s));
    return choice(s, settings::edit_fields_missing_fields, "missing-detail behavior");
}

Result<> merge(const Node& node) {
    const nlohmann::json& s = node.configuration;
    const records::StepSetting& first = settings::merge_items_first_source_step_id;
    const records::StepSetting& second = settings::merge_items_second_source_step_id;
    TRY(required_text(s, first, "first item group"));
    TRY(required_text(s, second, "second item group"));
    // Dereferences both texts without a test, so the two required checks above must stay before
    // it. The ids are compared exactly as stored.
    if (*items::text_setting(s, first.key) == *items::text_setting(s, second.key))
        return fail("Choose two different item groups to combine");
    TRY(required_text_list(s, settings::merge_items_match_by, "matching detail"));
    return choice(s, settings::merge_items_merge_behavior, "merge behavior");
}

Result<> filter(const Node& node) {
    const nlohmann::json& s = node.configuration;
    TRY(check_filter_rules(s));
    return choice(s, settings::filter_items_match_mode, "filter matching");
}

// The validator returns a result with a value of its own; only its error matters here, so verdict
// strips the rest. provided_items does the same.
Result<> question(const Node& node) {
    return verdict(questions::validate_question_step_settings(node.configuration));
}

Result<> provided_items(const Node& node) {
    return verdict(items::validate_user_items_input(node.configuration));
}

Result<> repeated_group(const Node& node) {
    return steps::validate_repeat_group_settings(node.configuration);
}

Result<> calculation(const Node& node) {
    return items::read_calculation_settings(node.configuration);
}

// Themes may be left out, but a given list must have valid entries.
Result<> content_plan(const Node& node) {
    const nlohmann::json& s = node.configuration;
    TRY(number_in_range(s, settings::content_plan_ideas_per_run, "idea count"));
    return text_list(s, settings::content_plan_themes, "themes");
}

Result<> comparison(const Node& node) {
    const nlohmann::json& s = node.configuration;
    TRY(choice(s, settings::compare_items_match_by, "matching method"));
    // The match fields are first checked as an optional list, so a malformed list is refused
    // whichever matching method is chosen.
    TRY(text_list(s, settings::compare_items_match_fields, "matching details"));
    TRY(text_list(s, settings::compare_items_changed_fields, "changes to watch"));
    const std::string* match_by = items::text_setting(s, settings::compare_items_match_by.key);
    // Only "selected_fields" makes the list mandatory. With that method an empty list passes the
    // optional check above and is refused here; with any other method, or none, it is accepted.
    if (match_by && *match_by == "selected_fields")
        return required_text_list(s, settings::compare_items_match_fields, "matching detail");
    return {};
}

// Every part is optional: a node with no address and no terms passes.
Result<> source(const Node& node) {
    const nlohmann::json& s = node.configuration;
    TRY(check_source_address(s));
    TRY(text_list(s, settings::search_collect_include_terms, "included terms"));
    return text_list(s, settings::search_collect_exclude_terms, "excluded terms");
}

Result<> media_budget(const Node& node) {
    return check_spending_limits(node.configuration);
}

Result<> classification(const Node& node) {
    return text_list(node.configuration, settings::classify_items_categories, "categories");
}

// Accounts are required under every publication policy; the rules object is demanded only once the
// policy lets posts go out without asking each time.
Result<> social_publication(const Node& node) {
    const nlohmann::json& s = node.configuration;
    TRY(required_text_list(s, settings::publish_social_accounts, "social account"));
    TRY(choice(s, settings::publish_social_publication_policy, "publication policy"));
    return check_automatic_policy(s, settings::publish_social_publication_policy.key, settings::publication_rules.key,
                                  "Automatic publishing needs explicit accounts, approved content versions, and "
                                  "campaign rules.");
}

Result<> message_preparation(const Node& node) {
    const nlohmann::json& s = node.configuration;
    TRY(choice(s, settings::prepare_message_tone, "message tone"));
    TRY(number_in_range(s, settings::prepare_message_max_drafts_per_run, "message limit"));
    return text_list(s, settings::prepare_message_allowed_topics, "message topics");
}

Result<> marketing_drafts(const Node& node) {
    return number_in_range(node.configuration, settings::marketing_drafts_variants, "version count");
}

// At least one matching detail is needed, since without one there would be nothing to tell
// duplicates by.
Result<> deduplication(const Node& node) {
    const nlohmann::json& s = node.configuration;
    TRY(required_text_list(s, settings::deduplicate_items_match_by, "matching detail"));
    return choice(s, settings::deduplicate_items_keep, "duplicate policy");
}

Result<> structured_extraction(const Node& node) {
    return text_list(node.configuration, settings::extract_structured_fields, "fields");
}

// The target is checked from the outside in: spreadsheet, sheet, then at least one column. The
// first gap is the one reported.
Result<> spreadsheet_update(const Node& node) {
    const nlohmann::json& s = node.configuration;
    TRY(required_text(s, settings::update_spreadsheet_spreadsheet, "spreadsheet"));
    TRY(required_text(s, settings::update_spreadsheet_sheet, "sheet"));
    TRY(required_text_list(s, settings::update_spreadsheet_columns, "column"));
    return choice(s, settings::update_spreadsheet_write_policy, "spreadsheet update policy");
}

Result<> calendar_event(const Node& node) {
    const nlohmann::json& s = node.configuration;
    TRY(required_text(s, settings::create_calendar_event_calendar, "calendar"));
    TRY(required_text(s, settings::create_calendar_event_title, "event title"));
    TRY(number_in_range(s, settings::create_calendar_event_duration, "event length"));
    // Must precede the automatic policy check, which lets unknown policy texts through.
    TRY(choice(s, settings::create_calendar_event_approval_policy, "calendar approval policy"));
    return check_automatic_policy(
        s, settings::create_calendar_event_approval_policy.key, settings::calendar_scheduling_rules.key,
        "Automatic calendar events need explicit calendars, time boundaries, and guest rules.");
}

Result<> listing_details(const Node& node) {
    const nlohmann::json& s = node.configuration;
    TRY(choice(s, settings::inspect_listing_details_kind, "listing kind"));
    TRY(check_listing_details(s));
    return choice(s, settings::inspect_listing_details_work_mode, "work arrangement");
}

}  // namespace node_checks

// Blankness is judged on the text form, so a value that is not text is blank exactly when
// json_value_to_text gives an empty text for it.
bool is_blank_setting_value(const nlohmann::json& value) {
    return items::json_value_to_text(value).empty();
}

bool has_setting_value(const nlohmann::json& value) {
    return !is_blank_setting_value(value);
}

Result<> check_text_list_setting(const nlohmann::json& settings, std::string_view key, size_t maximum_entries,
                                 std::string_view label) {
    const nlohmann::json* list = items::setting_value(settings, key);
    // Absent, null and an empty array are all accepted; require_text_list_setting adds the demand
    // for at least one entry.
    if (!list || list->is_null())
        return {};
    if (!list->is_array())
        return fail("Choose valid " + std::string(label) + ".");
    // Built before the count test because it serves two refusals: too many entries, and an entry
    // that is not text, is blank or is above the entry size limit in bytes. With a maximum of 3,
    // four good entries and one blank entry give the same message.
    std::string too_many =
        "Choose up to " + std::to_string(maximum_entries) + " valid " + std::string(label) + ".";
    if (list->size() > maximum_entries)
        return fail(too_many);
    for (const nlohmann::json& entry : *list)
        if (!entry.is_string() || entry.get_ref<const std::string&>().size() > records::k_list_entry_size_limit ||
            is_blank_setting_value(entry))
            return fail(too_many);
    return {};
}

Result<> require_text_list_setting(const nlohmann::json& settings, std::string_view key,
                                   size_t maximum_entries, std::string_view label) {
    // Runs first so that a malformed list gets the message about its form. Absent, null and empty
    // lists pass it and are caught by the test below, which is why that test checks for an array
    // again.
    TRY(check_text_list_setting(settings, key, maximum_entries, label));
    const nlohmann::json* list = items::setting_value(settings, key);
    if (!list || !list->is_array() || list->empty())
        return fail("Add at least one " + std::string(label) + ".");
    return {};
}

Result<> validate_plan_node_settings(const records::ResponsibilityPlanStep& node) {
    const nlohmann::json& settings = node.configuration;
    // A call-task node is judged wholly by its own check; none of the steps below run for it.
    if (node.display_type == step_types::call_task)
        return verdict(steps::check_callable_configuration(settings));
    if (const nlohmann::json* target = items::setting_value(settings, "browserTarget")) {
        // A target needs a type that can hold one and exactly one worker step, so that it is clear
        // which action it belongs to. With zero or two worker step ids the node is refused before
        // the target's content is read.
        if (!holds_browser_target(node.display_type) || node.worker_step_ids.size() != 1)
            return fail("A saved browser target must belong to one website action.");
        TRY(browser::check_browser_target(*target));
    }
    if (!settings.is_object())
        return fail(support::curly_quoted(node.title) + " needs structured settings.");
    // Looks at the settings as a whole and comes before the checks of single settings, so this
    // refusal wins over any complaint about a field.
    if (store::json_contains_secret_key(settings))
        return fail(
            "Task nodes cannot contain passwords, API keys, tokens, sessions, or credential references. "
            "Choose a "
            "secure connection instead.");
    // The recovery choice and the retry count are checked here for every type that gets this far,
    // so the node checks do not repeat them.
    TRY(choice(settings, settings::on_failure, "recovery choice"));
    TRY(number_in_range(settings, settings::retry_maximum_attempts, "maximum retry attempts"));
    const StepTypeRow* row = find_step_type_row(node.display_type);
    // A type without a table row, or whose row has no node check, is accepted on the shared checks
    // alone. A new type therefore gets no checks of its own until its row names one.
    if (!row || !row->checks.node)
        return {};
    return row->checks.node(node);
}

}  // namespace tovik::steps
