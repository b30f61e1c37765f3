/*
 * Builds the output of the queueing step: it finds the run's worker, settles the limit from the
 * settings and, outside test mode, has the run's results queued up to that limit. The worker is
 * looked up in test mode too, so an unknown run fails either way.
 */
#include "runs/jobs/job_queue_step.h"

#include <algorithm>
#include <cstdint>

#include "jobs/job_queue_fill.h"
#include "steps/forms/worker_step_forms.h"
#include "runs/locations/execution_modes.h"
#include "store/sqlite/query.h"

namespace tovik::runs {

namespace {

constexpr std::int64_t k_default_jobs_per_run = 20;
constexpr std::int64_t k_most_jobs_per_run = 100;

// Examples: 250 gives 100, 0 gives 1, while -5, 20.5 and "30" give the default 20. The unsigned
// branch clamps before casting, since a value beyond the signed 64-bit range could otherwise turn
// negative.
std::int64_t maximum_jobs_per_run(const nlohmann::json& settings) {
    auto value = settings.is_object() ? settings.find(steps::settings::job_maximum_jobs_per_run.key) : settings.end();
    if (value == settings.end() || !value->is_number_integer())
        return k_default_jobs_per_run;
    // Whole numbers read from text are unsigned when they are not negative.
    if (value->is_number_unsigned())
        return static_cast<std::int64_t>(
            std::clamp<std::uint64_t>(value->get<std::uint64_t>(), 1, k_most_jobs_per_run));
    std::int64_t maximum = value->get<std::int64_t>();
    if (maximum < 0)
        return k_default_jobs_per_run;
    return std::clamp<std::int64_t>(maximum, 1, k_most_jobs_per_run);
}

}  // namespace

Result<nlohmann::json> queue_job_matches_output(store::Database& connection, std::string_view run_id,
                                                const AdmittedStep& step, const nlohmann::json& settings) {
    auto worker = TRY(store::query_row(
        connection, "SELECT worker_id FROM worker_runs WHERE id=?1", [](const store::Row& row) { return row.text(0); },
        run_id));
    if (!worker)
        return fail("The run was not found.");
    const std::int64_t maximum = maximum_jobs_per_run(settings);
    const bool test = is_isolated_test_mode(step.execution_mode);
    // Test mode skips the call entirely, so the output reports 0 queued but still shows the limit.
    std::int64_t queued = test ? 0 : TRY(jobs::queue_run_job_results(connection, *worker, run_id, maximum));
    return nlohmann::json{{"queued", queued}, {"maximumJobsPerRun", maximum}, {"dryRun", test}};
}

}  // namespace tovik::runs
