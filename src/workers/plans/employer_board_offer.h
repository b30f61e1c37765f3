#pragma once
// Recognizing the older way a job-application worker read an employer's Lever board (open
// the page, wait, collect every link, keep the titles holding given words) and offering to
// replace each such board by the board reader, which checks the titles while it collects.

#include <optional>
#include <span>

#include "records/jobs/employer_board.h"
#include "records/workers/plan_definition.h"
#include "records/workers/plan_version.h"
#include "records/workers/worker_detail.h"
#include "records/workers/worker_records.h"
#include "store/sqlite/database.h"
#include "support/result.h"

namespace tovik::workers {

// The board read by four consecutive steps (open page, wait, collect links, title filter),
// all enabled and set up exactly as the older job-search workers were, whose reader and
// filter have their own nodes in `plan`, the filter fed only by the reader's items; none
// otherwise. Pure.
std::optional<records::EmployerBoardUpgradeEntry> match_employer_board_steps(
    std::span<const records::WorkerStep, 4> steps, const records::ResponsibilityPlanDefinition& plan);

// The upgrade offered to the worker: only for a worker of the job-application template
// whose active plan came from the legacy adapter or the job-scope repair, with at least one
// recognized board (every run of four steps, in step order), no marketplace installation,
// no plan draft and no live run. The digest covers the active version, the steps exactly
// as stored and the boards, so any change to one of them gives another. `steps` are the
// worker's by position, then id. Fails with the store's text.
Result<std::optional<records::EmployerBoardUpgrade>> employer_board_upgrade_offer(
    store::Database& connection, const records::Worker& worker, const records::ResponsibilityPlanVersion& active,
    std::span<const records::WorkerStep> steps);

}  // namespace tovik::workers
