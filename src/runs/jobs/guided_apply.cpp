/*
 * Serves the three Guided Apply commands and opens a job's page in the worker's browser. The two
 * changing commands have the change recorded first and get back an optional address, then share
 * finish_guided_change for the event, the page and the answer. Opening a page keeps a fixed order:
 * address check, profile, public-only hold, browser, navigation check, load. A failure while
 * opening is answered as an error although the recorded change stays.
 */
#include "runs/jobs/guided_apply.h"

#include <chrono>
#include <optional>
#include <string>

#include <nlohmann/json.hpp>

#include "browser/focused/focused_browser.h"
#include "browser/focused/focused_navigation.h"
#include "browser/pane/pane_operations.h"
#include "browser/profiles/profile_network.h"
#include "browser/websites/website_origins.h"
#include "ipc/command_args.h"
#include "jobs/guided_batches.h"
#include "jobs/guided_materials.h"
#include "platform/shell/shell.h"
#include "records/jobs/candidate_inputs.h"
#include "runs/browser/worker_browser_session.h"
#include "store/sqlite/connection.h"
#include "support/url.h"
#include "workers/views/worker_detail.h"

namespace tovik::runs {

namespace {

using Answer = platform::shell::AnswerBody;

// Limits the window work that loads the page, not the checks or the opening of the browser before
// it.
constexpr auto k_navigation_deadline = std::chrono::seconds(10);

// The pages reload the worker they show; a shell that cannot deliver the event changes
// nothing about what was recorded.
void announce_update(const platform::shell::AppHandle& app, std::string_view worker_id) {
    app.shell().emit_event(k_guided_application_updated, nlohmann::json{{"workerId", worker_id}});
}

// The commit, then the event, then the employer page, then the worker's detail: the pages
// refresh even when the page then fails to open, and the failure names what to do next.
Result<Answer> finish_guided_change(const platform::shell::AppHandle& app, store::Database& connection,
                                    std::string_view worker_id, const std::optional<std::string>& address,
                                    std::string_view open_failure) {
    announce_update(app, worker_id);
    if (address) {
        // The change is already recorded here, so the prefix tells the user that, and it ends in a
        // space for the cause joined to it.
        if (auto opened = open_guided_job(app, connection, worker_id, *address); !opened)
            return fail(std::string(open_failure) + opened.error());
    }
    // Read last, so the answer shows the worker as it is after the change and the opening.
    return ipc::written_answer(TRY(workers::load_worker_detail(connection, worker_id)));
}

Result<Answer> update_guided_application_command(const ipc::CommandArgs& args, const ipc::CommandContext& context) {
    auto input = TRY(args.required<records::UpdateGuidedApplicationInput>("input"));
    auto connection = TRY(store::open_database());
    // A failure returns here, before the event, so the pages are not told to reload for a change
    // that was not made.
    auto next = TRY(jobs::record_guided_application_outcome(connection, input));
    return finish_guided_change(context.app, connection, input.worker_id, next,
                                "Outcome recorded. Reopen Guided Apply to open the next job. ");
}

Result<Answer> continue_guided_applications_command(const ipc::CommandArgs& args,
                                                    const ipc::CommandContext& context) {
    auto worker_id = TRY(args.required<std::string>("workerId"));
    auto queue_item_id = TRY(args.optional<std::string>("queueItemId"));
    auto connection = TRY(store::open_database());
    auto address = TRY(jobs::continue_guided_application_batch(connection, worker_id, queue_item_id));
    return finish_guided_change(context.app, connection, worker_id, address,
                                "This application is active. Choose Continue applying to reopen its website. ");
}

Result<Answer> get_guided_application_materials_command(const ipc::CommandArgs& args, const ipc::CommandContext&) {
    auto worker_id = TRY(args.required<std::string>("workerId"));
    auto queue_item_id = TRY(args.required<std::string>("queueItemId"));
    return TRY(jobs::get_guided_application_materials(worker_id, queue_item_id));
}

// The employer page Guided Apply may open: an http(s) address without a user name or
// password, on a public host. Each refusal names Guided Apply's own rule, since the task
// may declare no website permissions at all.
Result<std::string> guided_posting_address(std::string_view address) {
    auto url = support::Url::parse(address);
    // The parse result is tested first, since the scheme and credential tests read through it.
    if (!url || (url->scheme() != "http" && url->scheme() != "https") || url->has_credentials())
        return fail("Guided Apply opens job postings only at complete HTTP(S) addresses without a user name or "
                    "password.");
    if (!browser::has_public_host(*url))
        return fail("Guided Apply opens job postings only on public websites, not on local or private addresses.");
    // The parsed address goes on instead of the raw text, so the later steps work with what was
    // tested here.
    return url->href();
}

}  // namespace

Result<> open_guided_job(const platform::shell::AppHandle& app, store::Database& connection,
                         std::string_view worker_id, std::string_view address) {
    // Comes before the steps that act on the profile, so a refused address neither changes its
    // network rule nor opens a browser.
    const std::string page = TRY(guided_posting_address(address));
    auto profile = TRY(resolve_worker_browser_profile(connection, worker_id));
    // Set before the browser opens, so that what it loads on opening falls under the rule too. It
    // is not undone here when a later step fails.
    browser::hold_profile_to_public_destinations(profile.id);
    TRY(browser::open_focused_browser(app, profile, std::string(worker_id)));
    const std::string checked = TRY(browser::check_focused_navigation(profile.id, page));
    // The lambda holds copies of the handle, the identifier and the address, so it does not depend
    // on this function's locals. It loads `checked`, the result of the navigation check, not
    // `page`.
    return browser::run_window_work(
        app, [app, id = profile.id, checked] { return browser::load_in_focused_site(app.shell(), id, checked); },
        k_navigation_deadline);
}

void register_guided_apply_commands(ipc::CommandTable& table) {
    // The two changing commands are asynchronous because open_guided_job must not run on the main
    // thread. The materials command opens no page, so it can be synchronous.
    table.add("update_guided_application", ipc::Execution::asynchronous, update_guided_application_command);
    table.add("continue_guided_applications", ipc::Execution::asynchronous, continue_guided_applications_command);
    table.add("get_guided_application_materials", ipc::Execution::synchronous, get_guided_application_materials_command,
              ipc::StoreUse::reads);
}

}  // namespace tovik::runs
