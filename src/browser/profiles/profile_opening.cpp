/*
 * Opens a profile's browser and updates its status and times in the store. Opening reads the row,
 * shows the browser, writes the update and reads the row again, each step running only when the
 * one before it succeeded.
 */
#include "browser/profiles/profile_opening.h"

#include "browser/focused/focused_browser.h"
#include "browser/profiles/profiles.h"
#include "store/time_and_ids/clock.h"
#include "store/sqlite/connection.h"
#include "store/sqlite/statement.h"

namespace tovik::browser {

namespace {

Result<records::BrowserProfile> find_profile(store::Database& connection, std::string_view id) {
    auto profile = take_browser_profile_by_id(TRY(list_browser_profiles(connection)), id);
    if (!profile)
        return fail("Browser session not found");
    return std::move(*profile);
}

}  // namespace

Result<records::BrowserProfile> open_browser_profile(const platform::shell::AppHandle& app, std::string_view id) {
    auto connection = TRY(store::open_database());
    auto profile = TRY(find_profile(connection, id));
    TRY(open_focused_browser(app, profile, std::nullopt));
    TRY(mark_browser_profile_opened(connection, id));
    // The record read earlier still holds the old status and times.
    return find_profile(connection, id);
}

Result<> mark_browser_profile_opened(store::Database& connection, std::string_view id) {
    auto statement = TRY(connection.prepare(
        "UPDATE browser_profiles SET status='ready', last_used_at=?2, updated_at=?2 WHERE id=?1"));
    // ?2 is bound once and used twice, so both times get the same millisecond.
    TRY(statement.bind_all(id, store::now_ms()));
    return statement.run();
}

Result<> mark_cleared_profile_in_use(store::Database& connection, std::string_view id) {
    // The status test sits in the UPDATE itself, so no earlier read can go stale before the write.
    auto statement = TRY(connection.prepare(
        "UPDATE browser_profiles SET status='ready', updated_at=?2 WHERE id=?1 AND status='cleared'"));
    TRY(statement.bind_all(id, store::now_ms()));
    return statement.run();
}

}  // namespace tovik::browser
