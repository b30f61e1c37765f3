#pragma once
// The latest check of a saved rental home as the result detail shows it: when the newest
// verifiable read of its board was made, how much of the board it covered, and what it
// showed of the home.

#include <cstdint>
#include <optional>
#include <string>
#include <type_traits>

#include <nlohmann/json.hpp>

#include "records/engine/record_declaration.h"

namespace tovik::records {

// A listing's terms, each value copied unchanged from the item (null when it lacks it).
struct RentalTerms {
    nlohmann::json rent_usd;
    nlohmann::json address;
    nlohmann::json bedrooms;
    nlohmann::json listed_available;
    nlohmann::json availability;
};

struct RentalCheck {
    int64_t checked_at = 0;
    std::string run_status;
    int64_t cards_seen = 0;
    int64_t cards_checked = 0;
    bool newer_unverified = false;
    std::optional<RentalTerms> terms;  // none when the listing was absent
    bool changed = false;
    nlohmann::json matches_saved_criteria;  // a boolean, or null
};

const RecordSpec& record_spec(std::type_identity<RentalTerms>);
const RecordSpec& record_spec(std::type_identity<RentalCheck>);

}  // namespace tovik::records
