#include "runs/browser/website_step_dispatch.h"

#include <chrono>
#include <functional>
#include <stop_token>

#include <nlohmann/json.hpp>

#include "browser/websites/browser_scope.h"
#include "browser/pane/navigation_state.h"
#include "browser/pane/open_time_limit.h"
#include "browser/pane/page_dialogs.h"
#include "browser/pane/page_load_state.h"
#include "browser/pane/page_moves.h"
#include "browser/pane/page_step_jobs.h"
#include "browser/pane/pane_operations.h"
#include "browser/pane/run_browser.h"
#include "browser/pane/time_limits.h"
#include "json/parse.h"
#include "json/writer.h"
#include "platform/clock.h"
#include "platform/shell/shell.h"
#include "records/workers/step_type.h"
#include "records/workers/website_step_types.h"
#include "run_records/page_action_records.h"
#include "runs/recovery/gone_page_repair.h"
#include "runs/locations/execution_modes.h"
#include "runs/jobs/job_posting_read.h"
#include "runs/advance/live_run_advance.h"
#include "runs/browser/screenshot_step.h"
#include "runs/browser/website_action_approval.h"
#include "store/time_and_ids/clock.h"
#include "store/sqlite/query.h"
#include "support/url.h"

namespace tovik::runs {

namespace {

constexpr std::int64_t k_open_page_limit_ms = 60000;

// Fails the attempt by its saved choice once the limit passes, unless it ended before: a
// report of its page kept for a busy store is written first, and a failure that meets a
// busy store is kept and written once the store is free. `sentence` says what happened, as
// it stands when the limit passes rather than when a busy store lets the failure be written.
void arm_website_action_watchdog(const platform::shell::AppHandle& app, const StepAttemptIdentity& attempt,
                                 std::int64_t limit_ms, std::function<std::string()> sentence = [] {
                                     return std::string(browser::k_website_action_timed_out);
                                 }) {
    browser::arm_time_limit(app, std::chrono::milliseconds(limit_ms), [app, attempt, sentence = std::move(sentence)] {
        browser::end_in_pane_order(app, attempt.runtime_id,
                                   [attempt, said = sentence()](const platform::shell::AppHandle& later) {
                                       return recover_failed_live_step(later, attempt, Error(said));
                                   });
    });
}

// The durable record of the attempt, written before the page is given it: a process that
// ends from here on leaves a record that says the page may have received it.
Result<> note_handed_to_page(store::Database& connection, const StepAttemptIdentity& attempt,
                             std::string_view step_type, std::string_view page_url) {
    return run_records::note_page_action_about_to_be_made(
        connection, {.run_id = attempt.run_id,
                     .step_run_id = attempt.step_run_id,
                     .attempt_number = attempt.attempt_number,
                     .step_type = step_type,
                     .page_url = page_url,
                     .at = store::now_ms()});
}

// The address the pane's page last reported, as the store keeps it.
Result<std::string> reported_page_address(store::Database& connection, std::string_view profile_id) {
    auto address = TRY(store::query_row(
        connection, "SELECT current_url FROM browser_runtime_state WHERE profile_id=?1",
        [](const store::Row& row) { return row.optional_text(0); }, profile_id));
    return address && *address ? **address : std::string();
}

Result<> open_page(store::Database& connection, const platform::shell::AppHandle& app,
                   const StepAttemptIdentity& attempt, const nlohmann::json& settings) {
    auto url = settings.is_object() ? settings.find("url") : settings.end();
    if (url == settings.end() || !url->is_string())
        return fail("Open page step needs a URL");
    const std::string& address = url->get_ref<const std::string&>();
    auto parsed = support::Url::parse(address);
    if (!parsed)
        return fail("Invalid page URL");
    TRY(store::execute(connection, "UPDATE browser_runtime_state SET current_url=?2,updated_at=?3 WHERE profile_id=?1",
                       attempt.runtime_id, address, store::now_ms()));
    browser::note_run_leaves_page(attempt.runtime_id);
    // What the opened page asks of a person as it loads is this step's.
    browser::forget_page_dialogs(attempt.runtime_id);
    auto navigation = TRY(browser::begin_step_navigation(
        connection, browser::NavigationRequest{attempt.runtime_id, attempt.run_id, attempt.step_run_id,
                                               attempt.attempt_number, std::nullopt, parsed->href()}));
    if (!navigation)
        return {};
    TRY(note_handed_to_page(connection, attempt, records::step_types::open_page.id(), parsed->href()));
    // A page that never arrives (a website that takes the connection and never answers,
    // headers that stall, a port the engine will not use), or one that arrived and never
    // loaded, is told as the open's failure, saying which.
    if (TRY(browser::check_step_browser_session(app, attempt.runtime_id, *navigation)))
        arm_website_action_watchdog(app, attempt, k_open_page_limit_ms, [app, attempt, address = parsed->href()] {
            return browser::open_time_limit_sentence(app, attempt.runtime_id, address, k_open_page_limit_ms / 1000);
        });
    return {};
}

// A test run shows what a full run would read; a full run reads the queued postings one
// page after the other and goes on once none is left.
Result<> read_job_postings(store::Database& connection, const platform::shell::AppHandle& app,
                           const StepAttemptIdentity& attempt, const AdmittedStep& step) {
    if (is_isolated_test_mode(step.execution_mode)) {
        nlohmann::json preview = {{"message",
                                   "A full run opens each newly queued posting and saves its complete readable "
                                   "description before creating a résumé."},
                                  {"previewOnly", true}};
        TRY(complete_step_run(connection, attempt, json::to_text(preview)));
        return advance_live_run(app, attempt.runtime_id, attempt.run_id);
    }
    if (TRY(continue_with_next_browser_step(app, attempt)))
        return {};
    return advance_live_run(app, attempt.runtime_id, attempt.run_id);
}

// Every step handed to the page is noted with the page it began on; only those that wait on
// or read the page follow it when it moves by itself (page_load_resume.h).
Result<> note_step_on_page(store::Database& connection, const StepAttemptIdentity& attempt,
                           std::string_view step_type, const nlohmann::json& settings,
                           const std::optional<std::set<std::string>>& origins) {
    auto shown = TRY(store::query_row(
        connection, "SELECT current_url FROM browser_runtime_state WHERE profile_id=?1",
        [](const store::Row& row) { return row.optional_text(0); }, attempt.runtime_id));
    // On the clock the page's own start is told by.
    const std::int64_t now = std::max<std::int64_t>(platform::system_time_ms(), 0);
    browser::note_step_on_page(attempt.runtime_id,
                               browser::StepOnPage{attempt.run_id, attempt.step_run_id, attempt.attempt_number,
                                                   std::string(step_type), json::to_text(settings), origins,
                                                   shown && *shown ? **shown : std::string(), now, now});
    return {};
}

// The task's page: the address its run's last open asked for, else the page the pane last
// reported. A page a form's post led to is never asked for again.
Result<std::string> task_page_address(store::Database& connection, const StepAttemptIdentity& attempt) {
    auto opened = TRY(store::query_row(
        connection,
        "SELECT json_extract(COALESCE(repair_config_json,config_json_snapshot),'$.url') FROM worker_step_runs "
        "WHERE worker_run_id=?1 AND step_type_snapshot='open_page' AND status='completed' ORDER BY position DESC "
        "LIMIT 1",
        [](const store::Row& row) { return row.optional_text(0); }, attempt.run_id));
    if (opened && *opened && !(*opened)->empty())
        return **opened;
    return reported_page_address(connection, attempt.runtime_id);
}

Result<> reopen_gone_page(store::Database& connection, const platform::shell::AppHandle& app,
                          const StepAttemptIdentity& attempt) {
    auto failed = browser::failed_page_load(attempt.runtime_id);
    if (!failed || !failed->page_process_ended)
        return {};
    // The page the run stood on, as the rule of gone pages names it, else the task's page.
    auto held = TRY(read_page_to_open_again(connection, attempt.run_id));
    const std::string address = held ? *held : TRY(task_page_address(connection, attempt));
    if (address.empty())
        return {};
    // On the clock the page's own start is told by: the load begins after it.
    const double asked_at = static_cast<double>(std::max<std::int64_t>(platform::system_time_ms(), 0));
    if (TRY(browser::load_in_site_pane(app, attempt.runtime_id, address)))
        browser::note_page_leaving(attempt.runtime_id, asked_at);
    return {};
}

}  // namespace

Result<> dispatch_website_step(store::Database& connection, const platform::shell::AppHandle& app,
                               const StepAttemptIdentity& attempt, const AdmittedStep& step,
                               const nlohmann::json& settings) {
    if (step.step_type == records::step_types::open_page)
        return open_page(connection, app, attempt, settings);
    if (step.step_type == records::step_types::read_job_postings)
        return read_job_postings(connection, app, attempt, step);
    // A pane whose page went with its web process shows nothing: the step (a retry, or a
    // later run's) begins on the page the run stood on (the rule of gone pages names it, never
    // a form's answer), else the task's page, loaded again in a fresh process.
    TRY(reopen_gone_page(connection, app, attempt));
    // Every other step acts on, or reads, the page the pane holds: it waits for a load
    // under way, and a page that never loaded (or answered an error) is refused, so that
    // nothing runs on it and nothing of it is kept. An answer that left the page where it
    // was (204, 205) leaves a page to act on.
    const std::stop_token closing = app.valid() ? app.shell().closing() : std::stop_token{};
    if (auto failed = browser::wait_for_page_load(attempt.runtime_id, k_load_under_way_limit, closing)) {
        if (failed->page_stayed.empty())
            return fail(failed->sentence);
        browser::forget_failure_of_kept_page(attempt.runtime_id);
    }
    // The program began to end during the wait: the step is left as it stands, for the
    // next start's recovery, rather than made on a page whose load nobody will tell.
    if (closing.stop_requested())
        return fail(ErrorKind::closing, browser::k_pane_unavailable);
    if (step.step_type == records::step_types::capture_screenshot) {
        start_screenshot_task(app, attempt);
        return {};
    }
    // A website-changing action reaches the page only with its approval standing, whatever
    // admission saw of the pane's last load (it asks nobody while that load's failure
    // stands, and a load since may have cleared it): without one, nothing is sent and the
    // action asks for approval.
    // An approved action carries the page its approval named, on which alone the bridge
    // makes it.
    nlohmann::json approved_page = nullptr;
    if (records::is_website_changing_step_type(step.step_type)) {
        ActionApproval approval = TRY(read_action_approval(connection, step.step_run_id, attempt.attempt_number));
        // Nobody refused an action that was never approved: it only waits, and its step says
        // nothing of a refusal.
        if (!approval.stands) {
            if (TRY(ask_website_action_approval_again(connection, step.step_run_id, attempt.attempt_number,
                                                      k_action_not_approved, AskAgainMessage::on_attempt_only)))
                return advance_live_run(app, attempt.runtime_id, attempt.run_id);
            return {};
        }
        if (approval.page_json)
            if (auto page = json::parse(*approval.page_json); page && page->is_object())
                approved_page = std::move(*page);
        // An approval that names no page is never made on whatever page the pane holds.
        if (approved_page.is_null()) {
            if (TRY(ask_website_action_approval_again(connection, step.step_run_id, attempt.attempt_number,
                                                      k_approved_page_unnamed)))
                return advance_live_run(app, attempt.runtime_id, attempt.run_id);
            return {};
        }
    }
    browser::PageStepJob job{attempt.runtime_id, attempt.run_id, attempt.step_run_id, attempt.attempt_number,
                             step.step_type, &settings,
                             TRY(browser::step_run_allowed_origins(connection, attempt.step_run_id)),
                             approved_page.is_null() ? nullptr : &approved_page};
    if (records::is_website_changing_step_type(step.step_type)) {
        TRY(note_handed_to_page(connection, attempt, step.step_type,
                                TRY(reported_page_address(connection, attempt.runtime_id))));
        browser::note_page_action_under_way(attempt.runtime_id);
    }
    if (step.step_type == records::step_types::click)
        browser::note_click_under_way(attempt.runtime_id);
    // The dialogs the page opens from now on are this step's.
    browser::forget_page_dialogs(attempt.runtime_id);
    TRY(note_step_on_page(connection, attempt, step.step_type, settings, job.allowed_website_origins));
    if (!TRY(browser::evaluate_in_site_pane(app, attempt.runtime_id, browser::build_job_dispatch_script(job))))
        return fail(browser::k_website_session_not_open);
    arm_website_action_watchdog(app, attempt, browser::website_action_time_limit_ms(step.step_type, settings));
    return {};
}

}  // namespace tovik::runs
