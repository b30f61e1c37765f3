#pragma once
// The commands of the workers area: worker lists, detail, saving, status and deletion,
// the start page and activity feed, delayed scheduled starts, schedule previews and the
// example-worker bootstrap; also, through `register_plan_commands`, the plan commands.

#include "records/workers/worker_detail.h"
#include "store/sqlite/database.h"
#include "support/result.h"

namespace tovik::ipc {
class CommandArgs;
class CommandTable;
}

namespace tovik::workers {

// Adds every command of the area, all synchronous: each runs on the blocking pool in call
// order and opens its own store connection.
void register_commands(ipc::CommandTable& table);

// What `save_worker` runs with its arguments `args` ("input", "candidateSetup", "openedAs"),
// on `connection` rather than on one of its own: the save's own transaction, or a savepoint
// inside an enclosing transaction open there (the page tests' fixture of a large store saves
// its tasks so, in one commit). Fails with the command's sentences.
Result<records::WorkerDetail> save_worker_with_args(store::Database& connection, const ipc::CommandArgs& args);

}  // namespace tovik::workers
