#pragma once
// What starts a live run: who started it, how much of the task it runs, and the settings a
// one-step test runs with.

#include <cstdint>
#include <optional>
#include <string>

namespace tovik::runs {

// The campaign occurrence a campaign run carries out, kept on its run row.
struct CampaignRunContext {
    std::string occurrence_id;
    std::string assignment_id;
    std::string input_json;  // compact JSON text
    std::optional<std::int64_t> preserved_next_run_at;  // the worker's next run before the start
};

struct LiveRunRequest {
    std::string worker_id;
    std::string trigger_type = "manual";    // "manual", "scheduled" or "campaign"
    std::string execution_mode = "live";    // "live", "test_step", "test_from_here" or "campaign"
    std::optional<std::int64_t> test_position;  // the position of the step under test
    bool single_step = false;                   // only the step under test runs
    std::optional<std::int64_t> scheduled_for;
    std::optional<std::string> config_override;  // JSON object put over the tested step's settings
    std::optional<CampaignRunContext> campaign;
};

}  // namespace tovik::runs
