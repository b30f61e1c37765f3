#pragma once
// The one rule for the page actions of a run that is taken up again after the process
// whose pane held its page has ended: at a start, at a scheduler repair, when a wait comes
// due, for a called task, after a kill at any point. It reads the durable record of the
// run's page actions (run_records/page_action_records.h), never its step statuses: the
// actions made on a page that ended with its process are lost with it, so the run fails
// at its next step saying nothing more was sent and what had reached the website, its
// completed steps keep their outcome, a retry makes again with fresh approvals the lost
// actions that nothing sent on to the website afterwards, and its pane
// starts again at the page the task itself asked for, never at one a form post or a click
// led to.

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

// What a run's page actions mean for taking it up again.
struct PageActionVerdict {
    // The actions made (or handed and never answered) on a page whose process has ended;
    // empty: the run goes on as it stands.
    std::vector<run_records::PageActionRecord> lost;
    // The address the pane starts at again: the page the task asked for last (its last
    // opening's address, else the page its first action was made on).
    std::optional<std::string> reload_address;
};

// Judges the records of the page a run holds, as read_actions_on_current_page answers them.
// Pure.
PageActionVerdict judge_page_actions(std::span<const run_records::PageActionRecord> on_page,
                                     const PageProcessGone& gone);

// The lost actions that a retry makes again when the run stopped at step run
// `current_step_run_id`: those after the last other one that the page answered as having
// reached the website (typing that a later click sent stays done; the typing before a
// stopped click is made again with it). Pure.
std::vector<run_records::PageActionRecord> actions_to_remake(std::span<const run_records::PageActionRecord> lost,
                                                             std::string_view current_step_run_id);

// The run's sentence for its lost actions, failed at step run `current_step_run_id`: the
// page closed, nothing more was sent, the actions that reached (or may have reached) the
// website named by their labels, with whether they are kept as done, and which actions a
// retry makes again. Pure.
std::string gone_page_run_sentence(std::span<const run_records::PageActionRecord> lost,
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
// completed actions that actions_to_remake takes from the page `carriers` finds gone. Answers how many moved. Writes inside the
// caller's transaction.
Result<std::int64_t> requeue_lost_page_actions(store::Database& connection, std::string_view run_id,
                                              store::CarrierCheck& carriers);

// Applies the rule to run `run_id` (running, paused, waiting or waiting for approval), whose
// page process `carriers` may find gone: when actions were lost and a step is left to take,
// fails its current step (a running one, else its first waiting for approval, waiting or
// queued) and no other, closes its running attempts, fails the run, asks for attention, records "run_interrupted"
// (recovery "page_reloaded") and sets its pane's address to the page to start again at.
// Answers whether it failed the run. Writes inside the caller's transaction.
Result<bool> fail_run_on_gone_page(store::Database& connection, std::string_view run_id, std::int64_t now,
                                   store::CarrierCheck& carriers);

}  // namespace tovik::runs
