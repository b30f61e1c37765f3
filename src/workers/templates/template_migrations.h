#pragma once
// The upgrade steps that bring stored workers of the built-in templates up to date: the
// stored copy of the template catalogue, the numbered content migrations that add, move
// and adjust template steps and the matching plan nodes, and the migration that gives
// older tasks the starter identity their recipe, steps and plan prove. Each runs on the
// upgrade's connection; a failure is answered with the store's (or the JSON writer's) text
// and ends the upgrade.

#include "store/sqlite/database.h"
#include "support/result.h"

namespace tovik::workers {

// Writes each template of the catalogue into responsibility_template_definitions once per
// (id, version); stored rows are never changed. Harmless to repeat.
Result<> seed_template_definitions(store::Database& connection);

// One numbered content migration (4, 5, 34 to 37, 41 to 48 or 51) when its version is not
// recorded yet: its statements commit one by one (their guards make a rerun after a
// failure safe) and the version is recorded last. Any other version changes nothing.
Result<> apply_template_content_migration(store::Database& connection, int version);

// Migration 52 in one immediate transaction of its own; nothing of it remains on failure.
// Requires: no transaction open on `connection`.
Result<> apply_stable_task_starter_identity(store::Database& connection);

}  // namespace tovik::workers
