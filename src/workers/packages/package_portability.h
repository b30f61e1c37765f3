#pragma once
// Whether a task may travel as a package, and how its package is labelled: the check of a
// portable task before it enters the local task library, its browser-free test, its format
// tag, and the count of recent clean runs that executed exactly the exported actions.

#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json.hpp>

#include "records/marketplace/portable_task.h"
#include "store/sqlite/database.h"
#include "support/result.h"

namespace tovik::workers {

// Nothing when the portable task's actions match its plan, a single task calls no other
// task, a task with browser actions opens a page, and every enabled action's settings pass
// their step's check; else the first refusal ("{label}: {reason}" for a settings check).
// Pure; any thread.
Result<> check_task_package_portability(const records::PortableMarketplaceTask& task);

// True when the task has an enabled step and every enabled step runs without a browser (a
// question by its own check, a call of another task only inside a bundle). Pure.
bool is_browser_free_task(const records::PortableMarketplaceTask& task);

// "tovik-package-bundle-v1", "tovik-package-local-v1", "tovik-package-pinned-source-v1",
// "tovik-package-repeat-v1" or "tovik-package-v1", the first that applies. Pure.
std::string package_format_tag(const records::PortableMarketplaceTask& task);

// One exported action as a run must have executed it.
struct ExpectedAction {
    std::string worker_step_id;
    std::string step_type;
    nlohmann::json settings;
};

// How many of the worker's 20 newest live or campaign runs of the plan version completed
// and ran exactly these actions, in order, cleanly (no repaired settings or target).
// Reads on the caller's connection; fails only with the store's text.
Result<int64_t> count_runs_matching_actions(store::Database& connection, std::string_view worker_id,
                                            std::string_view plan_version_id,
                                            const std::vector<ExpectedAction>& expected);

}  // namespace tovik::workers
