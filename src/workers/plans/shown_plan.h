#pragma once
// The plan of a version as a task page shows it: the stored plan with its layout completed
// and, on every step, where it last stood (its latest run, result and open question).

#include <string_view>

#include "records/engine/shared.h"
#include "records/workers/plan_definition.h"
#include "records/workers/worker_records.h"
#include "store/sqlite/database.h"
#include "support/result.h"

namespace tovik::workers {

// The shown plan of `worker`'s version whose stored plan is `plan_text`, read on the
// caller's connection, shared and with its written text. Revisits of an unchanged plan whose
// steps stand where they stood get the plan made for the first visit. Fails with "The saved
// plan is unreadable: ..." or the text of the layout or the store.
Result<records::Shared<records::ResponsibilityPlanDefinition>> load_shown_plan(store::Database& connection,
                                                                               const records::Worker& worker,
                                                                               std::string_view plan_text);

}  // namespace tovik::workers
