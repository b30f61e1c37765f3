#pragma once
// The status transitions of a run (worker_runs): one per status a run moves into, each
// told which statuses it may move the run from. A transition checks those statuses in the
// WHERE clause of its own statement, so a run that something else has moved on meanwhile
// stays as it is, and answers whether it moved the run. Every function runs one statement on
// the caller's connection, inside the caller's transaction if it holds one; a failure is the
// store's text.
//
// Every transition into 'running' records this process as the run's carrier
// (store/carriers/run_carriers.h) in the same statement, so the record and the status never
// disagree; a failure to take this process's carrier mark is the mark's sentence. Every
// transition that ends a run (completed, failed, cancelled) tells the installed run-end
// observer (run_end_observer.h) once the caller's transaction has committed.

#include <cstdint>
#include <optional>
#include <string_view>

#include "run_records/run_statuses.h"
#include "support/result.h"

namespace tovik::store {
class Database;
}

namespace tovik::run_records {

// The columns beside the status that a transition empties.
enum class Clears : unsigned {
    nothing = 0,
    summary = 1u << 0,      // error_summary
    end = 1u << 1,          // completed_at
    failed_step = 1u << 2,  // failed_step_label
    wait = 1u << 3,         // resume_at
};
constexpr Clears operator|(Clears a, Clears b) {
    return static_cast<Clears>(static_cast<unsigned>(a) | static_cast<unsigned>(b));
}
constexpr bool clears(Clears set, Clears column) {
    return (static_cast<unsigned>(set) & static_cast<unsigned>(column)) != 0;
}

// To 'paused'.
struct RunPause {
    RunStatuses from;
    // The summary the paused run shows; none leaves it as it is (or empty, with Clears::summary).
    std::optional<std::string_view> summary = std::nullopt;
    Clears clears = Clears::nothing;
    // When given, only a run of this worker moves.
    std::optional<std::string_view> of_worker = std::nullopt;
};
Result<bool> pause_run(store::Database& connection, std::string_view run_id, const RunPause& pause);

// A page left the run's allowed websites: a live run takes `summary`, and one that is
// running is paused by it; a live run in another status keeps that status. Answers whether
// the run was live.
Result<bool> hold_run_outside_its_websites(store::Database& connection, std::string_view run_id,
                                           std::string_view summary);

// To 'running', carried by this process from now on.
struct RunResumption {
    RunStatuses from;
    Clears clears = Clears::nothing;
    // When given, only a run whose resume time has come by then moves.
    std::optional<std::int64_t> due_by = std::nullopt;
};
Result<bool> resume_run(store::Database& connection, std::string_view run_id, const RunResumption& resumption);
// A failed run tried again (its own retry, or a reviewed retry of a called child): running
// with no end, summary or failed step.
inline constexpr RunResumption k_failed_run_retried = {
    .from = {records::run_statuses::failed}, .clears = Clears::summary | Clears::end | Clears::failed_step};

// To 'waiting'.
struct RunWait {
    RunStatuses from;
    // The time the run waits for; none leaves its saved resume time.
    std::optional<std::int64_t> until = std::nullopt;
    Clears clears = Clears::nothing;
};
Result<bool> wait_run(store::Database& connection, std::string_view run_id, const RunWait& wait);

// A paused run takes back the status it had before the pause (carried by this process when
// that is 'running'). Moves only from 'paused'.
Result<bool> restore_paused_run_status(store::Database& connection, std::string_view run_id,
                                       std::string_view status);

// A running staged workflow run waits for the user's review, with no end. Moves only from
// 'running'.
Result<bool> await_run_approval(store::Database& connection, std::string_view run_id);

// To 'completed'.
struct RunCompletion {
    RunStatuses from;
    std::int64_t at = 0;
    // An end the run already has stays; `at` only fills a missing one.
    bool keeps_earlier_end = false;
    Clears clears = Clears::nothing;
};
Result<bool> complete_run(store::Database& connection, std::string_view run_id, const RunCompletion& completion);

// The worker's paused run completes once no open question blocks it, with no summary (an
// earlier end stays). Moves only from 'paused'.
Result<bool> complete_run_after_questions(store::Database& connection, std::string_view run_id,
                                          std::string_view worker_id, std::int64_t now);

// To 'cancelled'.
struct RunCancellation {
    RunStatuses from;
    std::int64_t at = 0;
    // The summary the stopped run shows; none leaves it as it is.
    std::optional<std::string_view> summary = std::nullopt;
    Clears clears = Clears::nothing;
    // When given, only a run of this worker moves.
    std::optional<std::string_view> of_worker = std::nullopt;
};
Result<bool> cancel_run(store::Database& connection, std::string_view run_id, const RunCancellation& cancellation);

// Where a failed run's failed-step label comes from.
class FailedStepLabel {
public:
    // The label the run already has stays.
    static FailedStepLabel kept() { return FailedStepLabel(Source::kept, std::nullopt); }
    // This label; none leaves the run without one.
    static FailedStepLabel text(std::optional<std::string_view> label) { return FailedStepLabel(Source::text, label); }
    // The label snapshot of step run `step_run_id` (none, or a step run without one, leaves
    // the run without a label).
    static FailedStepLabel of_step_run(std::optional<std::string_view> step_run_id) {
        return FailedStepLabel(Source::step_run, step_run_id);
    }
    // The label snapshot of step run `step_run_id`, else the label of its worker step.
    static FailedStepLabel of_step_run_or_its_step(std::string_view step_run_id) {
        return FailedStepLabel(Source::step_run_or_step, step_run_id);
    }

    enum class Source { kept, text, step_run, step_run_or_step };
    Source source() const { return m_source; }
    // The label, or the step run's id, as the source reads it.
    std::optional<std::string_view> value() const { return m_value; }

private:
    FailedStepLabel(Source source, std::optional<std::string_view> value) : m_source(source), m_value(value) {}
    Source m_source;
    std::optional<std::string_view> m_value;
};

// To 'failed'.
struct RunFailure {
    RunStatuses from;
    std::string_view summary;
    FailedStepLabel failed_step = FailedStepLabel::kept();
    // The run's end; none leaves the end it has.
    std::optional<std::int64_t> at = std::nullopt;
    Clears clears = Clears::nothing;
};
Result<bool> fail_run(store::Database& connection, std::string_view run_id, const RunFailure& failure);

// A staged workflow run takes the status and end that its step runs give it: the step runs
// are the truth of such a run, and a review may move an ended one back to waiting for it
// or from one end to another. Two moves are refused (answering false): a run that was
// stopped ('cancelled') keeps that status, since its skipped steps would read as done, and an
// ended run is never made 'running' again, since no work of it goes on. A run that becomes
// 'running' is carried by this process; one that already was keeps its carrier, since
// deriving a status again takes no work over. The run-end observer hears of a run that this
// ends, not of one that had already ended with the same status.
Result<bool> set_workflow_run_status(store::Database& connection, std::string_view run_id, std::string_view status,
                                     std::optional<std::int64_t> completed_at);

}  // namespace tovik::run_records
