#pragma once
// The tables of the controlled browser: saved profiles, each profile's runtime state, and
// the navigation in flight per profile.

#include <string_view>

#include "store/sqlite/database.h"
#include "support/result.h"

namespace tovik::browser {

// browser_profiles with idx_browser_profiles_site; data_store_identifier is unique.
std::string_view browser_profiles_ddl();
// browser_runtime_state, one row per profile, deleted with its profile.
std::string_view browser_runtime_state_ddl();

// browser_navigation_attempts (one row per profile). No migration number is recorded.
Result<> ensure_browser_navigation_attempts_table(store::Database& connection);

}  // namespace tovik::browser
