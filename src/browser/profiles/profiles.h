#pragma once
// Saved browser profiles ("website sessions"): a named identity for one website with a
// browsing-data store of its own, which every pane and sign-in window of the profile uses.

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/shell/shell.h"
#include "records/runs/browser_inputs.h"
#include "records/results/result_views.h"
#include "store/sqlite/database.h"
#include "support/result.h"

namespace tovik::browser {

// Every profile, ordered by site name and then name, each with the number of workers
// bound to it. Fails with the store's text.
Result<std::vector<records::BrowserProfile>> list_browser_profiles(store::Database& connection);

// The first profile whose id equals `id` byte for byte.
std::optional<records::BrowserProfile> take_browser_profile_by_id(
    std::vector<records::BrowserProfile> profiles, std::string_view id);

Result<bool> browser_profile_exists(store::Database& connection, std::string_view id);

// The trimmed text, or "{label} is required" when nothing is left.
Result<std::string> required_field_error(std::string_view text, std::string_view label);

// Creates a profile (no id: a new one) or renames an existing one; its status, last use,
// creation time and data store never change by saving. Opens its own connection. Fails
// with "{Session name|Website|Sign-in URL} is required", "Enter a valid web address",
// "Only http and https websites are supported", "Choose an http or https page without
// credentials in its address.", "Session could not be saved" or the store's text.
Result<records::BrowserProfile> save_browser_profile(const records::BrowserProfileInput& input);

// $XDG_STATE_HOME/app.tovik.desktop/BrowserProfiles/{profile key}. Fails with "The
// local browser data directory is unavailable." when there is no home.
Result<std::filesystem::path> browser_profile_data_directory(std::string_view profile_id);

// A window of the profile at `address`, whose web view keeps its data in the profile's
// store, shared with every other window of the profile, and reaches the network through
// the profile's proxy (profile_network.h).
Result<platform::shell::WindowOptions> profile_pane_builder(std::string_view label,
                                                            std::string_view address,
                                                            std::string_view profile_id);

}  // namespace tovik::browser
