#pragma once
// What the reminder dialog shows for one handoff: its live status and time, the approved
// text and media when it may be delivered, the reminder that replaced it, or the approved
// bundle that would replace it when it needs review. Reads only.

#include <string_view>

#include <nlohmann/json_fwd.hpp>

#include "store/sqlite/database.h"
#include "support/result.h"

namespace tovik::marketing::handoffs {

// Run inside the caller's read transaction; "This reminder is unavailable." for an
// unknown id.
Result<nlohmann::json> marketing_handoff_details(store::Database& connection, std::string_view id);

}  // namespace tovik::marketing::handoffs
