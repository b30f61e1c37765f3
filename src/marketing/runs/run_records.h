#pragma once
// The store records of a marketing run: the opening of the run with its step runs in one
// immediate transaction, and the three endings (waiting for approval, failed, a campaign
// item without a new variation), each in one transaction of its own.

#include <cstdint>
#include <functional>
#include <optional>
#include <string>

#include <nlohmann/json_fwd.hpp>

#include "marketing/runs/campaign_image_step.h"
#include "marketing/runs/workflow_run.h"
#include "marketing/stages/preparation_selection.h"
#include "support/result.h"

namespace tovik::store {
class Database;
}

namespace tovik::marketing::runs {

// What every record of one run shares.
struct OpenedRun {
    std::string run_id;
    std::string stage_step_run_id;
    std::string execution_id;
    std::int64_t started_at = 0;
    stages::MarketingPreparation preparation;
    std::optional<CampaignImageStep> image;  // a campaign item that asks for a visual
};

// Inserts the run, its plan decisions and its step runs and marks the worker running, under
// the store's write lock taken before the live-run test: of two starts of one worker the
// later is refused with "This worker already has a live run.". All or nothing.
Result<> open_marketing_run(store::Database& connection, const MarketingRunRequest& request, const OpenedRun& run);

// Stores the stage's result on the connection, inside the transaction that records it,
// and answers the outcome that describes it.
using StoreStageResult = std::function<Result<nlohmann::json>(store::Database&)>;

// The stage's work waits for approval, in one immediate transaction: the result stored by
// `store_result`, step run and run 'approval_required', the worker's schedule given back,
// one saved result, the "worker_completed" event, and the execution and its occurrence
// waiting with the stored item. A run stopped or ended meanwhile gets none of it, not even
// the stored result: the answer is then k_run_ended_meanwhile, of kind
// ErrorKind::run_ended.
Result<> record_run_waiting_for_approval(store::Database& connection, const MarketingRunRequest& request,
                                         const OpenedRun& run, const StoreStageResult& store_result);

// The stage failed with `error`: step run and run 'failed', the worker 'needs_attention'
// without a next run, and the "worker_failed" event.
Result<> record_run_failure(store::Database& connection, const MarketingRunRequest& request, const OpenedRun& run,
                            const std::string& error);

// A campaign item repeated earlier approved copy: the run, its execution and the
// execution's occurrences complete without a new version, and no image is needed.
Result<> record_duplicate_variation(store::Database& connection, const MarketingRunRequest& request,
                                    const OpenedRun& run);

}  // namespace tovik::marketing::runs
