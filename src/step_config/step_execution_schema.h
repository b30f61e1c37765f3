#pragma once
// The tables behind per-step AI configuration: saved step configurations and their
// versions, AI execution defaults, saved prompts, frozen per-run step snapshots, step
// content inputs, creative artifacts, generation jobs and media budgets; the AI request
// columns they add; and migrations 17, 18, 21 to 24, 28, 30 and 31.

#include "store/sqlite/database.h"
#include "support/result.h"

namespace tovik::step_config {

// Idempotent: creates what is missing, adds missing columns, records the schema markers
// with "INSERT OR IGNORE" and runs each one-time repair (22, 30, 31) only while its
// version is unrecorded. Runs on the caller's connection after the AI schema step.
Result<> migrate_step_execution_schema(store::Database& connection);

}  // namespace tovik::step_config
