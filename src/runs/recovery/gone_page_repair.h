#pragma once
// The one rule for the page actions of a run that is taken up again after the process
// whose pane held its page has ended: at a start, at a scheduler repair, when a wait comes
// due, for a called task, when a page's own web process ends, after a kill at any point. It
// reads the durable record of the run's page actions (run_records/page_action_records.h),
// never its step statuses: the actions made on a page that ended with its process are lost
// with it, so the run fails at its next step saying nothing more was sent and what had
// reached the website, its completed steps keep their outcome, and it goes on only where it
// stood: its pane opens again the page the run held, the page the task asked for or one a
// kept click reached by its address, and a retry makes again with fresh approvals the lost
// actions that no kept click sent on (the text typed on a page that ended is gone with it,
// whatever its typing sent). A page that came as the website's answer to a form the run
// sent, or one a kept click led to and the run never stood on, is not opened again: the run
// does not go on past that action, and says so.

#include <cstdint>
#include <functional>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "run_records/page_action_records.h"
#include "store/carriers/run_carriers.h"
#include "store/row_readers/run_row_readers.h"
#include "store/sqlite/database.h"
#include "support/result.h"

namespace tovik::runs {

// The sentence of a click or text entry that was running when its process ended.
inline constexpr std::string_view k_website_action_interrupted =
    "Tovik closed while this website action was in progress. Its website outcome may be uncertain. Review the page "
    "before trying this step again.";

// Whether the process recorded as a page's carrier has ended (and its pane with it).
using PageProcessGone = std::function<bool(const std::optional<std::string>& carrier)>;

// The carriers that `carriers` finds gone; it must outlive the answer.
PageProcessGone gone_carriers(store::CarrierCheck& carriers);

// Where a run whose page went can go on.
enum class PageReturn {
    as_it_stood,      // nothing was lost: the run goes on as it stands
    reopened,         // on the page the run held, opened again by its address
    form_answered,    // not past a kept action that sent a form: its answer is had only by sending it again
    page_not_reached  // not past a kept click that led elsewhere, to a page not known to open again as the run stood on it
};

// What a run's page actions mean for taking it up again.
struct PageActionVerdict {
    // The actions made (or handed and never answered) on a page whose process has ended;
    // empty: the run goes on as it stands.
    std::vector<run_records::PageActionRecord> lost;
    // The address the pane starts at again: the page the run held, when a kept click led
    // there by its address (no form sent), else the page the task asked for last (its last
    // opening's address, else the page its first action was made on).
    std::optional<std::string> reload_address;
    PageReturn goes_on = PageReturn::as_it_stood;
    // The label of the kept action the run does not go past (form_answered, page_not_reached).
    std::string stops_after;
};

// Judges the records of the page a run holds, as read_actions_on_current_page answers them,
// for a run that stands at step run `current_step_run_id`: an action is lost when the process
// `gone` finds ended carried its page, or when the page's own web process ended
// (PageActionRecord::page_ended). Pure.
PageActionVerdict judge_page_actions(std::span<const run_records::PageActionRecord> on_page,
                                     const PageProcessGone& gone, std::string_view current_step_run_id = {});

// Where a run that lost `lost` and stands at `current_step_run_id` goes on (the reopened
// address: none for the page the task asked for), and the label it stops after. Pure.
struct PageReturnPlan {
    PageReturn goes_on = PageReturn::as_it_stood;
    std::optional<std::string> address;
    std::string stops_after;
};
PageReturnPlan plan_page_return(std::span<const run_records::PageActionRecord> lost,
                                std::string_view current_step_run_id);

// The lost actions that a retry makes again when the run stopped at step run
// `current_step_run_id`: none when the run does not go on (plan_page_return), else those
// after the last other click that the page answered as having (or possibly having) reached
// the website: typing that a later click sent stays done; typing after it is gone with the
// page and made again, whatever its own events sent; the typing before a stopped click is
// made again with it. Pure.
std::vector<run_records::PageActionRecord> actions_to_remake(std::span<const run_records::PageActionRecord> lost,
                                                             std::string_view current_step_run_id);

// The sentence of a run that does not go on past a kept action (`plan`), with how to run its
// task again; empty for a run that goes on. Pure.
std::string stopped_run_sentence(const PageReturnPlan& plan);

// Refuses the retry of failed run `run_id` when its page went and the run cannot go on
// (stopped_run_sentence's sentence), judged as requeue_lost_page_actions judges. Reads only.
Result<std::optional<std::string>> read_retry_refusal(store::Database& connection, std::string_view run_id,
                                                      store::CarrierCheck& carriers);

// The run's sentence for its lost actions, failed at step run `current_step_run_id`: the
// page closed, nothing more was sent, the actions that reached (or may have reached) the
// website named by their labels, with whether they are kept as done, and which actions a
// retry makes again. Pure.
std::string gone_page_run_sentence(std::span<const run_records::PageActionRecord> lost,
                                   std::string_view current_step_run_id);

// The same sentence for a page whose own web process ended while Tovik went on, after the
// words of how it ended (`process_end`, "The browser process of the page … ended
// unexpectedly while it was open"): what reached the website before the page ended, what is
// kept as done, and which actions a retry makes again, else that a retry opens the page
// again. Pure.
std::string ended_page_process_run_sentence(std::string_view process_end,
                                            std::span<const run_records::PageActionRecord> lost,
                                            std::string_view current_step_run_id);

// A lost action's own sentence.
std::string lost_action_sentence(const run_records::PageActionRecord& action);

// What the approval of an action says when an earlier attempt of it reached (or may have
// reached) the website: "This click was already made once, before Tovik closed; approving
// makes it again." when the process that made it has ended, "This click was already made
// once; approving makes it again." when it was this one, and their kin for an attempt
// handed to the page that never answered ("may already have been made") and for text
// entries; none otherwise.
std::optional<std::string> remade_action_notice(std::string_view step_type,
                                                std::span<const run_records::PageActionRecord> earlier,
                                                const PageProcessGone& gone);

// The approval notice of the step run's attempt `attempt_number`, read from the durable
// record with the carriers `carriers` finds gone. Reads only.
Result<std::optional<std::string>> read_remade_action_notice(store::Database& connection, std::string_view step_run_id,
                                                             std::string_view step_type, std::int64_t attempt_number,
                                                             store::CarrierCheck& carriers);

// The interrupted run `row` asks for attention (its worker, unless the run is an isolated
// test, and its execution owner), and its activity records "run_interrupted" with `message`
// and how the run was taken up (`recovery`). Writes inside the caller's transaction.
Result<> record_run_interrupted(store::Database& connection, const store::InterruptedRun& row,
                                std::string_view message, std::string_view recovery, std::int64_t now);

// Queues again, for the retry of run `run_id` (before its failed step runs are queued), its
// completed actions that actions_to_remake takes from the page `carriers` finds gone or
// whose web process ended, and clears the marks of that ended page. Answers how many moved.
// Writes inside the caller's transaction.
Result<std::int64_t> requeue_lost_page_actions(store::Database& connection, std::string_view run_id,
                                              store::CarrierCheck& carriers);

// The address a pane whose page went opens again for run `run_id` (in a fresh web process):
// the page the run held, its pane's remembered address (which the rule sets when it judges the
// run), when a click of the run on its current page led there by its address alone; none
// otherwise (the caller opens the task's page). Reads only.
Result<std::optional<std::string>> read_page_to_open_again(store::Database& connection, std::string_view run_id);

// Applies the rule to run `run_id` (running, paused, waiting or waiting for approval), whose
// page process `carriers` may find gone, or whose page's own web process ended (its records
// marked by note_page_ended; `process_end` then holds how it ended, for the sentence): when
// actions were lost and a step is left to take, fails its current step (a running one, else
// its first waiting for approval, waiting or queued) and no other, closes its running
// attempts, fails the run, asks for attention, records "run_interrupted" (recovery
// "page_reloaded", or "page_process_ended") and sets its pane's address to the page to start
// again at. No failure choice of the step applies: what the step would be made again on is
// gone. Answers whether it failed the run. Writes inside the caller's transaction.
Result<bool> fail_run_on_gone_page(store::Database& connection, std::string_view run_id, std::int64_t now,
                                   store::CarrierCheck& carriers, std::string_view process_end = {});

}  // namespace tovik::runs
