#pragma once
// One campaign program for each campaign of the marketing assistant (external kind
// "marketing_campaign"), rebuilt from the marketing data: one slot scheduled like the
// worker, with one "marketing" assignment whose decisions come from the profile and the
// campaign's policies. Unchanged marketing data writes no new version.

#include <string_view>

#include "store/carriers/run_carriers.h"
#include "store/sqlite/database.h"
#include "support/result.h"

namespace tovik::campaigns {

// True when the store has the marketing assistant's campaign table.
Result<bool> marketing_campaigns_table_exists(store::Database& connection);

// Reads the marketing campaign on `connection` and saves its program in an immediate
// transaction on a connection of its own, so the caller must hold no write transaction.
// A campaign without its worker or marketing profile is left alone.
Result<> mirror_marketing_campaign_program(store::Database& connection, std::string_view marketing_campaign_id);

// Mirrors every marketing campaign of one worker; the first failure ends it.
Result<> mirror_worker_marketing_campaign_programs(store::Database& connection, std::string_view worker_id);

// Task runs left "running" without a worker run by a process that ended while starting them
// are planned again, after the runs that did start are linked; a claim whose process still
// lives is that process's (store/carriers/run_carriers.h, judged for `time`). Later than the
// start the claims are read first, and nothing is written while none was abandoned.
Result<> replan_abandoned_task_runs(store::Database& connection, store::RepairTime time);

// Start-up repair, before the scheduler thread starts, on the start's own connection (a second
// one would read the whole schema again): the campaign tables are made current on it, then
// replan_abandoned_task_runs at the start, then every marketing campaign is mirrored.
Result<> reset_running_campaign_occurrences(store::Database& connection);

// The same on a connection of its own.
Result<> reset_running_campaign_occurrences();

}  // namespace tovik::campaigns
