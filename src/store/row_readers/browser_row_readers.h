#pragma once
// The queries of saved browser profiles and their row readers: the profile list of the
// controlled browser, and the browser-session entries of the connection list, whose
// storage and location fields are the same for every saved profile. The select_ functions
// read on the caller's connection and fail with the store's text of the statement or of
// the first bad row.

#include <optional>
#include <string>
#include <string_view>
#include <type_traits>
#include <vector>

#include "records/engine/record_declaration.h"
#include "records/results/result_views.h"
#include "store/sqlite/database.h"
#include "store/sqlite/statement.h"
#include "support/result.h"

namespace tovik::store {

// One connection a run can use, as the connection list describes it.
struct ConnectionDescriptor {
    std::string id;
    std::string connection_type;  // "browser_session" or "api_key"
    std::optional<std::string> service_id;
    std::string display_name;
    std::string status;
    std::string credential_storage_location;
    std::vector<std::string> supported_locations;
    bool local_only = false;
    bool secret_persisted_in_sqlite = false;
};

const records::RecordSpec& record_spec(std::type_identity<ConnectionDescriptor>);

// One row of "SELECT p.id, p.name, p.site_name, p.start_url, p.status, p.last_used_at,
// p.created_at, p.updated_at, <the number of workers bound to p>, <the task using p>
// FROM browser_profiles p ...", read in column order.
Result<records::BrowserProfile> read_browser_profile_row(const Row& row);

// Every saved profile with the number of workers bound to it and the task using it, by site
// name, then name.
Result<std::vector<records::BrowserProfile>> select_browser_profiles(Database& connection);

// The name of the task whose live run (running, paused, waiting, or waiting for approval)
// holds the session of profile `profile_id`; none when no live run does. Reads only.
Result<std::optional<std::string>> select_task_using_profile(Database& connection, std::string_view profile_id);

// One row of "SELECT id,name,site_name,status FROM browser_profiles ...", read in the
// order 0, 2, 1, 3: a "browser_session" connection kept in the local web view data store,
// usable only on this device while the user is present, whatever the profile's status.
Result<ConnectionDescriptor> read_browser_connection_row(const Row& row);

// Every saved profile as a browser-session connection, the most recently updated first.
Result<std::vector<ConnectionDescriptor>> select_browser_connections(Database& connection);

}  // namespace tovik::store
