#pragma once
// Marketing work that an ended process left unfinished, failed cleanly: each interrupted
// marketing run with its unfinished step runs, its execution and the execution's open
// campaign occurrences, its worker flagged for attention, one activity event per run, all
// in one immediate transaction.

#include "store/carriers/run_carriers.h"
#include "store/sqlite/database.h"
#include "support/result.h"

namespace tovik::marketing::recovery {

inline constexpr const char* k_restart_sentence =
    "Tovik restarted before this marketing work finished. Review any saved outputs, then retry the unfinished work "
    "when you are ready.";

// Opens its own connection through the marketing opener (so the marketing schema is
// current first). Takes only the runs whose carrier has ended (store/carriers/run_carriers.h,
// judged for `time`); the candidates are read first and again under the write lock, so a
// repair that finds nothing to take writes nothing. Runs at start-up before the general
// recovery of runs (an error text is then fatal to start-up and leaves everything as it
// was), and at the scheduler's ticks.
Result<> recover_interrupted_marketing_work(store::RepairTime time = store::RepairTime::start);

// The same on the caller's connection, on which the marketing schema is made current first:
// a start that already holds one spares a second connection its reading of the whole schema.
Result<> recover_interrupted_marketing_work(store::Database& connection,
                                            store::RepairTime time = store::RepairTime::start);

}  // namespace tovik::marketing::recovery
