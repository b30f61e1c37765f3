#pragma once
// A job-application run's ready job results, each given one tailored résumé for the
// task's current career profile.

#include <cstdint>
#include <functional>
#include <optional>
#include <string_view>

#include "store/sqlite/database.h"
#include "support/result.h"

namespace tovik::items {

// Prepares and stores one tailored résumé for a job result in its own transaction. The
// job application assistant, which lies above this area, hands it in.
using TailoredResumePreparer = std::function<Result<>(std::string_view worker_id, std::string_view result_id,
                                                      bool ask_first, std::optional<std::string_view> plan_step_id)>;

struct TailoredResumeRun {
    std::string_view worker_id;
    std::string_view run_id;
    bool ask_first = false;
    std::optional<std::string_view> plan_step_id;
};

// The job matches saved by the run whose queue entry is ready for a résumé and that have
// none yet for the task's current career profile, oldest first, each passed to `prepare`;
// answers how many were prepared. The first failure ends the work with its text; the
// résumés prepared before it stay. Reads on `connection`.
Result<std::int64_t> prepare_run_tailored_resumes(store::Database& connection, const TailoredResumeRun& run,
                                                  const TailoredResumePreparer& prepare);

// The same on a connection of its own.
Result<std::int64_t> prepare_run_tailored_resumes(const TailoredResumeRun& run, const TailoredResumePreparer& prepare);

}  // namespace tovik::items
