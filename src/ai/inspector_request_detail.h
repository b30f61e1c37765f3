#pragma once
// Everything the developer inspector knows about one recorded AI request: the request
// with its usage and cost receipt, its debug snapshot with the plan diagnostics and the
// step's execution configuration, the comparison with an earlier identical request, and
// the message draft it produced. Read-only.

#include <string_view>

#include <nlohmann/json_fwd.hpp>

#include "store/sqlite/database.h"
#include "support/result.h"

namespace tovik::ai {

// {debug, overview, replay, versions}. "AI request not found" for an id that names no
// request (used unchanged, not trimmed); a store failure of the request, snapshot,
// replay or draft reads answers its text and nothing partial.
Result<nlohmann::json> load_ai_inspector_request(store::Database& connection, std::string_view request_id);

// Stable ascending sort by `timestamp`; an entry without an integer timestamp sorts last.
void sort_timeline_by_timestamp(nlohmann::json& timeline);

}  // namespace tovik::ai
