/*
 * Turns command arguments into calls on the local task library and its results into answers. Each
 * handler reads its arguments first, so a bad one is refused before any library work starts.
 * Listing and removal open a connection here and pass it on, while review, installation and
 * staging leave that to the functions they call. The registration at the end binds each command
 * name to its handler.
 */
#include "marketplace/library_commands.h"

#include <cstdint>
#include <optional>
#include <string>

#include <nlohmann/json.hpp>

#include "ipc/command_args.h"
#include "ipc/command_table.h"
#include "marketplace/library_installation.h"
#include "marketplace/library_listing.h"
#include "marketplace/release_review.h"
#include "marketplace/version_trials.h"
#include "records/marketplace/library_views.h"
#include "records/workers/worker_detail.h"
#include "store/sqlite/connection.h"
#include "store/time_and_ids/clock.h"

namespace tovik::marketplace {
namespace {

using Args = ipc::CommandArgs;
using Context = ipc::CommandContext;
using Answer = platform::shell::AnswerBody;

Result<Answer> list_task_marketplace_command(const Args&, const Context&) {
    store::Database connection = TRY(store::open_database());
    return ipc::written_answer(TRY(list_task_marketplace(connection)));
}

// The removal time is taken here and passed in. Success carries no data, so the answer is a JSON
// null.
Result<nlohmann::json> remove_marketplace_task_command(const Args& args, const Context&) {
    std::string id = TRY(args.required<std::string>("id"));
    uint32_t version = TRY(args.required<uint32_t>("version"));
    store::Database connection = TRY(store::open_database());
    TRY(remove_marketplace_task(connection, id, version, store::now_ms()));
    return nlohmann::json(nullptr);
}

// The worker id is optional: without one, the release is requested with no installed worker named.
Result<nlohmann::json> get_marketplace_release_command(const Args& args, const Context&) {
    std::string package_id = TRY(args.required<std::string>("packageId"));
    uint32_t version = TRY(args.required<uint32_t>("version"));
    std::optional<std::string> worker_id = TRY(args.optional<std::string>("installedWorkerId"));
    return get_marketplace_release(package_id, version, worker_id);
}

// The digest ties the installation to the release the user looked at; install_marketplace_task
// refuses when the stored release's fingerprint differs from it.
Result<Answer> install_marketplace_task_command(const Args& args, const Context&) {
    std::string package_id = TRY(args.required<std::string>("packageId"));
    uint32_t version = TRY(args.required<uint32_t>("version"));
    std::string digest = TRY(args.required<std::string>("reviewedDigest"));
    return ipc::written_answer(TRY(install_marketplace_task(package_id, version, digest)));
}

// Unlike installation, this names an existing worker as well as the release.
Result<Answer> stage_marketplace_version_command(const Args& args, const Context&) {
    std::string worker_id = TRY(args.required<std::string>("workerId"));
    std::string package_id = TRY(args.required<std::string>("packageId"));
    uint32_t version = TRY(args.required<uint32_t>("version"));
    std::string digest = TRY(args.required<std::string>("reviewedDigest"));
    return ipc::written_answer(TRY(stage_marketplace_version(worker_id, package_id, version, digest)));
}

}  // namespace

void register_library_commands(ipc::CommandTable& table) {
    // Only the listing and the release review are declared as store readers. A handler that starts
    // to write must lose that mark.
    table.add("list_task_marketplace", ipc::Execution::synchronous, list_task_marketplace_command,
              ipc::StoreUse::reads);
    table.add("remove_marketplace_task", ipc::Execution::synchronous, remove_marketplace_task_command);
    table.add("get_marketplace_release", ipc::Execution::synchronous, get_marketplace_release_command,
              ipc::StoreUse::reads);
    table.add("install_marketplace_task", ipc::Execution::synchronous, install_marketplace_task_command);
    table.add("stage_marketplace_version", ipc::Execution::synchronous, stage_marketplace_version_command);
}

}  // namespace tovik::marketplace
