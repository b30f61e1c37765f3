/*
 * Chooses a browser profile for a worker, opens the focused browser on it and answers that
 * profile. The command handler fills a request, and which run id it carries decides the path: none
 * leads to the worker's own profile, an active or failed run id to the profile whose runtime row
 * still names that run. The choice is made on a store connection that is closed before the window
 * work begins, and the profile is marked as opened only once the browser has opened.
 */
#include "runs/browser/worker_browser.h"

#include "browser/focused/focused_browser.h"
#include "browser/profiles/profile_opening.h"
#include "browser/profiles/profiles.h"
#include "ipc/command_args.h"
#include "ipc/command_table.h"
#include "runs/browser/worker_browser_session.h"
#include "runs/recovery/gone_page_repair.h"
#include "store/carriers/run_carriers.h"
#include "store/sqlite/connection.h"
#include "store/sqlite/query.h"

namespace tovik::runs {

namespace {

// The one profile that holds the worker's active run, while the run is active.
Result<std::optional<std::string>> find_active_run_profile(store::Database& connection, std::string_view worker_id,
                                                           std::string_view run_id) {
    // The aggregates fold the matching runtime rows into one, and HAVING drops it unless exactly
    // one row matched and that row names this worker too. With no match, or a run named by two
    // profiles, the query gives no row rather than an arbitrary profile.
    auto row = TRY(store::query_row(
        connection,
        "SELECT MIN(b.profile_id) FROM browser_runtime_state b JOIN worker_runs r ON r.id=b.run_id "
        "WHERE r.worker_id=?1 AND r.id=?2 AND r.status IN ('running','paused','waiting','approval_required') "
        "HAVING COUNT(*)=1 AND MIN(b.worker_id)=?1",
        [](const store::Row& row) { return row.optional_text(0); }, worker_id, run_id));
    return row ? *row : std::nullopt;
}

// Requires exactly one of the two run ids, which choose_profile has checked: without an active id,
// the failed id is dereferenced unchecked.
Result<std::string> choose_run_profile(store::Database& connection, const WorkerBrowserRequest& request) {
    if (request.active_run_id) {
        auto profile = TRY(find_active_run_profile(connection, request.worker_id, *request.active_run_id));
        if (!profile)
            return fail("This run has left the browser. Its progress is available in run history.");
        return std::move(*profile);
    }
    auto held = TRY(find_failed_browser_run(connection, request.worker_id));
    // The worker's browser may by now hold a different failed run, so the ids must agree: asking
    // for run A while run B is held is refused instead of showing B's page.
    if (!held || held->run_id != *request.failed_run_id)
        return fail("The task browser has moved on. You can still review this run\u2019s saved steps.");
    return held->profile_id;
}

// Only the path without a run id can create a profile. Both run paths look up what the runtime
// rows name and change nothing.
Result<records::BrowserProfile> choose_profile(store::Database& connection, const WorkerBrowserRequest& request) {
    if (request.failed_run_id && request.active_run_id)
        return fail("Choose one run to open in the browser.");
    if (!request.failed_run_id && !request.active_run_id)
        return resolve_worker_browser_profile(connection, request.worker_id);
    auto profile_id = TRY(choose_run_profile(connection, request));
    auto profile = browser::take_browser_profile_by_id(TRY(browser::list_browser_profiles(connection)), profile_id);
    if (!profile)
        return fail("The run\u2019s browser session is unavailable.");
    return std::move(*profile);
}

Result<platform::shell::AnswerBody> open_worker_browser_command(const ipc::CommandArgs& args,
                                                                const ipc::CommandContext& context) {
    WorkerBrowserRequest request;
    request.worker_id = TRY(args.required<std::string>("id"));
    // Either id may be left out; leaving out both asks for the worker's own browser, and giving
    // both is refused in choose_profile.
    request.failed_run_id = TRY(args.optional<std::string>("failedRunId"));
    request.active_run_id = TRY(args.optional<std::string>("activeRunId"));
    return ipc::written_answer(TRY(open_worker_browser(context.app, request)));
}

}  // namespace

// The joins carry the conditions: the runtime row must belong to the worker, sit in the profile
// the worker is bound to now, and name a failed run of that worker. Rebinding the worker to
// another profile therefore ends the match.
Result<std::optional<HeldFailedRun>> find_failed_browser_run(store::Database& connection, std::string_view worker_id) {
    return store::query_row(
        connection,
        "SELECT r.id,b.profile_id FROM browser_runtime_state b "
        "JOIN workers w ON w.id=b.worker_id AND w.browser_profile_id=b.profile_id "
        "JOIN worker_runs r ON r.worker_id=w.id AND r.id=b.run_id "
        "WHERE w.id=?1 AND r.status='failed' AND b.control_state IN ('needs_attention','failed')",
        [](const store::Row& row) -> Result<HeldFailedRun> { return HeldFailedRun{TRY(row.text(0)), TRY(row.text(1))}; },
        worker_id);
}

Result<records::BrowserProfile> open_worker_browser(const platform::shell::AppHandle& app,
                                                    const WorkerBrowserRequest& request) {
    records::BrowserProfile profile;
    browser::NewPaneStart start = browser::NewPaneStart::starting_page;
    {
        // This connection lives only to the end of the block, so it is not held open while the
        // browser opens. A profile made here is already committed and stays even if the opening
        // then fails.
        auto connection = TRY(store::open_database());
        profile = TRY(choose_profile(connection, request));
        // A failed run that does not go on past a form it sent stood on the website's answer,
        // which only sending the form again brings back, and the task's page is one it had
        // left: its pane opens no page, and the controls say why and how to run the task
        // again. A pane still there is shown as it stands.
        if (request.failed_run_id) {
            store::CarrierCheck carriers(connection, store::RepairTime::later);
            // Only the presence of a refusal counts here; its content is not used.
            if (TRY(read_retry_refusal(connection, *request.failed_run_id, carriers)))
                start = browser::NewPaneStart::blank;
        }
    }
    TRY(browser::open_focused_browser(app, profile, request.worker_id, browser::PaneShowing::by_person, start));
    // The person has the task's browser in front of them, where they may sign in.
    auto connection = TRY(store::open_database());
    // Reached only when the browser opened, since a failure above returns first. The answered
    // profile was read before this mark, so it does not reflect it.
    TRY(browser::mark_browser_profile_opened(connection, profile.id));
    return profile;
}

void register_worker_browser_commands(ipc::CommandTable& table) {
    // Runs asynchronously because open_worker_browser must stay off the main thread.
    table.add("open_worker_browser", ipc::Execution::asynchronous, open_worker_browser_command);
}

}  // namespace tovik::runs
