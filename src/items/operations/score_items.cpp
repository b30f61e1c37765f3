/*
 * Scores each item by how much of the criteria's total weight its text matches, then puts the best
 * scores first. For each object item the chosen details are joined into one text, and each
 * criterion's terms are looked for in it. The matched weight becomes a percentage of the total,
 * which is written into the item along with the labels that matched and those that did not. The
 * closing sort reads that written score back, so it has to run after the scoring loop.
 */
#include <cmath>
#include <limits>
#include <span>
#include <string>

#include <nlohmann/json.hpp>

#include "items/operations/item_operations.h"
#include "items/operations/item_values.h"
#include "json/value_helpers.h"
#include "items/operations/setting_readers.h"
#include "items/operations/setting_values.h"
#include "support/text.h"

namespace tovik::items {

namespace {

// One scoring criterion in the form the loop uses. It is met as soon as one of its terms is found;
// with no terms it can never be met, though its weight still counts in the total.
struct Criterion {
    std::string label;
    std::vector<std::string> terms;  // trimmed, ASCII letters lowered, none blank
    double weight = 1;
};

// Lenient by design of its fallbacks: a missing label becomes "Criterion", terms that are not text
// or are blank are dropped, and a weight that is not a number stays 1. That last default has to
// agree with total_criteria_weight, or the percentages would be off.
Criterion read_criterion(const nlohmann::json& value) {
    Criterion criterion;
    const std::string* label = items::text_setting(value, "label");
    criterion.label = label ? *label : "Criterion";
    if (const nlohmann::json* terms = items::setting_value(value, "terms"); terms && terms->is_array())
        for (const nlohmann::json& term : *terms)
            if (term.is_string())
                if (std::string_view trimmed = support::trim_white_space(term.get_ref<const std::string&>());
                    !trimmed.empty())
                    criterion.terms.push_back(support::ascii_lowercase(trimmed));
    if (const nlohmann::json* weight = items::setting_value(value, "weight"); weight && weight->is_number())
        criterion.weight = weight->get<double>();
    return criterion;
}

// The score as a whole percentage, halves away from zero, saturating at the ends of the
// 64-bit range; not-a-number gives 0.
int64_t percentage(double matched, double total) {
    // Guards the division: weights that add up to zero or less give a score of 0.
    if (total <= 0)
        return 0;
    // Weights 2, 1 and 1 with the first two criteria met give 3 / 4 * 100 = 75. Negative weights
    // can push the result outside 0 to 100: with 5 and -3 the total is 2, so meeting only the
    // first gives 250.
    double score = std::round(matched / total * 100);
    if (std::isnan(score))
        return 0;
    // The literal rounds to 2^63 as a double, one past the largest int64_t, so equality must
    // saturate too. Casting a value outside the range would be undefined behaviour.
    if (score >= 9223372036854775807.0)
        return std::numeric_limits<int64_t>::max();
    if (score <= -9223372036854775808.0)
        return std::numeric_limits<int64_t>::min();
    return static_cast<int64_t>(score);
}

std::string search_text(const nlohmann::json& item, const std::vector<std::string>& paths) {
    std::string text;
    bool first = true;
    for (const std::string& path : paths) {
        const nlohmann::json* value = json::json_lookup_dot_path(item, path);
        // A path the item lacks adds neither text nor a space.
        if (!value)
            continue;
        if (!first)
            text += ' ';
        text += json_value_to_text(value);
        first = false;
    }
    return text;
}

}  // namespace

// Orders by the whole number under matchScore, highest first. Items without such a number, and
// those that are not objects, go last. Ties keep their order: scores 40, none, 90, 40 come out as
// 90, the first 40, the second 40, none.
void sort_items_by_match_score(ItemList& items) {
    auto score_of = [](const nlohmann::json& item) -> std::optional<int64_t> {
        if (!item.is_object())
            return std::nullopt;
        auto found = item.find("matchScore");
        return found == item.end() ? std::nullopt : json::whole_number(*found);
    };
    // Scores are read once and sorted together with their positions, so the items themselves are
    // moved only once, after the order is settled.
    std::vector<std::pair<std::optional<int64_t>, size_t>> keys;
    keys.reserve(items.size());
    for (size_t index = 0; index < items.size(); ++index)
        keys.emplace_back(score_of(items[index]), index);
    std::ranges::stable_sort(keys, [](const auto& a, const auto& b) {
        if (a.first.has_value() != b.first.has_value())
            return a.first.has_value();
        return a.first.has_value() && *a.first > *b.first;
    });
    ItemList ordered;
    ordered.reserve(items.size());
    for (const auto& key : keys)
        ordered.push_back(std::move(items[key.second]));
    items = std::move(ordered);
}

Result<nlohmann::json> score_items(const nlohmann::json& settings, ItemList items) {
    const nlohmann::json* criteria_setting = items::setting_value(settings, "criteria");
    if (!criteria_setting || !criteria_setting->is_array())
        return fail("Add at least one scoring criterion");
    std::vector<std::string> paths;
    if (const nlohmann::json* fields = items::setting_value(settings, "fields"); fields && fields->is_array())
        for (const nlohmann::json& path : *fields)
            if (path.is_string())
                paths.push_back(path.get<std::string>());
    // Entries of fields that are not text were skipped above, so a list holding nothing else fails
    // here like an empty one.
    if (criteria_setting->empty() || paths.empty())
        return fail("Choose what to compare and where to look");
    const std::string* mode = items::text_setting(settings, "matchMode");
    const bool phrases = mode && *mode == "phrase";
    const auto& listed = criteria_setting->get_ref<const nlohmann::json::array_t&>();
    // The total covers every listed criterion, met or not, and is the same for all items.
    const double total = total_criteria_weight(std::span<const nlohmann::json>(listed));
    std::vector<Criterion> criteria;
    for (const nlohmann::json& value : listed)
        criteria.push_back(read_criterion(value));

    for (nlohmann::json& item : items) {
        // An item that is not an object cannot hold the score fields, so it stays as it is and
        // sorts behind the scored ones.
        if (!item.is_object())
            continue;
        const std::string text = search_text(item, paths);
        nlohmann::json matched = nlohmann::json::array();
        nlohmann::json missing = nlohmann::json::array();
        double sum = 0;
        for (const Criterion& criterion : criteria) {
            bool found = false;
            // Stopping at the first hit means several matching terms still count the weight once.
            for (const std::string& term : criterion.terms) {
                found = phrases ? text_contains_phrase(text, term) : text.find(term) != std::string::npos;
                if (found)
                    break;
            }
            (found ? matched : missing).push_back(criterion.label);
            sum += found ? criterion.weight : 0;
        }
        // Assignment overwrites fields of these names that the item already has, so scoring again
        // replaces an earlier result.
        item["matchScore"] = percentage(sum, total);
        item["matchedCriteria"] = std::move(matched);
        item["missingCriteria"] = std::move(missing);
        item["matchBasis"] = "visible_listing_text";
    }
    sort_items_by_match_score(items);
    // Taken before the list is moved into the result.
    const size_t count = items.size();
    return nlohmann::json{
        {"items", std::move(items)},
        {"summary", {{"inputCount", count}, {"scoredCount", count}, {"basis", "visible_listing_text"}}},
    };
}

}  // namespace tovik::items
