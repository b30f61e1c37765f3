#pragma once
// The schedule state of each slot of an active campaign: one row per slot of the active
// version, with the slot's next due time. A sync keeps the next run of a slot whose id and
// schedule did not change across versions, computes it for new or changed slots, drops the
// rows of removed slots, and pauses a campaign whose active definition can no longer run.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json_fwd.hpp>

#include "store/sqlite/database.h"
#include "support/result.h"

namespace tovik::campaigns {

// The slot schedule's next due time strictly after `after`; none for a schedule that never
// fires by itself ("manual", or a "once" already past). Fails with the schedule's sentence.
Result<std::optional<std::int64_t>> next_campaign_slot_run(const nlohmann::json& schedule, std::int64_t after);

// Brings the program's rows in line with its status and active version at `now`, inside
// the caller's transaction (it never commits). A program that is not active loses its
// rows; an active one whose definition cannot be read or fails activation is paused with
// the reason in `schedule_error`, which is no failure. An unknown program is left alone.
// `slot_schedule_version_id` records the version the rows follow (null without rows),
// which is how the tick finds the few programs that need this.
// The ids of the active programs whose slot schedule rows do not follow their active
// version (new, made active again, or from an older store), through the partial index
// that holds only those; an idle program costs this read nothing.
Result<std::vector<std::string>> programs_behind_their_slot_schedules(store::Database& connection);

Result<> refresh_campaign_slot_schedules(store::Database& connection, std::string_view campaign_id,
                                         std::int64_t now);

}  // namespace tovik::campaigns
