/*
 * Saves, lists and finds website sessions in browser_profiles and builds the options for their
 * windows. A save trims and checks the typed fields before it opens the store, upserts one row and
 * answers the record as the list query reads it back. The key derived from the profile id both
 * fills data_store_identifier and names the data folder, so windows built for the same id share
 * that folder.
 */
#include "browser/profiles/profiles.h"

#include "browser/profiles/profile_network.h"
#include "ipc/window_labels.h"
#include "platform/folders.h"
#include "store/row_readers/browser_row_readers.h"
#include "store/time_and_ids/clock.h"
#include "store/sqlite/connection.h"
#include "store/time_and_ids/ids.h"
#include "store/sqlite/query.h"
#include "store/sqlite/statement.h"
#include "support/text.h"
#include "support/url.h"

namespace tovik::browser {

namespace {

// The start address is kept as typed; the parse only decides whether it may be kept.
Result<> check_start_address(const std::string& address) {
    auto url = support::Url::parse(address);
    if (!url)
        return fail("Enter a valid web address");
    // An address can parse and still not be a web page, as a file: address does, so the scheme is
    // tested separately.
    if (url->scheme() != "http" && url->scheme() != "https")
        return fail("Only http and https websites are supported");
    // A user name or password in the address would be stored and shown in the clear.
    if (url->has_credentials())
        return fail("Choose an http or https page without credentials in its address.");
    return {};
}

}  // namespace

Result<std::vector<records::BrowserProfile>> list_browser_profiles(store::Database& connection) {
    return store::select_browser_profiles(connection);
}

std::optional<records::BrowserProfile> take_browser_profile_by_id(
    std::vector<records::BrowserProfile> profiles, std::string_view id) {
    // The vector is this function's own, so the match can be moved out of it without touching the
    // caller's data.
    for (auto& profile : profiles)
        if (profile.id == id)
            return std::move(profile);
    return std::nullopt;
}

Result<bool> browser_profile_exists(store::Database& connection, std::string_view id) {
    // EXISTS yields one row holding 1 or 0, so an unknown id answers false instead of finding no
    // row.
    return store::query_bool(connection, "SELECT EXISTS(SELECT 1 FROM browser_profiles WHERE id=?1)", id);
}

Result<std::string> required_field_error(std::string_view text, std::string_view label) {
    std::string_view trimmed = support::trim_white_space(text);
    if (trimmed.empty())
        return fail(std::string(label) + " is required");
    return std::string(trimmed);
}

Result<records::BrowserProfile> save_browser_profile(const records::BrowserProfileInput& input) {
    auto name = TRY(required_field_error(input.name, "Session name"));
    auto site_name = TRY(required_field_error(input.site_name, "Website"));
    auto start_url = TRY(required_field_error(input.start_url, "Sign-in URL"));
    TRY(check_start_address(start_url));

    auto connection = TRY(store::open_database());
    // A given id is used even when no row has it yet; the insert then creates the profile under
    // that id.
    std::string id = input.id ? *input.id : store::new_id("profile");
    std::int64_t now = store::now_ms();
    // "excluded" names the row the insert tried to add. The clause covers a conflict on id only: a
    // new id whose data_store_identifier is already taken fails the statement.
    auto statement = TRY(connection.prepare(
        "INSERT INTO browser_profiles (id, name, site_name, start_url, data_store_identifier, "
        "status, created_at, updated_at) VALUES (?1, ?2, ?3, ?4, ?5, 'ready', ?6, ?6) "
        "ON CONFLICT(id) DO UPDATE SET name=excluded.name, site_name=excluded.site_name, "
        "start_url=excluded.start_url, updated_at=excluded.updated_at"));
    TRY(statement.bind_all(id, name, site_name, start_url, ipc::browser_profile_key(id), now));
    TRY(statement.run());

    auto saved = take_browser_profile_by_id(TRY(list_browser_profiles(connection)), id);
    if (!saved)
        return fail("Session could not be saved");
    return std::move(*saved);
}

Result<std::filesystem::path> browser_profile_data_directory(std::string_view profile_id) {
    auto local = platform::app_local_data_dir();
    if (!local)
        return fail("The local browser data directory is unavailable.");
    return *local / "BrowserProfiles" / ipc::browser_profile_key(profile_id);
}

Result<platform::shell::WindowOptions> profile_pane_builder(std::string_view label,
                                                            std::string_view address,
                                                            std::string_view profile_id) {
    platform::shell::WindowOptions options;
    options.label = label;
    options.url = address;
    options.data_directory = TRY(browser_profile_data_directory(profile_id));
    // Asking for the address starts the proxy on first use, so a proxy that cannot listen fails
    // the whole window instead of leaving it without one.
    options.network_proxy = TRY(profile_network_proxy(profile_id));
    return options;
}

}  // namespace tovik::browser
