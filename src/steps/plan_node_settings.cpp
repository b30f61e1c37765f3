#include "steps/plan_node_settings.h"

#include <algorithm>
#include <set>
#include <string>

#include <nlohmann/json.hpp>

#include "browser/browser_target.h"
#include "items/item_values.h"
#include "items/user_items_input.h"
#include "questions/question_step_settings.h"
#include "steps/callable_configuration.h"
#include "steps/candidate_profile_criteria.h"
#include "steps/repeat_group_settings.h"
#include "items/setting_readers.h"
#include "items/setting_values.h"
#include "steps/wait_config.h"
#include "store/secret_scans.h"
#include "support/text.h"
#include "support/time_zones.h"
#include "support/url.h"

namespace tovik::steps {

namespace {

constexpr size_t k_longest_list_entry = 240;
constexpr size_t k_most_rules = 50;
constexpr size_t k_longest_text_rule = 500;
constexpr size_t k_longest_rule_field = 200;
constexpr size_t k_longest_listing_detail = 300;

constexpr std::string_view k_operators[] = {
    "equals",      "not_equals", "contains",     "not_contains", "contains_phrase", "not_contains_phrase",
    "starts_with", "ends_with",  "greater_than", "less_than",    "at_least",        "at_most",
    "exists",      "not_exists",
};
constexpr std::string_view k_approval_policies[] = {"always_ask", "approved_rules", "automatic"};

// Only whether the check passed.
template <class T>
Result<> verdict(const Result<T>& result) {
    if (!result)
        return fail(result.error());
    return {};
}

bool is_supported_operator(const nlohmann::json* value) {
    return value && value->is_string() &&
           std::ranges::find(k_operators, value->get_ref<const std::string&>()) != std::end(k_operators);
}

bool operator_needs_value(const nlohmann::json& op) {
    return op != "exists" && op != "not_exists";
}

// An absent value counts as blank.
bool blank_member(const nlohmann::json& object, std::string_view key) {
    const nlohmann::json* value = items::setting_value(object, key);
    return !value || is_blank_setting_value(*value);
}

std::string trimmed_member(const nlohmann::json& object, std::string_view key) {
    const std::string* text = items::text_setting(object, key);
    return text ? std::string(support::trim_white_space(*text)) : std::string();
}

std::string curly_quoted(std::string_view text) {
    return "\u201C" + std::string(text) + "\u201D";
}

// A list under `key`: absent or not an array gives `missing`; a length outside 1 to 50
// gives `count`.
Result<const nlohmann::json*> bounded_list(const nlohmann::json& settings, std::string_view key,
                                           const char* missing, const char* count) {
    const nlohmann::json* list = items::setting_value(settings, key);
    if (!list || !list->is_array())
        return fail(missing);
    if (list->empty() || list->size() > k_most_rules)
        return fail(count);
    return list;
}

Result<> check_conditions(const nlohmann::json& settings) {
    const nlohmann::json* rules = TRY(
        bounded_list(settings, "rules", "Add at least one condition", "Choose between 1 and 50 conditions"));
    for (const nlohmann::json& rule : *rules) {
        if (!rule.is_object())
            return fail("Each condition needs structured settings");
        const nlohmann::json* op = items::setting_value(rule, "operator");
        if (trimmed_member(rule, "field").empty() || !is_supported_operator(op))
            return fail("Complete each condition using a named detail and comparison");
        if (operator_needs_value(*op) && blank_member(rule, "value"))
            return fail("Each condition needs a value");
    }
    return {};
}

Result<> check_filter_rules(const nlohmann::json& settings) {
    const nlohmann::json* rules = TRY(bounded_list(settings, "rules", "Add at least one filter rule",
                                                   "Choose between 1 and 50 filter rules"));
    for (const nlohmann::json& rule : *rules) {
        if (rule.is_string()) {
            const std::string& text = rule.get_ref<const std::string&>();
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
        if (!is_supported_operator(op))
            return fail("Choose a supported filter comparison");
        if (operator_needs_value(*op) && blank_member(rule, "value"))
            return fail("Each filter comparison needs a value");
    }
    return {};
}

Result<> check_criteria(const nlohmann::json& settings) {
    const nlohmann::json* criteria =
        TRY(bounded_list(settings, "criteria", "Add at least one scoring criterion",
                         "Choose between 1 and 50 scoring criteria"));
    // Criteria taken from the candidate profile are the profile's roles, skills and
    // certifications as plain texts: each names itself and is its own term.
    const bool from_profile = takes_profile_criteria(settings);
    for (const nlohmann::json& criterion : *criteria) {
        if (from_profile && criterion.is_string()) {
            TRY(items::require_text_setting(nlohmann::json{{"label", criterion}}, "label", 160, "criterion name"));
            continue;
        }
        TRY(items::require_text_setting(criterion, "label", 160, "criterion name"));
        TRY(require_text_list_setting(criterion, "terms", 25, "criterion term"));
        TRY(items::check_number_setting_in_range(criterion, "weight", 1, 100, "criterion weight"));
    }
    return {};
}

Result<> check_item_details(const nlohmann::json& settings) {
    const nlohmann::json* fields = TRY(bounded_list(settings, "fields", "Add at least one item detail",
                                                    "Choose between 1 and 50 item details"));
    std::set<std::string> seen;
    for (const nlohmann::json& detail : *fields) {
        if (!detail.is_object())
            return fail("Each item detail needs structured settings");
        std::string name = trimmed_member(detail, "name");
        if (name.empty() || name.size() > k_longest_rule_field)
            return fail("Give every item detail a clear name");
        std::string source = trimmed_member(detail, "source");
        if (source.empty() && blank_member(detail, "value"))
            return fail("Choose where " + curly_quoted(name) + " comes from or add a fixed value");
        if (source.size() > k_longest_rule_field)
            return fail("Item detail names must be 200 characters or fewer");
        if (!seen.insert(name).second)
            return fail("Use " + curly_quoted(name) + " only once");
    }
    return {};
}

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

double limit_or_zero(const nlohmann::json& settings, std::string_view key) {
    const nlohmann::json* value = items::setting_value(settings, key);
    return value && value->is_number() ? value->get<double>() : 0;
}

Result<> check_spending_limits(const nlohmann::json& settings) {
    TRY(items::check_number_setting_in_range(settings, "maxRequestCostUsd", 0, 100000,
                                      "per-request spending limit"));
    TRY(items::check_number_setting_in_range(settings, "maxDailyCostUsd", 0, 100000, "24-hour spending limit"));
    TRY(items::check_number_setting_in_range(settings, "max7DayCostUsd", 0, 100000, "7-day spending limit"));
    TRY(items::check_number_setting_in_range(settings, "max30DayCostUsd", 0, 100000, "30-day spending limit"));
    double day = limit_or_zero(settings, "maxDailyCostUsd");
    double week = limit_or_zero(settings, "max7DayCostUsd");
    double month = limit_or_zero(settings, "max30DayCostUsd");
    // A zero limit means no limit and takes no part in the comparison.
    if (week > 0 && day > 0 && day > week)
        return fail("The 24-hour spending limit cannot exceed the 7-day limit.");
    if (week > 0 && month > 0 && week > month)
        return fail("The 7-day spending limit cannot exceed the 30-day limit.");
    return {};
}

Result<> check_wait(const nlohmann::json& settings) {
    const std::string* mode = items::text_setting(settings, "waitMode");
    if (!mode || *mode == "duration")
        TRY(items::check_number_setting_in_range(settings, "durationMinutes", 1, 525600, "wait duration"));
    else if (*mode == "date_time")
        TRY(items::require_text_setting(settings, "dateTime", 80, "date and time"));
    else
        return fail("Choose whether to wait for a duration or until a date and time");
    if (const std::string* zone = items::text_setting(settings, "timezone"))
        if (!support::find_time_zone(*zone))
            return fail(steps::unrecognized_time_zone_message());
    return {};
}

Result<> check_source_address(const nlohmann::json& settings) {
    const std::string* address = items::text_setting(settings, "sourceUrl");
    if (!address)
        return {};
    auto url = support::Url::parse(*address);
    if (!url)
        return fail("Enter a complete website address beginning with http:// or https://");
    if (url->scheme() != "http" && url->scheme() != "https")
        return fail("Only http and https websites are supported");
    return {};
}

Result<> check_listing_details(const nlohmann::json& settings) {
    for (std::string_view key : {"budget", "minimumPay", "location"})
        if (const std::string* text = items::text_setting(settings, key);
            text && text->size() > k_longest_listing_detail)
            return fail("Listing details must be 300 characters or fewer");
    return {};
}

Result<> choice(const nlohmann::json& settings, std::string_view key,
                std::initializer_list<std::string_view> allowed, std::string_view label) {
    return items::read_choice_setting(settings, key,
                               std::span<const std::string_view>(allowed.begin(), allowed.size()), label);
}

// The rules of one display type; a type without rules passes.
Result<> check_type_rules(const records::ResponsibilityPlanStep& node) {
    const nlohmann::json& s = node.configuration;
    const std::string& type = node.display_type;
    if (type == "extract") {
        TRY(items::read_page_read_settings(s));
        TRY(items::check_number_setting_in_range(s, "maxItems", 1, 200, "item limit"));
        return choice(s, "duplicates", {"keep_newest", "keep_first", "keep_both"}, "duplicate policy");
    }
    if (type == "condition") {
        TRY(check_conditions(s));
        TRY(choice(s, "matchMode", {"all", "any"}, "condition matching"));
        TRY(choice(s, "itemScope", {"any_item", "all_items"}, "item matching"));
        return choice(s, "whenNoMatch", {"finish_workstream", "finish_task"}, "no-match behavior");
    }
    if (type == "sort_items") {
        TRY(items::require_text_setting(s, "field", 200, "sorting detail"));
        TRY(choice(s, "direction", {"ascending", "descending"}, "sorting direction"));
        return choice(s, "missingValues", {"last", "first"}, "missing-value order");
    }
    if (type == "wait_until")
        return check_wait(s);
    if (type == "send_message" || type == "send_email") {
        TRY(items::read_choice_setting(s, "deliveryPolicy", k_approval_policies, "delivery policy"));
        TRY(check_automatic_policy(
            s, "deliveryPolicy", "automaticRules",
            curly_quoted(node.title) +
                " needs explicit rules for its account, recipients, and permitted content "
                "before automatic delivery can be enabled."));
        TRY(items::require_text_setting(s, "account", 240, "connected account"));
        if (type == "send_message")
            return items::require_text_setting(s, "recipient", 500, "recipient");
        TRY(require_text_list_setting(s, "recipients", 100, "recipient"));
        return items::require_text_setting(s, "subject", 500, "subject");
    }
    if (type == "score_items") {
        TRY(check_criteria(s));
        return require_text_list_setting(s, "fields", 10, "detail to compare");
    }
    if (type == "limit_items")
        return items::check_number_setting_in_range(s, "maximum", 1, 10000, "item limit");
    if (type == "edit_fields") {
        TRY(check_item_details(s));
        return choice(s, "missingFields", {"leave_blank", "skip_item", "stop"}, "missing-detail behavior");
    }
    if (type == "merge_items") {
        TRY(items::require_text_setting(s, "firstSourceStepId", 200, "first item group"));
        TRY(items::require_text_setting(s, "secondSourceStepId", 200, "second item group"));
        if (*items::text_setting(s, "firstSourceStepId") == *items::text_setting(s, "secondSourceStepId"))
            return fail("Choose two different item groups to combine");
        TRY(require_text_list_setting(s, "matchBy", 20, "matching detail"));
        return choice(s, "mergeBehavior", {"combine", "prefer_first", "prefer_second", "keep_both"},
                      "merge behavior");
    }
    if (type == "filter_items") {
        TRY(check_filter_rules(s));
        return choice(s, "matchMode", {"all", "any"}, "filter matching");
    }
    if (type == "ask_question")
        return verdict(questions::validate_question_step_settings(s));
    if (type == "create_items")
        return verdict(items::validate_user_items_input(s));
    if (type == "repeat_items")
        return steps::validate_repeat_group_settings(s);
    if (type == "aggregate_items")
        return items::read_calculation_settings(s);
    if (type == "content_plan") {
        TRY(items::check_number_setting_in_range(s, "ideasPerRun", 1, 12, "idea count"));
        return check_text_list_setting(s, "themes", 30, "themes");
    }
    if (type == "compare_items") {
        TRY(choice(s, "matchBy", {"canonical_url", "title", "selected_fields"}, "matching method"));
        TRY(check_text_list_setting(s, "matchFields", 20, "matching details"));
        TRY(check_text_list_setting(s, "changedFields", 50, "changes to watch"));
        const std::string* match_by = items::text_setting(s, "matchBy");
        if (match_by && *match_by == "selected_fields")
            return require_text_list_setting(s, "matchFields", 20, "matching detail");
        return {};
    }
    if (type == "search_collect") {
        TRY(check_source_address(s));
        TRY(check_text_list_setting(s, "includeTerms", 50, "included terms"));
        return check_text_list_setting(s, "excludeTerms", 50, "excluded terms");
    }
    if (type == "campaign_image" || type == "image_generation" || type == "video_generation")
        return check_spending_limits(s);
    if (type == "classify_items")
        return check_text_list_setting(s, "categories", 50, "categories");
    if (type == "publish_social") {
        TRY(require_text_list_setting(s, "accounts", 50, "social account"));
        TRY(items::read_choice_setting(s, "publicationPolicy", k_approval_policies, "publication policy"));
        return check_automatic_policy(
            s, "publicationPolicy", "publicationRules",
            "Automatic publishing needs explicit accounts, approved content versions, and "
            "campaign rules.");
    }
    if (type == "prepare_message") {
        TRY(choice(s, "tone", {"friendly", "concise", "professional"}, "message tone"));
        TRY(items::check_number_setting_in_range(s, "maxDraftsPerRun", 1, 12, "message limit"));
        return check_text_list_setting(s, "allowedTopics", 30, "message topics");
    }
    if (type == "marketing_drafts")
        return items::check_number_setting_in_range(s, "variants", 1, 6, "version count");
    if (type == "deduplicate_items") {
        TRY(require_text_list_setting(s, "matchBy", 20, "matching detail"));
        return choice(s, "keep", {"first", "last"}, "duplicate policy");
    }
    if (type == "extract_structured")
        return check_text_list_setting(s, "fields", 100, "fields");
    if (type == "update_spreadsheet") {
        TRY(items::require_text_setting(s, "spreadsheet", 500, "spreadsheet"));
        TRY(items::require_text_setting(s, "sheet", 240, "sheet"));
        TRY(require_text_list_setting(s, "columns", 100, "column"));
        return choice(s, "writePolicy", {"append", "update_matching", "ask_each_time"},
                      "spreadsheet update policy");
    }
    if (type == "create_calendar_event") {
        TRY(items::require_text_setting(s, "calendar", 240, "calendar"));
        TRY(items::require_text_setting(s, "title", 500, "event title"));
        TRY(items::check_number_setting_in_range(s, "duration", 5, 1440, "event length"));
        TRY(items::read_choice_setting(s, "approvalPolicy", k_approval_policies, "calendar approval policy"));
        return check_automatic_policy(
            s, "approvalPolicy", "schedulingRules",
            "Automatic calendar events need explicit calendars, time boundaries, and guest rules.");
    }
    if (type == "inspect_listing_details") {
        TRY(choice(s, "kind", {"marketplace", "job"}, "listing kind"));
        TRY(check_listing_details(s));
        return choice(s, "workMode", {"any", "remote", "hybrid", "onsite"}, "work arrangement");
    }
    return {};
}

}  // namespace

bool is_blank_setting_value(const nlohmann::json& value) {
    return items::json_value_to_text(value).empty();
}

bool has_setting_value(const nlohmann::json& value) {
    return !is_blank_setting_value(value);
}

Result<> check_text_list_setting(const nlohmann::json& settings, std::string_view key, size_t maximum_entries,
                                 std::string_view label) {
    const nlohmann::json* list = items::setting_value(settings, key);
    if (!list || list->is_null())
        return {};
    if (!list->is_array())
        return fail("Choose valid " + std::string(label) + ".");
    std::string too_many =
        "Choose up to " + std::to_string(maximum_entries) + " valid " + std::string(label) + ".";
    if (list->size() > maximum_entries)
        return fail(too_many);
    for (const nlohmann::json& entry : *list)
        if (!entry.is_string() || entry.get_ref<const std::string&>().size() > k_longest_list_entry ||
            is_blank_setting_value(entry))
            return fail(too_many);
    return {};
}

Result<> require_text_list_setting(const nlohmann::json& settings, std::string_view key,
                                   size_t maximum_entries, std::string_view label) {
    TRY(check_text_list_setting(settings, key, maximum_entries, label));
    const nlohmann::json* list = items::setting_value(settings, key);
    if (!list || !list->is_array() || list->empty())
        return fail("Add at least one " + std::string(label) + ".");
    return {};
}

Result<> validate_plan_node_settings(const records::ResponsibilityPlanStep& node) {
    const nlohmann::json& settings = node.configuration;
    if (node.display_type == "call_task")
        return verdict(steps::check_callable_configuration(settings));
    if (const nlohmann::json* target = items::setting_value(settings, "browserTarget")) {
        bool website_action = node.display_type == "extract" || node.display_type == "website_action";
        if (!website_action || node.worker_step_ids.size() != 1)
            return fail("A saved browser target must belong to one website action.");
        TRY(browser::check_browser_target(*target));
    }
    if (!settings.is_object())
        return fail(curly_quoted(node.title) + " needs structured settings.");
    if (store::json_contains_secret_key(settings))
        return fail(
            "Task nodes cannot contain passwords, API keys, tokens, sessions, or credential references. "
            "Choose a "
            "secure connection instead.");
    TRY(choice(settings, "onFailure", {"pause", "retry", "skip"}, "recovery choice"));
    TRY(items::check_number_setting_in_range(settings, "retryMaximumAttempts", 1, 5, "maximum retry attempts"));
    return check_type_rules(node);
}

}  // namespace tovik::steps
