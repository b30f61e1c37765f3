#pragma once
// The status transitions of a step run (worker_step_runs). Each moves a step run only from
// the statuses it is given or names itself, checking them in the WHERE clause of its own
// statement, so a step run that something else has moved on meanwhile (a stop, a restart's
// repair, another process) stays as it is; each answers whether it moved the step run.
// Every function runs one statement on the caller's connection, inside the caller's
// transaction if it holds one; a failure is the store's text. The attempt triggers of the
// runs schema follow these changes.

#include <cstdint>
#include <optional>
#include <string_view>

#include "run_records/run_statuses.h"
#include "support/result.h"

namespace tovik::store {
class Database;
}

namespace tovik::run_records {

// The columns beside the status that a step run transition empties.
enum class StepClears : unsigned {
    nothing = 0,
    error = 1u << 0,   // error_message
    end = 1u << 1,     // completed_at
    wait = 1u << 2,    // resume_at
    output = 1u << 3,  // output_json
};
constexpr StepClears operator|(StepClears a, StepClears b) {
    return static_cast<StepClears>(static_cast<unsigned>(a) | static_cast<unsigned>(b));
}
constexpr bool clears(StepClears set, StepClears column) {
    return (static_cast<unsigned>(set) & static_cast<unsigned>(column)) != 0;
}

// To 'completed' at `at`.
struct StepRunCompletion {
    StepRunStatuses from;
    std::int64_t at = 0;
    // The step's output; none stores NULL.
    std::optional<std::string_view> output_json = std::nullopt;
    StepClears clears = StepClears::nothing;
    // When given, only a step run of this run moves.
    std::optional<std::string_view> of_run = std::nullopt;
    // When given, only a step run still in this attempt moves.
    std::optional<std::int64_t> in_attempt = std::nullopt;
};
Result<bool> complete_step_run(store::Database& connection, std::string_view step_run_id,
                               const StepRunCompletion& completion);

// A running screenshot step completes at `at`: its output is the screenshot's metadata,
// kept with its path.
Result<bool> complete_screenshot_step_run(store::Database& connection, std::string_view step_run_id, std::int64_t at,
                                          std::string_view metadata_json, std::string_view path);

// To 'failed' at `at` with `error`; a website action's approval still asked for ends with
// it ('not_required').
struct StepRunFailure {
    StepRunStatuses from;
    std::int64_t at = 0;
    std::string_view error;
    StepClears clears = StepClears::nothing;
    // When given, the step run's start: a queued step that failed while it waited to begin
    // (its browser never became ready) keeps how long it waited.
    std::optional<std::int64_t> started_at = std::nullopt;
};
Result<bool> fail_step_run(store::Database& connection, std::string_view step_run_id, const StepRunFailure& failure);

// Back to 'queued'.
struct StepRunRequeue {
    StepRunStatuses from;
    // The message the queued step run shows (why it went back); none leaves its message.
    std::optional<std::string_view> message = std::nullopt;
    StepClears clears = StepClears::nothing;
    // When given, only a step run still in this attempt moves.
    std::optional<std::int64_t> in_attempt = std::nullopt;
};
Result<bool> requeue_step_run(store::Database& connection, std::string_view step_run_id,
                              const StepRunRequeue& requeue);
// A pause stopped a running step before its work began (a navigation, a timed wait, a
// question, a repeated group): it goes back to the queue, with `message` when given.
inline StepRunRequeue paused_before_its_work(std::optional<std::string_view> message) {
    return {.from = {records::step_run_statuses::running}, .message = message};
}

// A completed step run of run `run_id` is queued again with its output and times cleared
// (a source page read again).
Result<bool> reopen_completed_step_run(store::Database& connection, std::string_view step_run_id,
                                       std::string_view run_id);
// The user approved the waiting step run's website action in the focused browser: it is
// queued again, approved. Moves only from 'approval_required'.
Result<bool> approve_step_run_in_focused_browser(store::Database& connection, std::string_view step_run_id,
                                                 std::int64_t now);

// A website action's running attempt `attempt` did nothing on the page (its approval did
// not stand, or named a page the pane no longer shows): the step run goes back to the queue
// with `message`, its approval undone and its request time cleared, so that it asks for
// approval anew; the attempt ends failed with `message`. Moves only from 'running'.
Result<bool> requeue_step_run_for_new_approval(store::Database& connection, std::string_view step_run_id,
                                               std::int64_t attempt, std::string_view message);

// A queued step run shows no message of why it went back (a website action that only waits
// for its approval, which nobody refused). Moves only a 'queued' one.
Result<bool> forget_queued_step_run_message(store::Database& connection, std::string_view step_run_id);

// Skips a queued step run with `output_json` (a condition closed its branch).
Result<bool> skip_queued_step_run(store::Database& connection, std::string_view step_run_id, std::int64_t now,
                                  std::string_view output_json);
// Skips a running step run after `failure` (the saved failure choice).
Result<bool> skip_running_step_run(store::Database& connection, std::string_view step_run_id, std::int64_t now,
                                   std::string_view failure);

// A queued step run starts its next attempt now (attempt_count grows by one).
Result<bool> start_queued_step_attempt(store::Database& connection, std::string_view step_run_id, std::int64_t now);
// A queued step run of a staged workflow starts now, with no attempt of its own.
Result<bool> start_queued_step_run(store::Database& connection, std::string_view step_run_id, std::int64_t now);
// A queued website action waits for the user's approval before it starts; an earlier
// request time stays, and the page of an earlier request is forgotten until this one's is
// named.
Result<bool> hold_step_run_for_approval(store::Database& connection, std::string_view step_run_id,
                                        std::int64_t now);
// The page on which the pending approval of a website action was asked, as the person is
// shown it (`page_json`: its address and the element the action acts on), for the approval
// of step run `step_run_id` asked in attempt count `attempt_count` at `requested_at` only.
Result<bool> name_step_run_approval_page(store::Database& connection, std::string_view step_run_id,
                                         std::int64_t attempt_count, std::int64_t requested_at,
                                         std::string_view page_json);
// The pane no longer shows the page that the pending approval of step run `step_run_id`
// (attempt count `attempt_count`, asked at `requested_at`) names: the page is forgotten, to be
// named again, and the approval counts as asked anew at `now` (later than `requested_at`), so
// that a person's approval of the card that named the earlier page is refused. Answers
// whether it moved.
Result<bool> forget_step_run_approval_page(store::Database& connection, std::string_view step_run_id,
                                           std::int64_t attempt_count, std::int64_t requested_at, std::int64_t now);
// A running step run's work is done and waits for the user's review of `output_json`.
Result<bool> request_step_approval(store::Database& connection, std::string_view step_run_id, std::int64_t now,
                                   std::string_view output_json);

// A running repeated group's step run starts iterating with its first progress as output.
Result<bool> start_iterating_step_run(store::Database& connection, std::string_view step_run_id,
                                      std::string_view output_json);
// An iterating step run's output becomes `output_json` (its progress), its status left.
Result<bool> set_iterating_step_run_output(store::Database& connection, std::string_view step_run_id,
                                           std::string_view output_json);
// A running call step waits for the child run it called.
Result<bool> wait_step_run_for_child(store::Database& connection, std::string_view step_run_id);

// A running step run waits until `resume_at`.
Result<bool> start_step_run_wait(store::Database& connection, std::string_view step_run_id, std::int64_t resume_at,
                                 std::string_view output_json);
// A running question step waits for its answer, with no resume time.
Result<bool> hold_step_run_for_answer(store::Database& connection, std::string_view step_run_id);
// A waiting step run resumes at `resume_at`, its status left.
Result<bool> set_step_run_resume_at(store::Database& connection, std::string_view step_run_id,
                                    std::int64_t resume_at);
// Corrects a waiting step run's deadline and its output.
Result<bool> set_step_run_wait_deadline(store::Database& connection, std::string_view step_run_id,
                                        std::int64_t resume_at, std::string_view output_json);
// A completed wait step waits again until `resume_at`, its output cleared.
Result<bool> reopen_step_run_wait(store::Database& connection, std::string_view step_run_id,
                                  std::int64_t resume_at);

// A failed step run uses the repaired settings; a website-changing step asks for approval
// again. Its status is left.
Result<bool> set_step_run_repair(store::Database& connection, std::string_view step_run_id,
                                 std::string_view repair_config_json);

}  // namespace tovik::run_records
