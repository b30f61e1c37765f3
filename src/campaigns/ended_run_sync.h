#pragma once
// A campaign occurrence follows the end of a task run it started at once, instead of at the
// scheduler's next campaign pass: most runs a pass dispatches end later, on the blocking pool
// or through their website pane, after the pass has synced its occurrences.

#include <string_view>

namespace tovik::campaigns {

// Brings the campaign occurrences up to date (sync_campaign_occurrence_status) when run
// `run_id` serves one; a run of no campaign changes nothing. The program installs it as the
// run records' run-end observer (run_records/run_end_observer.h), so it runs right after the
// commit that ended the run, on that thread. Opens its own connection. A failure is logged
// with "[tovik-scheduler]" and leaves the run's end as it is; the next pass syncs again.
void sync_occurrence_of_ended_run(std::string_view run_id);

}  // namespace tovik::campaigns
