#pragma once
// Turning a task's actions into the portable steps of an export: labels and settings that
// reveal private file references or credentials are refused, private fields are left out,
// and the user's own items are left out unless the export keeps them.

#include <cstdint>
#include <vector>

#include "library/portable_values.h"
#include "library/release_source.h"
#include "records/marketplace/portable_task.h"
#include "records/workers/worker_records.h"
#include "support/result.h"

namespace tovik::library {

// Owned by one export and updated action by action.
struct ExportConversionState {
    int64_t action_number = 0;         // the action being converted, counted from 1
    int64_t user_item_count = 0;       // items found in "create_items" actions, before any were left out
    bool user_items_left_out = false;  // an enabled "create_items" action's items were left out
    library::InputRecords input_records = library::InputRecords::left_out;
    library::SetupRequirements setup_requirements;  // "provided_items" and the kinds of left-out fields
};

// One portable step per action, in order: portable id "step-{n}" and position n-1 for the
// n-th action. Fails with "Remove the private file reference or credential from the label
// of action {n}.", "{label} has unreadable settings." or "Action {n} cannot be shared
// because {reason}." for the first action refused. Pure; any thread.
Result<std::vector<records::PortableMarketplaceStep>> convert_actions_for_export(
    const std::vector<records::WorkerStep>& actions, ExportConversionState& state);

}  // namespace tovik::library
