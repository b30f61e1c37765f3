/*
 * Checks the settings of one step and answers the summary its operation gives for zero items. The
 * entry point picks a function by operation name; each one reads its settings through `member`,
 * returns a sentence for the first setting it refuses, and otherwise wraps its zero counts with
 * `output`. Nothing is kept between calls.
 */
#include "items/local_item_operations.h"

#include <nlohmann/json.hpp>

namespace tovik::items {

namespace {

constexpr const char* k_not_implemented = "This local item operation is not implemented";

// Null stands for both an absent key and settings that are no object, so callers need one test.
// The pointer leads into `settings` and is valid only as long as that object is unchanged.
const nlohmann::json* member(const nlohmann::json& settings, const char* key) {
    if (!settings.is_object())
        return nullptr;
    auto found = settings.find(key);
    return found == settings.end() ? nullptr : &*found;
}

// A value of another type gives the fallback too, without a failure.
std::string text_or(const nlohmann::json& settings, const char* key, std::string fallback) {
    const nlohmann::json* value = member(settings, key);
    return value && value->is_string() ? value->get<std::string>() : fallback;
}

nlohmann::json output(nlohmann::json summary) {
    return {{"items", nlohmann::json::array()}, {"summary", std::move(summary)}};
}

Result<nlohmann::json> sort_summary(const nlohmann::json& settings) {
    // Every value except the exact text "descending" ends up as ascending, so the summary names
    // one of two directions.
    std::string direction = text_or(settings, "direction", "") == "descending" ? "descending" : "ascending";
    return output(
        {{"inputCount", 0}, {"field", text_or(settings, "field", "title")}, {"direction", direction}});
}

// An absent maximum gives 10. So does -5 or 2.5, which is not read as a maximum, while 0 is read
// and refused.
Result<nlohmann::json> limit_summary(const nlohmann::json& settings) {
    int64_t maximum = 10;
    const nlohmann::json* value = member(settings, "maximum");
    // Only a non-negative integer is read; anything else means the default.
    if (value &&
        (value->is_number_unsigned() || (value->is_number_integer() && value->get<int64_t>() >= 0))) {
        // Read as unsigned so that a number above the signed range stays large and fails the
        // check. The cast below then only sees 1 to 10000.
        uint64_t given = value->get<uint64_t>();
        if (given == 0 || given > 10000)
            return fail("Choose a maximum between 1 and 10,000 items");
        maximum = static_cast<int64_t>(given);
    }
    return output({{"inputCount", 0}, {"keptCount", 0}, {"maximum", maximum}});
}

Result<nlohmann::json> filter_summary() {
    return output({{"inputCount", 0}, {"keptCount", 0}, {"removedCount", 0}});
}

// Entries that are not texts are dropped without a failure. If none is left, as with [1, null],
// the summary names "url" as the detail compared.
Result<nlohmann::json> deduplicate_summary(const nlohmann::json& settings) {
    nlohmann::json match_by = nlohmann::json::array();
    if (const nlohmann::json* value = member(settings, "matchBy"); value && value->is_array())
        for (const nlohmann::json& path : *value)
            if (path.is_string())
                match_by.push_back(path);
    if (match_by.empty())
        match_by.push_back("url");
    return output({{"inputCount", 0}, {"keptCount", 0}, {"removedCount", 0}, {"matchBy", match_by}});
}

// The list of fields is checked before the choice for missing details, so an empty list decides
// the sentence when both are wrong. The entries of the list are not looked at.
Result<nlohmann::json> edit_fields_summary(const nlohmann::json& settings) {
    const nlohmann::json* fields = member(settings, "fields");
    if (!fields || !fields->is_array() || fields->empty())
        return fail("Add at least one item detail");
    const nlohmann::json* missing = member(settings, "missingFields");
    // Only a text is checked against the three choices; an absent value or one of another type
    // passes.
    if (missing && missing->is_string()) {
        const std::string& choice = missing->get_ref<const std::string&>();
        if (choice != "leave_blank" && choice != "skip_item" && choice != "stop")
            return fail("Choose what should happen when a detail is missing");
    }
    const nlohmann::json* keep = member(settings, "keepOtherFields");
    // Other fields are kept unless the setting is the boolean false; the text "false" still means
    // true.
    bool keep_other_fields = keep && keep->is_boolean() ? keep->get<bool>() : true;
    return output(
        {{"inputCount", 0}, {"outputCount", 0}, {"skippedCount", 0}, {"keptOtherFields", keep_other_fields}});
}

Result<nlohmann::json> listing_details_summary(const nlohmann::json& settings) {
    const nlohmann::json* kind = member(settings, "kind");
    // The type test comes first, and a missing kind is refused because there is no default.
    if (!kind || !kind->is_string() || (*kind != "job" && *kind != "marketplace"))
        return fail("Choose whether these are job or marketplace listings");
    return output({{"inputCount", 0},
                   {"checkedCount", 0},
                   {"explicitMoneyCount", 0},
                   {"ambiguousMoneyCount", 0},
                   {"moneyNotVisibleCount", 0},
                   {"basis", "visible_listing_text"}});
}

Result<nlohmann::json> score_summary(const nlohmann::json& settings) {
    const nlohmann::json* criteria = member(settings, "criteria");
    // A missing list is refused here with its own sentence. An empty list passes this test and is
    // refused below, together with the case of no field to look in.
    if (!criteria || !criteria->is_array())
        return fail("Add at least one scoring criterion");
    const nlohmann::json* fields = member(settings, "fields");
    bool has_path = false;
    if (fields && fields->is_array())
        for (const nlohmann::json& path : *fields)
            has_path = has_path || path.is_string();
    if (criteria->empty() || !has_path)
        return fail("Choose what to compare and where to look");
    return output({{"inputCount", 0}, {"scoredCount", 0}, {"basis", "visible_listing_text"}});
}

}  // namespace

Result<nlohmann::json> run_local_item_operation(std::string_view operation, const nlohmann::json& settings,
                                                std::vector<nlohmann::json> items) {
    // Starts as the failure, so an operation that matches no branch keeps it.
    Result<nlohmann::json> result = fail(k_not_implemented);
    if (operation == "sort_items")
        result = sort_summary(settings);
    else if (operation == "limit_items")
        result = limit_summary(settings);
    else if (operation == "filter_items")
        result = filter_summary();
    else if (operation == "deduplicate_items")
        result = deduplicate_summary(settings);
    else if (operation == "edit_fields")
        result = edit_fields_summary(settings);
    else if (operation == "inspect_listing_details")
        result = listing_details_summary(settings);
    else if (operation == "score_items")
        result = score_summary(settings);
    // Settings are checked before any item is looked at, so a refusal wins over the
    // missing item handling.
    if (result && !items.empty())
        return fail(k_not_implemented);
    return result;
}

}  // namespace tovik::items
