#pragma once
// Admitting a run's next step: in one immediate transaction the run is checked to be its
// runtime's running run, the next queued step run found, a website action stopped for the
// user's approval, and otherwise a new numbered attempt begun.

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <variant>

#include <nlohmann/json_fwd.hpp>

#include "store/sqlite/database.h"
#include "support/result.h"

namespace tovik::runs {

// The queued step run admitted, with what its execution needs.
struct AdmittedStep {
    std::string step_run_id;
    std::string worker_step_id;
    std::string step_type;
    std::string label;
    std::string settings;  // repair settings, else the snapshot, else the step's own
    std::string execution_mode;
    std::int64_t attempt_number = 0;
    // `settings` as admission read them to check them, for a run that owns its session, so
    // that carrying the step out does not read the same text again; empty otherwise.
    std::shared_ptr<const nlohmann::json> read_settings;
};

namespace admission {
struct Idle {};      // nothing may start now
struct Waiting {};   // the next step now waits for the user's approval (committed)
struct Finished {};  // no step run is left unsettled
struct Failed {
    Error message;  // the next step cannot start; nothing was written
};
}  // namespace admission

using AdmissionOutcome =
    std::variant<admission::Idle, admission::Waiting, admission::Finished, admission::Failed, AdmittedStep>;

// Decides and, for Waiting and the admitted step, commits. Store failures are Failed with
// their error (a busy store's of kind busy). Requires: no transaction open on `connection`.
AdmissionOutcome begin_step_attempt(store::Database& connection, std::string_view runtime_id,
                                    std::string_view run_id);

// The same decision inside the caller's immediate transaction, which the caller commits:
// Waiting and the admitted step keep their writes in it, every other outcome has rolled
// back its own (a savepoint) and left the caller's. Fails when it could not roll back its
// own part; the caller must then not commit.
Result<AdmissionOutcome> admit_in_transaction(store::Database& connection, std::string_view runtime_id,
                                              std::string_view run_id);

enum class StepStart {
    now,
    after_approval,  // the step run now waits for approval (written)
};

// A click or text entry that is not approved yet waits for approval (its first request time
// is kept); every other step starts. Writes inside the caller's transaction.
Result<StepStart> require_step_approval(store::Database& connection, std::string_view step_run_id,
                                        std::string_view step_type, std::string_view approval_state);

}  // namespace tovik::runs
