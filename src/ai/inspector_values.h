#pragma once
// The small readings the inspector's views share: a JSON-text column decoded with a
// fallback, a text or integer member of a record, null for a missing value.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include <nlohmann/json_fwd.hpp>

#include "json/parse.h"
#include "json/value_helpers.h"

namespace tovik::ai {

// The request's cost reservations summed per settlement basis ("reserved" for a reserved
// one, else its basis or "legacy"), ascending by basis: a correlated sub-select on the
// request alias `r`, shared by the request list and the request detail.
inline constexpr std::string_view k_cost_receipt_subselect =
    "(SELECT json_group_array(json_object('basis',basis,'amountUsd',amount,'attempts',attempts))\n"
    "    FROM (SELECT CASE WHEN c.status='reserved' THEN 'reserved' ELSE COALESCE(c.settlement_basis,'legacy') END AS "
    "basis,\n"
    "          SUM(c.amount_usd) AS amount,COUNT(*) AS attempts FROM ai_cost_reservations c\n"
    "          WHERE c.request_id=r.id GROUP BY 1 ORDER BY 1))";

// The whole JSON document the text holds; `fallback` for NULL or text that is not JSON.
using tovik::json::decoded_or;

// The member's text, or none when it is missing or not a string (also for a non-object).
std::optional<std::string> text_member(const nlohmann::json& object, const char* key);

using tovik::json::integer_or_null;
using tovik::json::text_or_null;

}  // namespace tovik::ai
