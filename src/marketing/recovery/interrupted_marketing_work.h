#pragma once
// Marketing work that a restart interrupted, failed cleanly at the next start: each
// interrupted marketing run with its unfinished step runs, its execution and the
// execution's open campaign occurrences, its worker flagged for attention, one activity
// event per run, all in one immediate transaction.

#include "support/result.h"

namespace tovik::marketing::recovery {

inline constexpr const char* k_restart_sentence =
    "Tovik restarted before this marketing work finished. Review any saved outputs, then retry the unfinished work "
    "when you are ready.";

// Opens its own connection through the marketing opener (so the marketing schema is
// current first). Runs once at start-up, before the general recovery of runs and before
// the scheduler starts; an error text is fatal to start-up and leaves everything as it was.
Result<> recover_interrupted_marketing_work();

}  // namespace tovik::marketing::recovery
