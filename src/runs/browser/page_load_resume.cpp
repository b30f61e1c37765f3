#include "runs/browser/page_load_resume.h"

#include <nlohmann/json.hpp>

#include "browser/websites/browser_scope.h"
#include "browser/pane/navigation_state.h"
#include "browser/pane/page_moves.h"
#include "browser/pane/page_step_jobs.h"
#include "browser/pane/run_browser.h"
#include "json/parse.h"
#include "json/writer.h"
#include "platform/clock.h"
#include "records/runs/run_status.h"
#include "records/workers/step_type.h"
#include "runs/advance/live_run_advance.h"
#include "runs/advance/live_step_completion.h"
#include "runs/advance/step_failure.h"
#include "runs/browser/website_action_approval.h"
#include "runs/control/focused_run_state.h"
#include "run_records/page_action_records.h"
#include "runs/jobs/job_posting_read.h"
#include "runs/recovery/gone_page_repair.h"
#include "store/time_and_ids/clock.h"
#include "store/sqlite/connection.h"
#include "store/sqlite/query.h"
#include "store/sqlite/transaction.h"
#include "store/carriers/run_carriers.h"
#include "runs/control/execution_control_state.h"

namespace tovik::runs {

namespace {

Result<> hand_over_posting(const platform::shell::AppHandle& app, store::Database& connection,
                           std::string_view profile_id, const browser::PostingReady& posting,
                           const std::string& document_id) {
    auto origins = TRY(browser::step_run_allowed_origins(connection, posting.step_run_id));
    nlohmann::json allowed = nullptr;
    if (origins)
        allowed = nlohmann::json(std::vector<std::string>(origins->begin(), origins->end()));
    nlohmann::json job = {{"runId", posting.run_id},
                          {"stepRunId", posting.step_run_id},
                          {"attemptNumber", posting.attempt_number},
                          {"queueItemId", posting.queue_item_id},
                          {"documentId", document_id},
                          {"stepType", "read_job_posting"},
                          {"config", json::parse_json_or_empty_object(posting.settings_json)},
                          {"allowedWebsiteOrigins", allowed}};
    std::string script = "if(typeof window.__tovikExecuteStep==='function')window.__tovikExecuteStep(" +
                         json::to_text(job) + ")";
    if (!TRY(browser::evaluate_in_site_pane(app, profile_id, std::move(script))))
        return fail("The website session is not open");
    return {};
}

// A run of the profile waiting for its page, none of whose steps is running, goes to
// running and is advanced; one of several racing loads wins.
Result<> begin_run_waiting_for_page(const platform::shell::AppHandle& app, store::Database& connection,
                                    std::string_view profile_id) {
    auto waiting = TRY(store::query_row(
        connection, "SELECT run_id FROM browser_runtime_state WHERE profile_id=?1 AND control_state='waiting_for_page'",
        [](const store::Row& row) { return row.optional_text(0); }, profile_id));
    if (!waiting || !*waiting)
        return {};
    std::string run_id = **waiting;
    auto statement = TRY(connection.prepare(
        "UPDATE browser_runtime_state SET control_state='running',updated_at=?2 WHERE profile_id=?1 AND run_id=?3 "
        "AND control_state='waiting_for_page' AND EXISTS(SELECT 1 FROM worker_runs WHERE id=?3 AND "
        "status='running') AND NOT EXISTS(SELECT 1 FROM worker_step_runs WHERE worker_run_id=?3 AND "
        "status='running')"));
    TRY(statement.bind_all(profile_id, store::now_ms(), run_id));
    TRY(statement.run());
    if (connection.changes() != 1)
        return {};
    return advance_live_run(app, profile_id, run_id);
}

// The running step of the run that drives the profile's pane, when it is a step that waits
// on or reads the page the pane holds (a wait, a scroll, a read, a sign-in check, a
// picture). A click's or an entry's own report says what became of its page, and an open
// step's navigation is ended by the failed load itself.
Result<std::optional<StepAttemptIdentity>> read_step_on_the_page(store::Database& connection,
                                                                  std::string_view profile_id) {
    return store::query_row(
        connection,
        "SELECT s.worker_run_id,s.id,s.attempt_count FROM worker_step_runs s JOIN browser_runtime_state b ON "
        "b.run_id=s.worker_run_id JOIN worker_runs r ON r.id=s.worker_run_id WHERE b.profile_id=?1 AND "
        "b.control_state='running' AND r.status='running' AND s.status='running' AND s.attempt_count>0 AND "
        "s.step_type_snapshot IN ('wait','scroll','extract_text','extract_links','check_session',"
        "'capture_screenshot') ORDER BY s.position LIMIT 1",
        [profile = std::string(profile_id)](const store::Row& row) -> Result<StepAttemptIdentity> {
            return StepAttemptIdentity{profile, TRY(row.text(0)), TRY(row.text(1)), TRY(row.integer(2))};
        },
        profile_id);
}

// The run that drives the profile's pane and the step it stands at, when that step runs an
// attempt or waits for its approval.
struct StepAtGonePage {
    StepAttemptIdentity attempt;
    bool waits_for_approval = false;
};

Result<std::optional<StepAtGonePage>> read_step_at_gone_page(store::Database& connection,
                                                             std::string_view profile_id) {
    return store::query_row(
        connection,
        "SELECT r.id,sr.id,COALESCE(sr.attempt_count,0),sr.status FROM browser_runtime_state b JOIN worker_runs r "
        "ON r.id=b.run_id JOIN worker_step_runs sr ON sr.id=(SELECT o.id FROM worker_step_runs o WHERE "
        "o.worker_run_id=r.id AND o.status IN ('running','approval_required') ORDER BY CASE o.status WHEN "
        "'running' THEN 0 ELSE 1 END,o.position,o.id LIMIT 1) WHERE b.profile_id=?1 AND r.status IN "
        "('running','paused','approval_required')",
        [profile = std::string(profile_id)](const store::Row& row) -> Result<StepAtGonePage> {
            return StepAtGonePage{{profile, TRY(row.text(0)), TRY(row.text(1)), TRY(row.integer(2))},
                                  TRY(row.text(3)) == records::step_run_statuses::approval_required};
        },
        profile_id);
}

// The web process that held the pane's page ended, and the page with it: whatever the run
// stands at fails now, with the sentence that says so, rather than at its time limit on a
// page that will never answer. A click or a text entry handed to it may have been made; its
// record keeps what it says. The typing and clicks made on the page are lost with it, as are
// those of a page whose Tovik closed: their records are marked so, and the run then goes
// through the rule of gone pages as a run whose Tovik closed does (fail_run_on_gone_page:
// the sentence says what reached the website and what a retry makes again, or that the run
// does not go on past a kept action; no failure choice of the step makes it again on a page
// that is gone). A run that had done nothing on the page fails its step by its failure
// choice, or, when that step waits for its approval, the step and the run.
Result<> fail_run_at_gone_page(const platform::shell::AppHandle& app, store::Database connection,
                               std::string_view profile_id, const browser::FailedPageLoad& failure) {
    // The run the pane drives, whatever it stands at: a timed wait on the page too. A run that
    // waits for the task it called is left to that call, which owns it until it ends.
    auto run = TRY(store::query_row(
        connection,
        "SELECT r.id FROM browser_runtime_state b JOIN worker_runs r ON r.id=b.run_id WHERE b.profile_id=?1 AND "
        "r.status IN ('running','paused','approval_required','waiting') AND NOT EXISTS(SELECT 1 FROM "
        "worker_step_runs c WHERE c.worker_run_id=r.id AND c.status='waiting_for_child')",
        [](const store::Row& row) { return row.text(0); }, profile_id));
    if (!run)
        return {};
    TRY(run_records::note_page_ended(connection, *run, store::now_ms()));
    const auto on_page = TRY(run_records::read_actions_on_current_page(connection, *run));
    if (!failure.process_end.empty() && !judge_page_actions(on_page, [](const auto&) { return false; }).lost.empty()) {
        auto transaction = TRY(store::Transaction::begin(connection, store::TransactionKind::Immediate));
        store::CarrierCheck carriers(connection, store::RepairTime::later);
        const bool failed = TRY(fail_run_on_gone_page(connection, *run, store::now_ms(), carriers, failure.process_end));
        if (failed)
            TRY(update_execution_control_state(connection, profile_id, *run, "needs_attention", store::now_ms(),
                                               std::nullopt));
        TRY(transaction.commit());
        if (failed)
            emit_focused_run_state(app, connection, profile_id, *run);
        return {};
    }
    auto step = TRY(read_step_at_gone_page(connection, profile_id));
    if (!step)
        return {};
    if (!step->waits_for_approval) {
        { store::Database closing = std::move(connection); }
        return recover_failed_live_step(app, step->attempt, Error(failure.sentence));
    }
    if (TRY(fail_step_waiting_for_approval(connection, step->attempt, failure.sentence)))
        emit_focused_run_state(app, connection, profile_id, step->attempt.run_id);
    return {};
}

// The step types whose page job may be handed again to the page its page moved to: they
// change nothing on the website, so one made twice on a page does no harm.
bool follows_its_page(std::string_view step_type) {
    return step_type == records::step_types::wait || step_type == records::step_types::scroll ||
           step_type == records::step_types::extract_text || step_type == records::step_types::extract_links ||
           step_type == records::step_types::check_session;
}

// A wait's settings with what is left of its time, counted from when it began.
nlohmann::json with_time_left(nlohmann::json settings, std::int64_t began_at, std::int64_t now) {
    if (!settings.is_object())
        return settings;
    auto found = settings.find("milliseconds");
    double milliseconds = 1000;
    if (found != settings.end() && found->is_number())
        milliseconds = found->get<double>();
    else if (found != settings.end())
        return settings;  // a time the bridge reads otherwise is handed as it stands
    settings["milliseconds"] = std::max<double>(0, milliseconds - static_cast<double>(now - began_at));
    return settings;
}

}  // namespace

Result<> follow_step_to_moved_page(const platform::shell::AppHandle& app, std::string_view profile_id,
                                   std::string_view url, double document_started_at) {
    auto on_page = browser::step_on_earlier_page(profile_id, document_started_at);
    if (!on_page || !follows_its_page(on_page->step_type))
        return {};
    store::Database connection = TRY(store::open_database());
    auto step = TRY(read_step_on_the_page(connection, profile_id));
    if (!step || step->run_id != on_page->run_id || step->step_run_id != on_page->step_run_id ||
        step->attempt_number != on_page->attempt_number)
        return {};
    { store::Database closing = std::move(connection); }
    if (!browser::same_website(on_page->page_url, url))
        return recover_failed_live_step(app, *step,
                                        Error(browser::page_went_elsewhere_sentence(on_page->page_url, url)));
    auto settings = json::parse(on_page->settings_json);
    if (!settings)
        return fail("The step settings are not valid JSON.");
    const std::int64_t now = std::max<std::int64_t>(platform::system_time_ms(), 0);
    if (on_page->step_type == records::step_types::wait)
        *settings = with_time_left(std::move(*settings), on_page->began_at, now);
    browser::PageStepJob job{std::string(profile_id), step->run_id, step->step_run_id, step->attempt_number,
                             on_page->step_type, &*settings, on_page->allowed_website_origins,
                             /*approved_page=*/nullptr, browser::page_moved_sentence(on_page->page_url, url)};
    browser::note_step_followed(profile_id, step->step_run_id, now);
    if (!TRY(browser::evaluate_in_site_pane(app, profile_id, browser::build_job_dispatch_script(job))))
        return fail(browser::k_website_session_not_open);
    return {};
}

Result<> resume_run_after_page_load(const platform::shell::AppHandle& app, std::string_view profile_id,
                                    const std::optional<browser::NavigationBinding>& binding,
                                    std::string_view url) {
    // The approval card describes the page the pane holds, whichever way it came there.
    follow_pending_approval_to_page(app, profile_id, url);
    store::Database connection = TRY(store::open_database());
    if (!binding)
        return begin_run_waiting_for_page(app, connection, profile_id);
    auto consumed = TRY(browser::consume_bound_navigation(connection, profile_id, *binding, url));
    if (auto* opened = std::get_if<browser::PageOpened>(&consumed)) {
        // The opening's record says its page came; one this cannot write keeps saying it
        // was handed, which no reader takes for less.
        auto settled = run_records::note_page_action_settled(connection, binding->step_run_id,
                                                             binding->attempt_number,
                                                             run_records::PageActionState::made,
                                                             run_records::WebsiteReach::navigation, store::now_ms());
        (void)settled;
        return advance_live_run(app, profile_id, opened->run_id);
    }
    if (auto* posting = std::get_if<browser::PostingReady>(&consumed))
        return hand_over_posting(app, connection, profile_id, *posting, binding->document_id);
    return {};
}

Result<> fail_run_after_page_load_failure(const platform::shell::AppHandle& app, std::string_view profile_id,
                                          const browser::FailedPageLoad& failure) {
    store::Database connection = TRY(store::open_database());
    auto navigation = TRY(browser::end_navigation_after_failed_load(connection, profile_id, failure.started_at));
    if (!navigation && failure.page_process_ended)
        return fail_run_at_gone_page(app, std::move(connection), profile_id, failure);
    // An answer that leaves the page where it was (204, 205) to anything but an open fails
    // nothing: the page and the step on it go on, and the action that asked for it says so.
    if (!navigation && !failure.page_stayed.empty())
        return begin_run_waiting_for_page(app, connection, profile_id);
    if (!navigation) {
        // The page under a step that waits on it or reads it went elsewhere by itself (a
        // script or a refresh) and did not load: that step meets the failure now, rather
        // than at its time limit in a page that is gone.
        if (auto step = TRY(read_step_on_the_page(connection, profile_id))) {
            { store::Database closing = std::move(connection); }
            return recover_failed_live_step(app, *step, Error(failure.sentence));
        }
        return begin_run_waiting_for_page(app, connection, profile_id);
    }
    const StepAttemptIdentity attempt{std::string(profile_id), navigation->run_id, navigation->step_run_id,
                                      navigation->attempt_number};
    { store::Database closing = std::move(connection); }
    if (navigation->queue_item_id)
        return complete_job_posting_read(app, attempt, *navigation->queue_item_id, std::string("{}"),
                                         failure.sentence);
    return recover_failed_live_step(app, attempt, Error(failure.sentence));
}

}  // namespace tovik::runs
