/*
 * Connects named commands to the plan rollback and website permission operations. A handler turns
 * the named arguments into typed values, loads the trust configuration where its operation takes
 * one, opens a store connection of its own and returns the operation's result. TRY ends a handler
 * at the first failure, so an operation starts only once its inputs are ready. The handlers share
 * no state between calls.
 */
#include "marketplace/commands.h"

#include <nlohmann/json.hpp>

#include "ipc/command_args.h"
#include "ipc/command_table.h"
#include "marketplace/adoption/adoption_commands.h"
#include "marketplace/library_commands.h"
#include "marketplace/plan_rollback.h"
#include "marketplace/signed_downloads/signed_download_commands.h"
#include "marketplace/trust_configuration.h"
#include "marketplace/website_permissions.h"
#include "records/engine/json_forms.h"
#include "records/workers/worker_detail.h"
#include "records/marketplace/marketplace_request_inputs.h"
#include "store/time_and_ids/clock.h"
#include "store/sqlite/connection.h"

namespace tovik::marketplace {

namespace {

using Args = ipc::CommandArgs;
using Context = ipc::CommandContext;

// The expected plan id goes to the review as it came; nothing is compared here.
Result<nlohmann::json> review_plan_rollback_command(const Args& args, const Context&) {
    std::string worker_id = TRY(args.required<std::string>("workerId"));
    std::string expected_plan_id = TRY(args.required<std::string>("expectedPlanId"));
    store::Database connection = TRY(store::open_database());
    return review_plan_rollback(connection, worker_id, expected_plan_id);
}

// The reviewed digest may be left out and then reaches `undo_plan_change` as an empty optional.
// Unlike the review, this handler returns an answer body, which `ipc::written_answer` makes from
// the unwrapped result.
Result<platform::shell::AnswerBody> undo_plan_change_command(const Args& args, const Context&) {
    std::string worker_id = TRY(args.required<std::string>("workerId"));
    std::optional<std::string> reviewed_digest = TRY(args.optional<std::string>("reviewedDigest"));
    store::Database connection = TRY(store::open_database());
    return ipc::written_answer(TRY(undo_plan_change(connection, worker_id, reviewed_digest)));
}

Result<nlohmann::json> inspect_task_website_permissions_command(const Args& args, const Context&) {
    std::string task_id = TRY(args.required<std::string>("taskId"));
    records::TrustConfiguration trust = TRY(load_marketplace_trust_configuration());
    store::Database connection = TRY(store::open_database());
    return inspect_task_website_permissions(connection, task_id, trust);
}

Result<nlohmann::json> preview_task_website_permissions_command(const Args& args, const Context&) {
    std::string task_id = TRY(args.required<std::string>("taskId"));
    auto origins = TRY(args.required<std::vector<std::string>>("additionalOrigins"));
    records::TrustConfiguration trust = TRY(load_marketplace_trust_configuration());
    store::Database connection = TRY(store::open_database());
    return preview_task_website_permissions(connection, task_id, origins, trust);
}

Result<nlohmann::json> approve_task_website_permissions_command(const Args& args, const Context&) {
    records::ApprovalInput input = TRY(args.required<records::ApprovalInput>("input"));
    records::TrustConfiguration trust = TRY(load_marketplace_trust_configuration());
    store::Database connection = TRY(store::open_database());
    // The time is an argument of the operation, read here once the input, the trust configuration
    // and the connection have been obtained.
    return approve_task_website_permissions(connection, input, trust, store::now_ms());
}

}  // namespace

void register_commands(ipc::CommandTable& table) {
    table.add("review_plan_rollback", ipc::Execution::synchronous, review_plan_rollback_command);
    table.add("undo_plan_change", ipc::Execution::synchronous, undo_plan_change_command);
    // Inspecting and previewing are declared with `StoreUse::reads`; approving and the two plan
    // commands are added without it. A handler that begins to write must lose that mark.
    table.add("inspect_task_website_permissions", ipc::Execution::synchronous,
              inspect_task_website_permissions_command, ipc::StoreUse::reads);
    table.add("preview_task_website_permissions", ipc::Execution::synchronous,
              preview_task_website_permissions_command, ipc::StoreUse::reads);
    table.add("approve_task_website_permissions", ipc::Execution::synchronous,
              approve_task_website_permissions_command);
    // The library, adoption and signed download commands join the same table, so one call
    // registers them too.
    register_library_commands(table);
    adoption::register_adoption_commands(table);
    register_signed_download_commands(table);
}

}  // namespace tovik::marketplace
