#pragma once
// The fixed table of publishing destinations (one row per social network, with the
// formats it takes) and the read-only delivery foundation the pages ask for. This build
// carries no publisher: every destination has `available` false, which is the switch a
// build with one would turn on.

#include <nlohmann/json_fwd.hpp>

#include "support/result.h"

namespace tovik::marketing {

// The six `PublishingDestination` objects in table order. No store access; never fails.
const nlohmann::json& publishing_destinations();

// The `formats` of the destination with this id, or nullptr when the table has none.
const nlohmann::json* destination_formats(std::string_view destination_id);

// `MarketingDeliveryFoundation`: destinations, every social connection, whether one can
// publish now, and the fixed safety properties of delivery. Fails with the store's text.
Result<nlohmann::json> get_marketing_delivery_foundation();

}  // namespace tovik::marketing
