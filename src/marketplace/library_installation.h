#pragma once
// Installing a library release as new workers of the user: its embedded children first,
// each publishing the callable version the parent's calls are pinned to, then the main
// task with its installation record. Every new worker is a disconnected draft (manual
// schedule, no browser profile, plan version 1 active).

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "records/marketplace/portable_task.h"
#include "records/workers/worker_detail.h"
#include "store/sqlite/database.h"
#include "support/result.h"
#include "task_calls/callables/callable_version_store.h"

namespace tovik::marketplace {

// The release a main task is installed from.
struct InstallationOrigin {
    std::string package_id;
    uint32_t version = 0;
    std::string digest;  // the package digest of the release text
};

struct InstalledTask {
    std::string worker_id;
    std::optional<task_calls::TaskCallableVersion> callable;  // when the task has a reusable interface
};

// One worker from one portable task, on the caller's connection and transaction: a name
// free among the workers (the task's name, else with " 2" to " 999"), its steps, plan
// version 1 checked in the permissive mode with its reusable calls, with an origin the
// installation row and its activity event, and the callable version of a reusable
// interface. Fails with the first refusal ("… uses an action this version of Tovik does
// not support.", "Tovik could not choose a unique name for this task.", "The package
// step map is incomplete.", the plan, call and callable checks) or the store's text.
Result<InstalledTask> install_portable_task(store::Database& connection, const records::PortableMarketplaceTask& task,
                                            const std::optional<InstallationOrigin>& origin);

// The 'active' release with its children, on the caller's connection and transaction
// (it opens none): the text screened and checked again, each child installed and
// published, the parent's calls pinned to them, the parent installed with its origin and
// its bundle pins saved. Answers the main worker's id.
Result<std::string> install_library_release(store::Database& connection, std::string_view package_id,
                                            uint32_t version);

// `install_library_release`, answering the main worker's detail.
Result<records::WorkerDetail> install_library_package(store::Database& connection, std::string_view package_id,
                                                      uint32_t version);

// The command's work on its own connection, in one immediate transaction (a state
// change takes the write lock at its start): the release must still be active, match its
// receipt and have exactly the text the user reviewed ("This release changed since you
// reviewed it. Open its details again before installing."). A failure leaves nothing.
Result<records::WorkerDetail> install_marketplace_task(std::string_view package_id, uint32_t version,
                                                       std::string_view reviewed_digest);

}  // namespace tovik::marketplace
