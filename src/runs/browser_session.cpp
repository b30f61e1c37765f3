/*
 * Finds the browser profile bound to a worker, or creates one when it is first needed and binds
 * it. The worker's steps are read for a starting address only when no profile is bound. Both paths
 * end in take_profile, so the caller receives the record as it is stored. Creation writes two
 * tables and begins no transaction itself, which is why the caller's must cover it.
 */
#include "runs/browser_session.h"

#include <nlohmann/json.hpp>

#include "browser/profiles.h"
#include "ipc/window_labels.h"
#include "json/parse.h"
#include "store/clock.h"
#include "store/ids.h"
#include "store/query.h"
#include "support/url.h"
#include "workers/starting_action.h"
#include "workers/worker_queries.h"

namespace tovik::runs {

namespace {

Result<records::BrowserProfile> take_profile(store::Database& connection, std::string_view profile_id,
                                             std::string_view missing) {
    // The caller supplies the failure text because the same absence means a lost profile in one
    // place and a failed creation in the other.
    auto profile = browser::take_browser_profile_by_id(TRY(browser::list_browser_profiles(connection)), profile_id);
    if (!profile)
        return fail(std::string(missing));
    return std::move(*profile);
}

// The address of the enabled "open_page" step with the lowest position, the earlier in the
// list on a tie.
Result<std::string> task_browser_starting_page(const std::vector<records::WorkerStep>& steps) {
    const records::WorkerStep* first = nullptr;
    for (const records::WorkerStep& step : steps)
        if (step.is_enabled && step.step_type == "open_page" && (!first || step.position < first->position))
            first = &step;
    if (!first)
        return fail("Add an enabled Open a website step before opening this task's browser.");
    // Runs before the settings are read, because `at` and `get` below throw on a missing or
    // non-text url instead of returning a failure.
    TRY(workers::check_open_page_start(*first));
    auto settings = TRY(json::parse(first->config_json));
    return settings.at("url").get<std::string>();
}

}  // namespace

Result<records::BrowserProfile> load_assigned_browser_session(store::Database& connection,
                                                              std::string_view worker_id) {
    auto assigned = TRY(store::query_row(
        connection, "SELECT browser_profile_id FROM workers WHERE id=?1",
        [](const store::Row& row) { return row.optional_text(0); }, worker_id));
    // The outer value is empty when the worker does not exist, the inner one when it has no
    // profile. Both go on to creation, where an unknown worker is stopped by the name lookup at
    // the latest.
    if (assigned && *assigned)
        return take_profile(connection, **assigned, "Assigned browser session is missing");
    auto steps = TRY(workers::load_worker_steps(connection, worker_id));
    std::string start_url = TRY(task_browser_starting_page(steps));
    return create_worker_browser_profile(connection, worker_id, start_url);
}

Result<records::BrowserProfile> create_worker_browser_profile(store::Database& connection,
                                                              std::string_view worker_id,
                                                              std::string_view start_url) {
    auto name = TRY(store::query_row(
        connection, "SELECT name FROM workers WHERE id=?1", [](const store::Row& row) { return row.text(0); },
        worker_id));
    if (!name)
        return fail("Query returned no rows");
    std::string profile_id = store::new_id("profile");
    std::int64_t now = store::now_ms();
    // Kept when the address does not parse or has no host; neither case fails the creation.
    std::string site_name = "Web";
    if (auto url = support::Url::parse(start_url); url && !url->hostname().empty())
        site_name = url->hostname();
    TRY(store::execute(connection,
                       "INSERT INTO browser_profiles (id,name,site_name,start_url,data_store_identifier,status,"
                       "created_at,updated_at) VALUES (?1,?2,?3,?4,?5,'ready',?6,?6)",
                       profile_id, *name + " browser", site_name, start_url, ipc::browser_profile_key(profile_id),
                       now));
    // Without this binding the next load would find no profile and create another one.
    TRY(store::execute(connection, "UPDATE workers SET browser_profile_id=?2,updated_at=?3 WHERE id=?1", worker_id,
                       profile_id, now));
    return take_profile(connection, profile_id, "Could not create worker browser");
}

}  // namespace tovik::runs
