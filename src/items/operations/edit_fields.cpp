/*
 * Rebuilds items from a list of mappings, each putting a fixed value or a detail looked up in the
 * item under a name. The settings are checked and read into `Mapping` records once, and these are
 * then applied to the items in listed order. A detail that is not found becomes null, drops the
 * item or ends the run, depending on `WhenMissing`.
 */
#include <string>

#include <nlohmann/json.hpp>

#include "items/operations/item_operations.h"
#include "json/value_helpers.h"
#include "items/operations/setting_values.h"
#include "support/text.h"

namespace tovik::items {

namespace {

enum class WhenMissing { leave_blank, skip_item, stop };

struct Mapping {
    std::string source;  // trimmed
    std::string name;    // trimmed
    const nlohmann::json* value = nullptr;  // the fixed value, when it says something
};

// Null or blank text counts as no fixed value, so the mapping falls back to its source; false, 0
// and [] do count. The value is kept as a pointer, not a copy, so the settings must outlive the
// mapping.
Mapping read_mapping(const nlohmann::json& field) {
    Mapping mapping;
    const std::string* source = items::text_setting(field, "source");
    const std::string* name = items::text_setting(field, "name");
    mapping.source = source ? support::trim_white_space(*source) : "";
    mapping.name = name ? support::trim_white_space(*name) : "";
    const nlohmann::json* value = items::setting_value(field, "value");
    const bool blank_text = value && value->is_string() &&
                            support::trim_white_space(value->get_ref<const std::string&>()).empty();
    if (value && !value->is_null() && !blank_text)
        mapping.value = value;
    return mapping;
}

std::string missing_message(const std::string& source) {
    return "\u201c" + source + "\u201d is missing from an item";
}

}  // namespace

Result<nlohmann::json> edit_fields(const nlohmann::json& settings, ItemList items) {
    const nlohmann::json* fields = items::setting_value(settings, "fields");
    if (!fields || !fields->is_array() || fields->empty())
        return fail("Add at least one item detail");
    WhenMissing when_missing = WhenMissing::leave_blank;
    if (const std::string* choice = items::text_setting(settings, "missingFields")) {
        if (*choice == "skip_item")
            when_missing = WhenMissing::skip_item;
        else if (*choice == "stop")
            when_missing = WhenMissing::stop;
        else if (*choice != "leave_blank")
            return fail("Choose what should happen when a detail is missing");
    }
    const nlohmann::json* keep_setting = items::setting_value(settings, "keepOtherFields");
    // A setting that is absent or not a boolean means true.
    const bool keep_other = keep_setting && keep_setting->is_boolean() ? keep_setting->get<bool>() : true;
    std::vector<Mapping> mappings;
    for (const nlohmann::json& field : *fields)
        mappings.push_back(read_mapping(field));

    const size_t input_count = items.size();
    size_t skipped = 0;
    ItemList output;
    for (const nlohmann::json& item : items) {
        // An item that is not an object has no members to keep, so it starts from an empty object
        // even when other fields are kept.
        nlohmann::json edited = keep_other && item.is_object() ? item : nlohmann::json::object();
        bool skip = false;
        for (const Mapping& mapping : mappings) {
            // Names are checked while items are processed, so an empty item list succeeds even
            // with an unnamed mapping.
            if (mapping.name.empty())
                return fail("Give every item detail a clear name");
            // A fixed value wins over the source. Lookups read the untouched `item`, not `edited`,
            // so one source can feed two names: a to b and a to c both find a, although the first
            // mapping has already erased it from `edited`.
            const nlohmann::json* found =
                mapping.value ? mapping.value
                              : (mapping.source.empty() ? nullptr : json::json_lookup_dot_path(item, mapping.source));
            if (!found) {
                if (when_missing == WhenMissing::stop)
                    return fail(missing_message(mapping.source));
                if (when_missing == WhenMissing::skip_item) {
                    // One missing detail discards the whole item, including the mappings already
                    // applied to it.
                    skip = true;
                    break;
                }
                edited[mapping.name] = nullptr;
                continue;
            }
            edited[mapping.name] = *found;
            // The detail moves to its new name rather than appearing twice.
            if (keep_other && !mapping.source.empty() && mapping.source != mapping.name)
                edited.erase(mapping.source);
        }
        if (skip)
            ++skipped;
        else
            output.push_back(std::move(edited));
    }
    // Counted before `output` is moved into the result, after which its size could no longer be
    // relied on.
    const size_t output_count = output.size();
    return nlohmann::json{
        {"items", std::move(output)},
        {"summary",
         {{"inputCount", input_count},
          {"outputCount", output_count},
          {"skippedCount", skipped},
          {"keptOtherFields", keep_other}}},
    };
}

}  // namespace tovik::items
