/*
 * Finds the browser profile a worker is bound to, or makes one and binds it. The outermost call
 * opens an immediate transaction, inside which the binding is read; for an unbound worker, the
 * steps give a starting page, and the new profile is inserted, bound and read back. An error on
 * the way returns before the commit, so a half-made profile is not kept.
 */
#include "runs/browser/worker_browser_session.h"

#include "browser/profiles/profiles.h"
#include "browser/profiles/task_profile_names.h"
#include "ipc/window_labels.h"
#include "json/parse.h"
#include "records/workers/step_type.h"
#include "run_records/worker_records.h"
#include "store/time_and_ids/clock.h"
#include "store/time_and_ids/ids.h"
#include "store/sqlite/query.h"
#include "store/sqlite/transaction.h"
#include "support/url.h"
#include "workers/readiness/starting_action.h"
#include "workers/definition/worker_queries.h"

namespace tovik::runs {

Result<records::BrowserProfile> create_worker_browser_profile(store::Database& connection,
                                                              std::string_view worker_id,
                                                              std::string_view starting_page) {
    auto name = TRY(store::query_row(
        connection, "SELECT name FROM workers WHERE id=?1", [](const store::Row& row) { return row.text(0); },
        worker_id));
    if (!name)
        return fail("The store answered no value.");
    const std::string profile_id = store::new_id("profile");
    const std::int64_t now = store::now_ms();
    // The fallback for a starting page that does not parse or has no host: about:blank, for
    // instance, gives "Web", while a page with a host gives that host name.
    std::string site_name = "Web";
    if (auto url = support::Url::parse(starting_page); url && !url->hostname().empty())
        site_name = url->hostname();
    // The row goes in before the worker is bound to it, so the binding names an existing profile.
    // Both creation and update time take the one value bound as ?6.
    TRY(store::execute(connection,
                       "INSERT INTO browser_profiles (id,name,site_name,start_url,data_store_identifier,status,"
                       "created_at,updated_at) VALUES (?1,?2,?3,?4,?5,'ready',?6,?6)",
                       profile_id, browser::task_profile_name(*name), site_name, starting_page,
                       ipc::browser_profile_key(profile_id), now));
    TRY(run_records::set_worker_browser_profile(connection, worker_id, profile_id, now));
    // Read back through the profile list, so the answer is the stored record rather than one put
    // together here.
    auto profile = browser::take_browser_profile_by_id(TRY(browser::list_browser_profiles(connection)), profile_id);
    if (!profile)
        return fail("Could not create worker browser");
    return std::move(*profile);
}

Result<std::string> task_browser_starting_page(const std::vector<records::WorkerStep>& steps) {
    const records::WorkerStep* first = nullptr;
    // The strict comparison keeps the earlier step on a tie: with enabled open_page steps at
    // positions 4, 2, 2, the first 2 replaces the 4 and the second 2 changes nothing. `first`
    // points into `steps`, so nothing is copied.
    for (const records::WorkerStep& step : steps)
        if (step.is_enabled && step.step_type == records::step_types::open_page &&
            (!first || step.position < first->position))
            first = &step;
    if (!first)
        return fail("Add an enabled Open a website step before opening this task's browser.");
    TRY(workers::check_open_page_start(*first));
    auto settings = json::parse(first->config_json);
    // The order of the tests matters: the text must have parsed to an object holding "url" before
    // the key is indexed, as indexing an array by key throws and indexing a missing key would
    // insert a null.
    if (!settings || !settings->is_object() || !settings->contains("url") || !(*settings)["url"].is_string())
        return fail("Choose a starting page before opening this task's browser.");
    return (*settings)["url"].get<std::string>();
}

Result<records::BrowserProfile> load_assigned_browser_session(store::Database& connection,
                                                              std::string_view worker_id) {
    auto bound = TRY(store::query_row(
        connection, "SELECT browser_profile_id FROM workers WHERE id=?1",
        [](const store::Row& row) { return row.optional_text(0); }, worker_id));
    // Two levels of optional: the outer is empty when no worker row exists, the inner when the row
    // has no profile id. Only a present id takes this branch.
    if (bound && *bound) {
        auto profile = browser::take_browser_profile_by_id(TRY(browser::list_browser_profiles(connection)), **bound);
        if (!profile)
            return fail("Assigned browser session is missing");
        return std::move(*profile);
    }
    auto steps = TRY(workers::load_worker_steps(connection, worker_id));
    auto starting_page = TRY(task_browser_starting_page(steps));
    return create_worker_browser_profile(connection, worker_id, starting_page);
}

Result<records::BrowserProfile> resolve_worker_browser_profile(store::Database& connection,
                                                               std::string_view worker_id) {
    // Immediate takes the write lock before the binding is read. Two callers therefore cannot both
    // find the worker unbound and each make a profile; the later one sees the first one's binding.
    auto transaction = TRY(store::Transaction::begin(connection, store::TransactionKind::Immediate));
    auto profile = TRY(load_assigned_browser_session(connection, worker_id));
    TRY(transaction.commit());
    return profile;
}

}  // namespace tovik::runs
