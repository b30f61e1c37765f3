#include "runs/recovery/gone_page_repair.h"

#include <algorithm>

#include <nlohmann/json.hpp>

#include "json/writer.h"
#include "records/runs/run_status.h"
#include "records/workers/step_type.h"
#include "run_records/attempt_writes.h"
#include "run_records/run_transitions.h"
#include "run_records/step_run_sweeps.h"
#include "run_records/step_run_transitions.h"
#include "run_records/worker_status.h"
#include "runs/advance/run_end_after_failure.h"
#include "runs/locations/execution_modes.h"
#include "store/row_readers/run_row_readers.h"
#include "store/sqlite/query.h"
#include "store/time_and_ids/ids.h"

namespace tovik::runs {

namespace {

using run_records::PageActionRecord;

// A run that had typed or clicked on its page when the process whose pane held it ended:
// the page that carried those changes ended with it, and the pane shows the page again, as
// the website sends it, once the person opens the run. The run's next action would be made
// on that page (an approved click posting a form the reload emptied), so neither it nor
// anything after it is done: the run fails at its next step. The steps that completed stay
// completed; a retry makes again, each with its approval, the actions whose changes went
// with the page and that no later action sent to the website.
constexpr std::string_view k_page_reloaded =
    "Tovik closed after this run had typed or clicked on the page, and that page closed with it: the page the run "
    "opens again holds none of those changes, so nothing more was sent to the website.";
// The same, for a run that does not go on past what it kept (its page can only come again by
// sending a form again): no page is opened again for it, so the sentence promises none.
constexpr std::string_view k_page_closed =
    "Tovik closed after this run had typed or clicked on the page, and that page closed with it, so nothing more "
    "was sent to the website.";
constexpr std::string_view k_go_on = "Retry to go on from the step where the run stopped.";
// After the words of how the page's browser process ended, while Tovik went on: the page it
// held, and what the run had typed or clicked on it, ended with it.
constexpr std::string_view k_page_changes_ended =
    ", and the changes the run had typed or clicked on the page ended with it: the page a retry opens again holds "
    "none of them, so nothing more was sent to the website.";
constexpr std::string_view k_changes_ended =
    ", and the changes the run had typed or clicked on the page ended with it, so nothing more was sent to the "
    "website.";
constexpr std::string_view k_open_again = "Retry to open the page again.";
constexpr std::string_view k_action_lost =
    "Tovik closed after this step, and the page it typed or clicked on closed with it.";
constexpr std::string_view k_reached_action_lost =
    "Tovik closed after this step had reached the website, and the page it typed or clicked on closed with it.";

bool answered(const PageActionRecord& action) {
    return action.state == run_records::PageActionState::made;
}

// “A”, “A” and “B”, “A”, “B” and “C”.
std::string quoted_labels(std::span<const PageActionRecord* const> actions) {
    std::string text;
    for (std::size_t at = 0; at < actions.size(); ++at) {
        if (at > 0)
            text += at + 1 == actions.size() ? " and " : ", ";
        text += "\u201c" + actions[at]->label + "\u201d";
    }
    return text;
}

std::string_view action_noun(std::string_view step_type) {
    return step_type == records::step_types::click ? "click" : "text entry";
}

}  // namespace

Result<> record_run_interrupted(store::Database& connection, const store::InterruptedRun& row,
                                std::string_view message, std::string_view recovery, std::int64_t now) {
    const auto& [run_id, worker_id, execution_mode, step_run_id, label, step_type, step_status] = row;
    if (!is_isolated_test_mode(execution_mode))
        TRY(run_records::mark_worker_needs_attention(connection, worker_id, now));
    TRY(mark_run_owner_needs_attention(connection, run_id, worker_id, now));
    nlohmann::json metadata = {{"recovery", recovery},
                               {"stepRunId", step_run_id ? nlohmann::json(*step_run_id) : nlohmann::json(nullptr)},
                               {"stepType", step_type.value_or("task_step")}};
    return store::execute(connection,
                          "INSERT INTO activity_events (id, worker_id, worker_run_id, event_type, message, "
                          "metadata_json, created_at) VALUES (?1, ?2, ?3, 'run_interrupted', ?4, ?5, ?6)",
                          store::new_id("event"), worker_id, run_id, message, json::to_text(metadata), now);
}

PageProcessGone gone_carriers(store::CarrierCheck& carriers) {
    return [&carriers](const std::optional<std::string>& carrier) { return carriers.is_gone(carrier); };
}

PageActionVerdict judge_page_actions(std::span<const PageActionRecord> on_page, const PageProcessGone& gone,
                                     std::string_view current_step_run_id) {
    PageActionVerdict verdict;
    for (const PageActionRecord& record : on_page) {
        if (!verdict.reload_address && !record.page_url.empty())
            verdict.reload_address = record.page_url;
        if (run_records::is_page_opening(record) || record.state == run_records::PageActionState::not_made)
            continue;
        // The page is gone as well when its own web process ended under a Tovik that lives.
        if (record.page_ended || gone(record.carrier))
            verdict.lost.push_back(record);
    }
    if (verdict.lost.empty()) {
        verdict.reload_address.reset();
        return verdict;
    }
    PageReturnPlan plan = plan_page_return(verdict.lost, current_step_run_id);
    verdict.goes_on = plan.goes_on;
    verdict.stops_after = std::move(plan.stops_after);
    if (plan.address)
        verdict.reload_address = std::move(plan.address);
    return verdict;
}

PageReturnPlan plan_page_return(std::span<const PageActionRecord> lost, std::string_view current_step_run_id) {
    PageReturnPlan plan;
    if (lost.empty())
        return plan;
    plan.goes_on = PageReturn::reopened;
    // The page the run stands on is the last one a kept click led to: by its address it opens
    // again; one that answered a form, one the run had not stood on yet (the click's page never
    // came, or the click is the step the run stopped at), or one whose record does not say how
    // the click reached it, does not.
    for (const PageActionRecord& action : lost) {
        if (!answered(action))
            continue;
        if (action.reach == run_records::WebsiteReach::form) {
            plan = {PageReturn::form_answered, std::nullopt, action.label};
            return plan;
        }
        if (action.reach != run_records::WebsiteReach::address && action.reach != run_records::WebsiteReach::navigation)
            continue;
        // A navigation whose record does not say that it asked for its page by its address
        // alone may have sent a form: its page is not asked for again.
        if (action.reach != run_records::WebsiteReach::address || !action.reached_url ||
            action.step_run_id == current_step_run_id) {
            plan = {PageReturn::page_not_reached, std::nullopt, action.label};
            return plan;
        }
        plan.address = action.reached_url;
    }
    return plan;
}

std::vector<PageActionRecord> actions_to_remake(std::span<const PageActionRecord> lost,
                                               std::string_view current_step_run_id) {
    const PageReturn goes_on = plan_page_return(lost, current_step_run_id).goes_on;
    if (goes_on == PageReturn::form_answered || goes_on == PageReturn::page_not_reached)
        return {};
    // Typing stays done when a later click sent it on; the text of typing after the last such
    // click went with the page, even when its own events sent a request.
    std::size_t after = 0;
    for (std::size_t at = 0; at < lost.size(); ++at)
        if (lost[at].step_run_id != current_step_run_id && lost[at].step_type == records::step_types::click &&
            answered(lost[at]) && run_records::may_have_reached_website(lost[at]))
            after = at + 1;
    return {lost.begin() + static_cast<std::ptrdiff_t>(after), lost.end()};
}

std::string stopped_run_sentence(const PageReturnPlan& plan) {
    const std::string past = "\u201c" + plan.stops_after + "\u201d";
    switch (plan.goes_on) {
    case PageReturn::form_answered:
        return "The page the website answered can only be opened again by sending the form again, so the run does "
               "not go on past " + past + ": run the task again to start it from its first step.";
    case PageReturn::page_not_reached:
        return "The page " + past + " led to cannot be opened again as the run stood on it, so the run does not go "
               "on past " + past + ": run the task again to start it from its first step.";
    case PageReturn::as_it_stood:
    case PageReturn::reopened:
        break;
    }
    return {};
}

namespace {

// How a page ended, in the sentence of a run whose actions went with it.
struct PageEndWords {
    std::string opening;          // what ended, and that nothing more was sent
    std::string stopped_opening;  // the same, for a run that does not go on, so opens no page again
    std::string_view until;  // when what reached the website had reached it
    std::string_view go_on;  // the retry when it makes nothing again
};

std::string lost_page_sentence(const PageEndWords& words, std::span<const PageActionRecord> lost,
                               std::string_view current_step_run_id) {
    const PageReturnPlan plan = plan_page_return(lost, current_step_run_id);
    const std::vector<PageActionRecord> remade_ones = actions_to_remake(lost, current_step_run_id);
    const auto is_remade = [&](const PageActionRecord& action) {
        return std::ranges::any_of(remade_ones,
                                   [&](const PageActionRecord& later) { return later.step_run_id == action.step_run_id; });
    };
    // Kept: surely or possibly reached; made again: surely, or possibly (a request of the
    // page it may have set off, or no word back).
    std::vector<const PageActionRecord*> kept;
    std::vector<const PageActionRecord*> kept_unsure;
    std::vector<const PageActionRecord*> reached;
    std::vector<const PageActionRecord*> unsure;
    std::vector<const PageActionRecord*> remade;
    for (const PageActionRecord& action : lost) {
        if (is_remade(action))
            remade.push_back(&action);
        if (!run_records::may_have_reached_website(action))
            continue;
        const bool sure = run_records::surely_reached_website(action);
        if (is_remade(action) || !answered(action))
            (sure ? reached : unsure).push_back(&action);
        else
            (sure ? kept : kept_unsure).push_back(&action);
    }
    const std::string until(words.until);
    const std::string stopped = stopped_run_sentence(plan);
    std::string sentence = stopped.empty() ? words.opening : words.stopped_opening;
    if (!kept.empty())
        sentence += " " + quoted_labels(kept) +
                    (kept.size() == 1 ? " had already reached the website " + until + " and is kept as done."
                                      : " had each already reached the website " + until + " and are kept as done.");
    if (!kept_unsure.empty())
        sentence += " " + quoted_labels(kept_unsure) + " may have reached the website " + until +
                    (kept_unsure.size() == 1 ? " and is kept as done." : " and are kept as done.");
    if (!reached.empty())
        sentence += " " + quoted_labels(reached) + (reached.size() == 1 ? " had" : " had each") +
                    " already reached the website " + until + ".";
    if (!unsure.empty())
        sentence += " " + quoted_labels(unsure) + " may have reached the website " + until + ".";
    if (!stopped.empty())
        return sentence + " " + stopped;
    if (remade.empty())
        return sentence + " " + std::string(words.go_on);
    return sentence + " Retry to make " + quoted_labels(remade) + " again, " +
           (remade.size() == 1 ? "approving it." : "approving each one.");
}

}  // namespace

std::string gone_page_run_sentence(std::span<const PageActionRecord> lost, std::string_view current_step_run_id) {
    return lost_page_sentence({std::string(k_page_reloaded), std::string(k_page_closed), "before Tovik closed", k_go_on},
                              lost, current_step_run_id);
}

std::string ended_page_process_run_sentence(std::string_view process_end, std::span<const PageActionRecord> lost,
                                            std::string_view current_step_run_id) {
    return lost_page_sentence({std::string(process_end) + std::string(k_page_changes_ended),
                               std::string(process_end) + std::string(k_changes_ended), "before the page ended",
                               k_open_again},
                              lost, current_step_run_id);
}

std::string lost_action_sentence(const PageActionRecord& action) {
    return std::string(run_records::may_have_reached_website(action) ? k_reached_action_lost : k_action_lost);
}

std::optional<std::string> remade_action_notice(std::string_view step_type, std::span<const PageActionRecord> earlier,
                                                const PageProcessGone& gone) {
    // The strongest word wins: made before Tovik closed, then perhaps made before it closed,
    // then made, then perhaps made, in this process.
    int said = 0;
    for (const PageActionRecord& attempt : earlier) {
        if (!run_records::may_have_reached_website(attempt))
            continue;
        const int word = (gone(attempt.carrier) ? 2 : 0) + (run_records::surely_reached_website(attempt) ? 2 : 1);
        said = std::max(said, word);
    }
    const std::string noun(action_noun(step_type));
    switch (said) {
    case 4:
        return "This " + noun + " was already made once, before Tovik closed; approving makes it again.";
    case 3:
        return "This " + noun + " may already have been made once, before Tovik closed; approving makes it again.";
    case 2:
        return "This " + noun + " was already made once; approving makes it again.";
    case 1:
        return "This " + noun + " may already have been made once; approving makes it again.";
    default:
        return std::nullopt;
    }
}

Result<std::optional<std::string>> read_remade_action_notice(store::Database& connection, std::string_view step_run_id,
                                                             std::string_view step_type, std::int64_t attempt_number,
                                                             store::CarrierCheck& carriers) {
    const auto earlier = TRY(run_records::read_earlier_attempts(connection, step_run_id, attempt_number));
    if (earlier.empty())
        return std::optional<std::string>{};
    return remade_action_notice(step_type, earlier, gone_carriers(carriers));
}

namespace {

// The step the failed run `run_id` failed at, which its retry takes again in any case.
Result<std::string> read_failed_step_run(store::Database& connection, std::string_view run_id) {
    auto failed_at = TRY(store::query_row(
        connection,
        "SELECT id FROM worker_step_runs WHERE worker_run_id=?1 AND status='failed' ORDER BY position,id LIMIT 1",
        [](const store::Row& row) { return row.text(0); }, run_id));
    return failed_at.value_or("");
}

}  // namespace

Result<std::optional<std::string>> read_retry_refusal(store::Database& connection, std::string_view run_id,
                                                      store::CarrierCheck& carriers) {
    const auto on_page = TRY(run_records::read_actions_on_current_page(connection, run_id));
    const std::string failed_at = TRY(read_failed_step_run(connection, run_id));
    const PageActionVerdict verdict = judge_page_actions(on_page, gone_carriers(carriers), failed_at);
    std::string sentence = stopped_run_sentence({verdict.goes_on, std::nullopt, verdict.stops_after});
    if (sentence.empty())
        return std::optional<std::string>{};
    return std::optional<std::string>(std::move(sentence));
}

Result<std::int64_t> requeue_lost_page_actions(store::Database& connection, std::string_view run_id,
                                              store::CarrierCheck& carriers) {
    const auto on_page = TRY(run_records::read_actions_on_current_page(connection, run_id));
    const std::string failed_at = TRY(read_failed_step_run(connection, run_id));
    std::int64_t requeued = 0;
    for (const PageActionRecord& action :
         actions_to_remake(judge_page_actions(on_page, gone_carriers(carriers), failed_at).lost, failed_at))
        if (TRY(run_records::requeue_completed_page_action_for_retry(connection, action.step_run_id)))
            ++requeued;
    // The page whose web process ended is taken up now: what it lost is queued again, and
    // what was kept as done on it stays done on the page the retry opens, which is the one
    // the run held (the judgement's address).
    const PageActionVerdict verdict = judge_page_actions(on_page, gone_carriers(carriers), failed_at);
    if (verdict.reload_address)
        TRY(store::execute(connection, "UPDATE browser_runtime_state SET current_url=?2 WHERE run_id=?1", run_id,
                           *verdict.reload_address));
    TRY(run_records::clear_page_ended(connection, run_id));
    return requeued;
}

Result<std::optional<std::string>> read_page_to_open_again(store::Database& connection, std::string_view run_id) {
    auto held = TRY(store::query_row(
        connection, "SELECT current_url FROM browser_runtime_state WHERE run_id=?1",
        [](const store::Row& row) { return row.optional_text(0); }, run_id));
    if (!held || !*held || (*held)->empty())
        return std::optional<std::string>{};
    // Only a page a click of the run reached by its address alone is asked for again; any
    // other the pane came to (a form's answer, a person's own click) is left for the task's page.
    for (const PageActionRecord& record : TRY(run_records::read_actions_on_current_page(connection, run_id)))
        if (record.reach == run_records::WebsiteReach::address && record.reached_url == **held)
            return *held;
    return std::optional<std::string>{};
}

Result<bool> fail_run_on_gone_page(store::Database& connection, std::string_view run_id, std::int64_t now,
                                   store::CarrierCheck& carriers, std::string_view process_end) {
    const auto on_page = TRY(run_records::read_actions_on_current_page(connection, run_id));
    if (judge_page_actions(on_page, gone_carriers(carriers)).lost.empty())
        return false;
    // The step the run stands at: a running one first, else the first that waits.
    auto row = TRY(store::query_row(
        connection,
        "SELECT r.id,r.worker_id,r.execution_mode,sr.id,COALESCE(sr.label_snapshot,s.label,'Task step'),"
        "COALESCE(sr.step_type_snapshot,s.step_type,'task_step'),sr.status FROM worker_runs r "
        "LEFT JOIN worker_step_runs sr ON sr.id=(SELECT o.id FROM worker_step_runs o WHERE o.worker_run_id=r.id "
        "AND o.status IN ('running','approval_required','waiting','queued') ORDER BY CASE o.status WHEN 'running' "
        "THEN 0 ELSE 1 END,o.position,o.id LIMIT 1) LEFT JOIN worker_steps s ON s.id=sr.worker_step_id "
        "WHERE r.id=?1 AND r.status IN ('running','paused','waiting','approval_required')",
        store::read_interrupted_run_row, run_id));
    if (!row)
        return false;
    const auto& [id, worker_id, execution_mode, step_run_id, label, step_type, step_status] = *row;
    // A run with no step left to take (its last step completed and the exit came before the
    // run's end was written) has done all its work: the repair of interrupted runs completes
    // it, and nothing here touches it.
    if (!step_run_id)
        return false;
    const PageActionVerdict verdict = judge_page_actions(on_page, gone_carriers(carriers), *step_run_id);
    const bool process_ended = !process_end.empty();
    std::string summary = process_ended ? ended_page_process_run_sentence(process_end, verdict.lost, *step_run_id)
                                        : gone_page_run_sentence(verdict.lost, *step_run_id);
    std::string current = summary;
    // Only the step the run stands at fails; every step that completed keeps its outcome,
    // and a retry queues again those whose changes went with the page
    // (requeue_lost_page_actions).
    for (const PageActionRecord& action : verdict.lost) {
        // The page's own process ended under this Tovik: the run's sentence is the step's.
        if (action.step_run_id != *step_run_id || process_ended)
            continue;
        // An action handed to the page and never answered keeps the sentence of an action
        // whose outcome is unknown, for itself and for its run; one the page answered before
        // its completion was stored is lost with its page.
        if (step_status == records::step_run_statuses::running && !answered(action))
            summary = current = std::string(k_website_action_interrupted);
        else
            current = lost_action_sentence(action);
    }
    TRY(run_records::fail_step_run(connection, *step_run_id,
                                   {.from = {records::step_run_statuses::running,
                                             records::step_run_statuses::approval_required,
                                             records::step_run_statuses::waiting, records::step_run_statuses::queued},
                                    .at = now,
                                    .error = current,
                                    .clears = run_records::StepClears::wait}));
    TRY(run_records::fail_running_attempts_of_run(connection, run_id, now, current));
    if (!TRY(run_records::fail_run(connection, run_id,
                                   {.from = {records::run_statuses::running, records::run_statuses::paused,
                                             records::run_statuses::waiting, records::run_statuses::approval_required},
                                    .summary = summary,
                                    .failed_step = run_records::FailedStepLabel::text(label),
                                    .at = now,
                                    .clears = run_records::Clears::wait})))
        return false;
    TRY(record_run_interrupted(connection, *row, summary, process_ended ? "page_process_ended" : "page_reloaded",
                               now));
    if (verdict.reload_address)
        TRY(store::execute(connection, "UPDATE browser_runtime_state SET current_url=?2,updated_at=?3 WHERE run_id=?1",
                           run_id, *verdict.reload_address, now));
    return true;
}

}  // namespace tovik::runs
