/*
 * Picks where a called task runs by trying the cases in a fixed order: no browser, the worker's
 * assigned profile, then a saved starting page. The other two entry points build on that one
 * resolver, one narrowing its answer to a profile and one comparing it with what a child was
 * frozen with. Nothing is cached between calls, so each call repeats the callable checks and sees
 * the worker and profile rows as they are now.
 */
#include "runs/calls/called_task_browser.h"

#include <algorithm>
#include <optional>
#include <set>

#include <nlohmann/json.hpp>

#include "browser/websites/website_origins.h"
#include "records/workers/step_type.h"
#include "store/sqlite/query.h"
#include "task_calls/callables/callable_contract.h"
#include "task_calls/callables/callable_execution_scope.h"
#include "workers/plans/plan_validation.h"
#include "workers/readiness/run_step_checks.h"

namespace tovik::runs {

namespace {

struct ProfileRow {
    std::string id;
    std::string start_url;
    std::string status;
};

// Columns are read by position, so this depends on the order id, start_url, status in the query. A
// null start address becomes empty text and is judged by the website check like any other address.
Result<ProfileRow> read_profile_row(const store::Row& row) {
    return ProfileRow{TRY(row.text(0)), TRY(row.optional_text(1)).value_or(""), TRY(row.text(2))};
}

// The enabled "open_page" action with the lowest position (the first listed among equals).
const records::ActionSnapshot* first_open_page(const records::Snapshot& snapshot) {
    const records::ActionSnapshot* first = nullptr;
    // The strict comparison keeps the earlier action on a tie: positions 3, 1, 1 give the second
    // action. The result points into the snapshot and is null when no enabled action matches.
    for (const records::ActionSnapshot& action : snapshot.actions)
        if (action.enabled && action.step_type == records::step_types::open_page &&
            (!first || action.position < first->position))
            first = &action;
    return first;
}

}  // namespace

Result<CalledWorkerBrowser> resolve_called_worker_browser(store::Database& connection,
                                                          const records::Snapshot& snapshot) {
    TRY(task_calls::check_callable_contract(snapshot, workers::plan_services()));
    TRY(task_calls::check_callable_execution_scope(snapshot));
    // Two levels of absence matter here: an empty outer value means there is no worker row, an
    // empty inner one means the worker exists without an assigned profile.
    auto worker = TRY(store::query_row(
        connection, "SELECT browser_profile_id FROM workers WHERE id=?1",
        [](const store::Row& row) { return row.optional_text(0); }, snapshot.task_id));
    if (!worker)
        return fail("The called Worker is no longer installed on this device.");
    // Comes after the worker lookup, so a local task is still refused once its worker is gone. Any
    // assigned profile is ignored for it.
    if (all_step_settings_valid(snapshot))
        return called_browser::Local{};
    const std::set<std::string>& declared = snapshot.permissions.browser_origins;
    if (!*worker) {
        // Only this first page action counts. If its settings are not an object or hold no text
        // under "url", the call is refused without trying a later action.
        const records::ActionSnapshot* open_page = first_open_page(snapshot);
        const nlohmann::json* url = nullptr;
        if (open_page && open_page->config.is_object())
            if (auto found = open_page->config.find("url"); found != open_page->config.end() && found->is_string())
                url = &*found;
        if (!url)
            return fail("Set up the called Worker\u2019s own browser profile or save a version with an explicit "
                        "starting website.");
        if (!browser::check_address_in_allowed_websites(declared, url->get<std::string>()))
            return fail("The saved starting page needs to be on a website declared by this Worker.");
        return called_browser::ExplicitStart{url->get<std::string>()};
    }
    auto profile = TRY(store::query_row(connection, "SELECT id,start_url,status FROM browser_profiles WHERE id=?1",
                                        read_profile_row, **worker));
    if (!profile)
        return fail("The called task's assigned browser profile is missing.");
    if (profile->status != "ready")
        return fail("The called task's browser profile is not ready. Review its local setup first.");
    // The profile can be edited apart from the saved version, so its start page is compared with
    // the websites this version declares.
    if (!browser::check_address_in_allowed_websites(declared, profile->start_url))
        return fail("The called task's browser start page is outside its declared websites. Review its own browser "
                    "profile before running it.");
    return called_browser::Profile{profile->id, profile->start_url};
}

Result<called_browser::Profile> require_called_worker_profile(store::Database& connection,
                                                              const records::Snapshot& snapshot) {
    CalledWorkerBrowser browser = TRY(resolve_called_worker_browser(connection, snapshot));
    if (std::holds_alternative<called_browser::Local>(browser))
        return fail("This local task uses its own execution session and does not need a browser profile.");
    if (std::holds_alternative<called_browser::ExplicitStart>(browser))
        return fail("The called Worker needs its own browser profile before this run can continue.");
    // Both other alternatives have returned above, so the get cannot throw.
    return std::get<called_browser::Profile>(std::move(browser));
}

Result<> check_called_profile_unchanged(store::Database& connection, const records::Snapshot& snapshot,
                                        std::string_view frozen_child_profile_id) {
    if (all_step_settings_valid(snapshot)) {
        // Run for its refusals alone; the answer is dropped. The frozen id must then carry the
        // local prefix, so "local-run:7" passes and a plain profile id is refused.
        TRY(resolve_called_worker_browser(connection, snapshot));
        if (!frozen_child_profile_id.starts_with("local-run:"))
            return fail("A local child cannot acquire a browser profile.");
        return {};
    }
    called_browser::Profile profile = TRY(require_called_worker_profile(connection, snapshot));
    if (profile.id != frozen_child_profile_id)
        return fail("The called task's assigned profile changed. Review its current local setup before continuing.");
    return {};
}

}  // namespace tovik::runs
