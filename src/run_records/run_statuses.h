#pragma once
// The status lists the owner's statements test with `status IN ...`, named once. The run
// statuses themselves are records::run_statuses (records/runs/run_status.h).

#include <string_view>

namespace tovik::run_records {

// A live run has started and not ended: it holds its worker and may still write. A macro so
// that statements join it into their text at compile time.
#define TOVIK_LIVE_RUN_STATUSES "('running','paused','waiting','approval_required')"
inline constexpr std::string_view k_live_run_statuses = TOVIK_LIVE_RUN_STATUSES;

}  // namespace tovik::run_records
