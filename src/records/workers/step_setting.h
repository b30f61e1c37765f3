#pragma once
// One setting of a step type, declared once as constant data: the key its value is stored
// under, how the step form shows and reads it, its bounds and the value a form shows when
// the step holds none. The steps area gathers these definitions into its step type table
// (steps/step_type_table.h); a lower area that reads a setting names its definition rather
// than writing the key, the bounds or the default again.

#include <cstddef>
#include <optional>
#include <span>
#include <string_view>

#include <nlohmann/json_fwd.hpp>

namespace tovik::records {

// How a step form shows and reads a setting.
enum class SettingKind {
    text,
    long_text,
    url,
    date_time,
    number,
    money,  // an amount in US dollars; zero means no limit
    toggle,
    choice,   // one of `options`
    several,  // any of `options`
    list,     // texts separated by commas
    formats,  // any of the marketing formats, its `options`
    rules,
    mappings,
    criteria,
    items,
    step_source,  // an earlier step that hands on items
};

struct SettingOption {
    std::string_view value;
    std::string_view label;
};

// A setting shown only while the setting stored under `key` holds one of `values`.
struct SettingCondition {
    std::string_view key;
    std::span<const std::string_view> values;
};

// Every view refers to constant data. A setting that no form shows (one only checked, or
// only given to a new step) has no label.
struct StepSetting {
    std::string_view key;
    std::string_view label;
    SettingKind kind = SettingKind::text;
    // The smallest and largest value of a number or an amount, both included.
    std::optional<double> minimum;
    std::optional<double> maximum;
    // A number that counts something (items, attempts, versions) is a whole number.
    bool whole_number = false;
    // The most bytes of a text or the most entries of a list, where a check bounds them.
    std::optional<std::size_t> size_limit;
    // The most bytes of each entry of a list, where a check bounds them.
    std::optional<std::size_t> entry_size_limit;
    // The JSON text of the value a form shows when the step holds none.
    std::optional<std::string_view> default_value;
    std::span<const SettingOption> options;
    bool required = false;
    bool advanced = false;  // drawn among the collection details and page loading
    std::optional<SettingCondition> shown_when;
    std::optional<std::string_view> profile_key;  // the marketing profile entry that fills it
    std::optional<std::string_view> help;
};

// The most bytes of one entry of a list setting of a plan step.
inline constexpr std::size_t k_list_entry_size_limit = 240;

// A new value of the setting's default, or null when it has none.
nlohmann::json setting_default(const StepSetting& setting);

}  // namespace tovik::records
