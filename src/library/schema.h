#pragma once
// The tables of the local task library and the marketplace client's journals: saved
// packages and packs, signed receipts, installations, trials, adoption receipts, the
// request journals, and the pins of bundled child versions.

#include <string_view>

#include "store/sqlite/database.h"
#include "support/result.h"

namespace tovik::library {

// The library block of the initial schema, in its order: task_marketplace_packages to
// task_library_version_trials with their indexes and immutability triggers, the
// back-fill of installations from "marketplace_task_installed" activity, then
// task_marketplace_packs, task_marketplace_pack_items and task_library_pack_installations.
std::string_view library_tables_ddl();

// task_library_bundle_pins: the child version that each member of a bundled package was
// pinned to when a worker was installed from it.
Result<> create_task_library_bundle_pins_table(store::Database& connection);

}  // namespace tovik::library
