#pragma once
// Creating a worker, or replacing the definition of an existing one, from one complete
// definition: name, purpose, status, schedule, browser session, starter identity, recipe
// and the ordered steps.

#include <cstdint>
#include <optional>
#include <span>
#include <string_view>

#include "records/jobs/candidate_inputs.h"
#include "records/workers/worker_detail.h"
#include "records/workers/worker_records.h"
#include "store/sqlite/database.h"
#include "support/result.h"

namespace tovik::workers {

enum class StepSettingsUse {
    store,     // the settings must be named settings (a JSON object)
    activate,  // besides, enabled waits can start now and enabled built-in actions pass their step check
};

// Each step's settings must read as a JSON object ("{label} has unreadable settings.",
// "{label} needs named settings."); a wait's mode must be one the engine knows ("{label}: "
// and the wait check's sentence); when activating, an enabled wait must be able to start at
// `now` (milliseconds since the Unix epoch), refused with the sentence its run would fail
// with ("{label} could not start: " and the wait check's sentence, the label trimmed as it
// is stored), and the settings of an enabled built-in action pass its step check ("{label}: "
// and the check's sentence). Pure, apart from reading the zone database for a local time.
Result<> validate_step_settings(std::span<const records::StepInput> steps, StepSettingsUse use, int64_t now);

// The whole save in one immediate transaction on `connection`, answering the refreshed
// detail (a first plan version is built from the stored steps when the worker has none).
// Validates in a fixed order and answers the first failure; a worker with a live run is
// refused with the live-run guard's sentence. Unchanged steps and recipe keep their rows
// and the plan; changed ones replace the steps and retire the old plan. A status that only
// a run may give ("running", "failed", "needs_attention") is never stored unless the worker
// already has it. A candidate setup, accepted only for a new job-application worker,
// confirms its details on the chosen profile and binds the profile; such a worker asked to
// be active with document preparation on but no confirmed career entry is stored as a
// draft. With `opened_as` (the definition as the person's editor read it), a worker deleted
// since then is refused with `k_deleted_since_opened` rather than made again, and one whose
// name, purpose, description, schedule, browser session, recipe or steps were changed since
// then, by another window or process, is refused with `k_changed_since_opened` rather than
// overwritten.
// Nothing of a failed save remains.
// Requires: no transaction open on `connection`.
Result<records::WorkerDetail> save_worker_definition(store::Database& connection, records::WorkerInput input,
                                                     const std::optional<records::CandidateSetup>& candidate_setup,
                                                     const std::optional<records::WorkerInput>& opened_as);

inline constexpr std::string_view k_changed_since_opened =
    "This task was changed elsewhere after you opened it. Reload it to see the current settings, then make "
    "your changes again.";

inline constexpr std::string_view k_deleted_since_opened =
    "This task was deleted elsewhere after you opened it, so your changes were not saved.";

}  // namespace tovik::workers
