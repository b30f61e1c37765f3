#pragma once
// Campaign occurrences: one numbered run of one slot with one planned task run per
// assignment, each carrying the decisions in force (the assignment's, with the rotating
// direction of this occurrence laid over them) and the input its task will start with.
// A due slot moves its schedule state on together with its occurrence, in one transaction.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include <nlohmann/json_fwd.hpp>

#include "store/sqlite/database.h"
#include "support/result.h"

namespace tovik::campaigns {

// Plans an occurrence of `slot` inside the caller's immediate transaction at `now` and
// answers its id. A scheduled time already planned for the same program, version and slot
// answers that occurrence and writes nothing; an out-of-schedule one (no time) always plans
// anew. Two assignments with one id fail with the store's constraint text.
Result<std::string> plan_campaign_occurrences(store::Database& connection, std::string_view campaign_id,
                                              std::string_view version_id, const nlohmann::json& slot,
                                              const nlohmann::json& shared_decisions,
                                              std::optional<std::int64_t> scheduled_for, std::int64_t now);

// Plans the latest time of the slot's schedule that is not after `now`, counted from `due`
// (the `next_run_at` the caller read; missed times before it are skipped), and moves the
// slot to its next time, in its own immediate transaction. False, with nothing written,
// when another pass already moved the slot on or the program is no longer active with
// this version. An unreadable schedule fails before any write.
Result<bool> advance_campaign_slot_schedule(store::Database& connection, std::string_view campaign_id,
                                            std::string_view version_id, const nlohmann::json& slot,
                                            const nlohmann::json& shared_decisions, std::int64_t due,
                                            std::int64_t now);

}  // namespace tovik::campaigns
