/*
 * Checks step settings and turns the first problem found into one sentence for the user. The
 * generic checks look up a single key and are reused by the checks for whole groups of settings,
 * where TRY hands a failure straight back to the caller. The order of checks within a group thus
 * decides which message is shown when several settings are wrong. How an absent, null or blank
 * value is treated differs from setting to setting, so each check spells it out.
 */
#include "items/operations/setting_readers.h"

#include <algorithm>
#include <cmath>
#include <string>

#include <nlohmann/json.hpp>

#include "browser/pane/collection_settings.h"
#include "items/operations/setting_values.h"
#include "support/text.h"
#include "support/url.h"

namespace tovik::items {

namespace {

std::string label_sentence(std::string_view before, std::string_view label, std::string_view after) {
    std::string sentence(before);
    sentence += label;
    sentence += after;
    return sentence;
}

// An absolute http or https address with a host and without user name or password.
bool is_plain_web_address(std::string_view text) {
    // Text that does not parse as a URL is refused first, so the scheme, host and credentials are
    // read only from a parsed one.
    auto url = support::Url::parse(text);
    if (!url)
        return false;
    if (url->scheme() != "http" && url->scheme() != "https")
        return false;
    return url->parsed_host().has_value() && url->username().empty() && url->password().empty();
}

// Every white-space separated word holds at least one letter or digit.
bool words_hold_letters_or_digits(std::string_view text) {
    // word_ok belongs to the current word and starts again at each new one. "C++ developer"
    // passes, while "sales - manager" fails at the space after the lone hyphen.
    bool in_word = false;
    bool word_ok = false;
    for (char32_t code_point : support::decode_utf8(text)) {
        if (support::is_white_space(code_point)) {
            if (in_word && !word_ok)
                return false;
            in_word = false;
            continue;
        }
        if (!in_word) {
            in_word = true;
            word_ok = false;
        }
        if (support::is_alphanumeric(code_point))
            word_ok = true;
    }
    // The last word has no white space after it, so it is judged here. Text without any word,
    // empty text included, passes.
    return !in_word || word_ok;
}

}  // namespace

Result<> read_choice_setting(const nlohmann::json& settings, std::string_view key,
                             std::span<const std::string_view> allowed, std::string_view label) {
    const nlohmann::json* value = setting_value(settings, key);
    if (!value || value->is_null())
        return {};
    // A value that is not a text falls through to the same failure as an unknown choice.
    if (value->is_string() &&
        std::ranges::find(allowed, value->get_ref<const std::string&>()) != allowed.end())
        return {};
    return fail(label_sentence("Choose a valid ", label, "."));
}

Result<> check_number_setting_in_range(const nlohmann::json& settings, std::string_view key, double minimum,
                                       double maximum, std::string_view label) {
    const nlohmann::json* value = setting_value(settings, key);
    if (!value || value->is_null())
        return {};
    if (!value->is_number())
        return fail(label_sentence("Choose a valid ", label, "."));
    double number = value->get<double>();
    // Infinity and not-a-number are JSON number values in memory, so they pass the type check
    // above and get the range sentence here.
    if (std::isfinite(number) && number >= minimum && number <= maximum)
        return {};
    // The label follows the article, so "an" goes before a vowel ("an item limit").
    const bool vowel = !label.empty() && std::string_view("aeioAEIO").find(label.front()) != std::string_view::npos;
    // With the bounds 1 and 200 and the label "item limit" this reads "Choose an item limit
    // between 1 and 200."
    return fail(std::string(vowel ? "Choose an " : "Choose a ") + std::string(label) + " between " +
                format_bound(minimum) + " and " + format_bound(maximum) + ".");
}

Result<> require_text_setting(const nlohmann::json& settings, std::string_view key, size_t maximum_bytes,
                              std::string_view label) {
    const std::string* text = text_setting(settings, key);
    if (text) {
        // Length and control characters are judged on the trimmed text, so surrounding white space
        // does not count towards the limit.
        std::string_view trimmed = support::trim_white_space(*text);
        if (!trimmed.empty() && trimmed.size() <= maximum_bytes && !has_control_character(trimmed))
            return {};
    }
    return fail(label_sentence("Add a valid ", label, "."));
}

Result<> check_item_match_settings(const nlohmann::json& settings) {
    const nlohmann::json* match_by = setting_value(settings, "matchBy");
    // The order of these tests matters: all_of is true for an empty list, so emptiness is ruled
    // out first, and entries are read as text only once they are known to be text. One blank entry
    // fails the whole list.
    bool named = match_by && match_by->is_array() && !match_by->empty() &&
                 std::ranges::all_of(*match_by, [](const nlohmann::json& detail) {
                     return detail.is_string() && !support::is_blank(detail.get_ref<const std::string&>());
                 });
    if (!named)
        return fail("Choose at least one detail that identifies a match");
    static constexpr std::string_view behaviors[] = {"combine", "keep_both", "prefer_first", "prefer_second"};
    // A behaviour that is not a text means "combine".
    if (const std::string* behavior = text_setting(settings, "mergeBehavior"))
        if (std::ranges::find(behaviors, *behavior) == std::end(behaviors))
            return fail("Choose how matching items should be combined");
    return {};
}

Result<> read_item_match_settings(const nlohmann::json& settings) {
    // Here matchBy is a single text naming a method, unlike the list of details a merge step keeps
    // under the same key. An absent or non-text value passes.
    const std::string* match_by = text_setting(settings, "matchBy");
    if (!match_by || *match_by == "canonical_url" || *match_by == "title")
        return {};
    if (*match_by == "selected_fields") {
        // matchFields matters only for this method; under the others it is not looked at.
        const nlohmann::json* fields = setting_value(settings, "matchFields");
        if (fields && fields->is_array() && !fields->empty())
            return {};
        return fail("Choose at least one detail that identifies the same item");
    }
    return fail("Choose how Tovik should recognize the same item");
}

// Works through the source page, job title, item limit, context flag, wait time and selectors in
// turn, and stops at the first failure. Null counts as unset for some of these settings but fails
// for others, as noted at each.
Result<> read_page_read_settings(const nlohmann::json& settings) {
    constexpr const char* source_page = "Choose the expected source page for this read.";
    constexpr const char* source_address =
        "Choose a complete HTTP or HTTPS source page without embedded credentials.";

    bool match_fragment = false;
    // Null fails here, because a key that is present must hold a boolean.
    if (const nlohmann::json* value = setting_value(settings, "matchSourceFragment")) {
        if (!value->is_boolean())
            return fail(source_page);
        match_fragment = value->get<bool>();
    }
    const nlohmann::json* expected = setting_value(settings, "expectedPageUrl");
    // Matching the fragment needs an address to match against, so the expected page stops being
    // optional.
    if (match_fragment && !(expected && expected->is_string()))
        return fail(source_page);
    if (expected && !expected->is_null()) {
        if (!expected->is_string())
            return fail(source_address);
        const std::string& address = expected->get_ref<const std::string&>();
        // An empty address means no expected page, but only while the fragment is not matched;
        // with matching on, it too has to pass the address check.
        if ((match_fragment || !address.empty()) && !is_plain_web_address(address))
            return fail(source_address);
    }

    // Empty or all-blank text passes as a title left blank, whereas null or another non-text value
    // fails.
    if (const nlohmann::json* role = setting_value(settings, browser::lever_job_role.key))
        if (!role->is_string() || !words_hold_letters_or_digits(role->get_ref<const std::string&>()))
            return fail("Use job title words containing letters or numbers, or leave the title blank.");

    if (const nlohmann::json* maximum = setting_value(settings, "maxItems"); maximum && !maximum->is_null()) {
        // A value that whole_number cannot read gets the same sentence as one out of range. Both 1
        // and 200 are accepted.
        auto number = whole_number(*maximum);
        if (!number || *number < 1 || *number > 200)
            return fail("Choose a whole number between 1 and 200 items per check");
    }

    // Only an absent key or a boolean passes; null does not.
    if (const nlohmann::json* context = setting_value(settings, browser::capture_context.key))
        if (!context->is_boolean())
            return fail("Choose whether to collect surrounding text");

    // The bounds come from the setting's own description, which has to carry both since they are
    // dereferenced here.
    const records::StepSetting& timeout = browser::collection_timeout_ms;
    TRY(check_number_setting_in_range(settings, timeout.key, *timeout.minimum, *timeout.maximum,
                                      "collection wait in milliseconds"));

    // Each selector is held to the size limit of its own description, so every entry in this list
    // must have one.
    for (const records::StepSetting* element :
         {&browser::ready_selector, &browser::empty_state_selector, &browser::context_selector}) {
        const nlohmann::json* selector = setting_value(settings, element->key);
        if (!selector || selector->is_null())
            continue;
        if (!selector->is_string() || selector->get_ref<const std::string&>().size() > *element->size_limit)
            return fail("Collection selectors must be text of at most 2000 characters");
    }

    // The two selectors depend on each other in one direction: a ready selector may stand alone,
    // an empty-state selector may not. Blank text counts as unset on both sides.
    const std::string* empty_state = text_setting(settings, browser::empty_state_selector.key);
    if (empty_state && !support::is_blank(*empty_state)) {
        const std::string* ready = text_setting(settings, browser::ready_selector.key);
        if (!ready || support::is_blank(*ready))
            return fail("Choose a page-ready element before accepting an empty-results message");
    }
    return {};
}

Result<> read_calculation_settings(const nlohmann::json& settings) {
    if (!settings.is_object())
        return fail("Calculation settings must be an object.");
    static constexpr std::string_view calculations[] = {"count", "sum", "average", "minimum", "maximum"};
    TRY(read_choice_setting(settings, "calculation", calculations, "calculation"));
    // The choice has been checked by now, so this is null (unset) or one of the five names. Only
    // "count" and an unset calculation do without a field: {"calculation": "sum"} alone fails with
    // "Add a valid numeric detail."
    const std::string* calculation = text_setting(settings, "calculation");
    if (calculation && *calculation != "count")
        TRY(require_text_setting(settings, "field", 200, "numeric detail"));

    const nlohmann::json* group_by = setting_value(settings, "groupBy");
    if (!group_by || group_by->is_null())
        return {};
    if (!group_by->is_string())
        return fail("Choose a readable grouping detail.");
    // Blank text means no grouping. It has to pass here, because require_text_setting refuses
    // blank text.
    if (support::is_blank(group_by->get_ref<const std::string&>()))
        return {};
    return require_text_setting(settings, "groupBy", 200, "grouping detail");
}

// Supplies the denominator for score_items. An empty list gives 0, and negative weights lower the
// sum.
double total_criteria_weight(std::span<const nlohmann::json> criteria) {
    double total = 0;
    for (const nlohmann::json& criterion : criteria) {
        const nlohmann::json* weight = nullptr;
        if (criterion.is_object())
            if (auto found = criterion.find("weight"); found != criterion.end())
                weight = &*found;
        // A criterion that is not an object, or has no numeric weight, counts as 1: {"weight":
        // 2.5}, {"weight": "3"} and {} add up to 4.5.
        total += weight && weight->is_number() ? weight->get<double>() : 1.0;
    }
    return total;
}

}  // namespace tovik::items
