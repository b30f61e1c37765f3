#pragma once
// The kinds of career entry a candidate library holds: the stored name of each and the words
// a person reads for it, in the documents Tovik prepares as in the pages.

#include <algorithm>
#include <array>
#include <string_view>

namespace tovik::records {

struct CareerEntryType {
    std::string_view id;     // as stored in `candidate_career_entries.entry_type`
    std::string_view label;  // as a person reads it
};

inline constexpr std::array<CareerEntryType, 6> k_career_entry_types = {{
    {"work", "Work experience"},
    {"education", "Education"},
    {"project", "Project"},
    {"credential", "Credential"},
    {"skill", "Specialty"},
    {"other", "Other experience"},
}};

inline bool is_career_entry_type(std::string_view id) {
    return std::ranges::find(k_career_entry_types, id, &CareerEntryType::id) != k_career_entry_types.end();
}

// The words for a stored entry type; a type no table row names is shown as it is stored.
inline std::string_view career_entry_type_label(std::string_view id) {
    auto row = std::ranges::find(k_career_entry_types, id, &CareerEntryType::id);
    return row == k_career_entry_types.end() ? id : row->label;
}

}  // namespace tovik::records
