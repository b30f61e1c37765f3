#pragma once
// The fixed table of publishing destinations (one row per social network, with the
// formats it takes) and the read-only delivery foundation the pages ask for. This build
// carries no publisher: every destination has `available` false, which is the switch a
// build with one would turn on.

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json_fwd.hpp>

#include "support/result.h"

namespace tovik::marketing {

// The six `PublishingDestination` objects in table order, a copy the caller owns. No
// store access; never fails; any thread.
nlohmann::json publishing_destinations();

// The `formats` of the destination with this id, or none when the table has no such row.
std::optional<nlohmann::json> destination_formats(std::string_view destination_id);

// For tests only: the destinations whose `available` reads true from now on (an empty
// list restores the shipped table), so that a test can reach what scheduling does once a
// publisher exists. Nothing in the program calls it; no setting, file or environment
// variable reaches it, so a running program offers no automatic publishing.
void make_destinations_available_for_tests(std::vector<std::string> destination_ids);

// `MarketingDeliveryFoundation`: destinations, every social connection, whether one can
// publish now, and the fixed safety properties of delivery. Fails with the store's text.
Result<nlohmann::json> get_marketing_delivery_foundation();

}  // namespace tovik::marketing
