#pragma once
// The start-up repair of recurrence schedules that lost their next run:
// computed again from the saved schedule, or the worker is marked for
// attention.

#include <cstdint>

#include "store/sqlite/database.h"
#include "support/result.h"

namespace tovik::runs {

// Every active "recurrence" worker without a next run and without a live run
// gets one
// ("schedule_restored"), or, when its schedule is unreadable, invalid or over,
// becomes 'needs_attention' ("schedule_needs_review"). One immediate
// transaction on the caller's connection; a store failure rolls it back and
// gives its text. Start-up only.
Result<> restore_recurrence_schedules(store::Database& connection, std::int64_t now);

}  // namespace tovik::runs
