#include "marketplace/commands.h"

#include <nlohmann/json.hpp>

#include "ipc/command_args.h"
#include "ipc/command_table.h"
#include "marketplace/plan_rollback.h"
#include "records/json_forms.h"
#include "records/worker_detail.h"
#include "store/connection.h"

namespace tovik::marketplace {

namespace {

using Args = ipc::CommandArgs;
using Context = ipc::CommandContext;

Result<nlohmann::json> review_plan_rollback_command(const Args& args, const Context&) {
    std::string worker_id = TRY(args.required<std::string>("workerId"));
    std::string expected_plan_id = TRY(args.required<std::string>("expectedPlanId"));
    store::Database connection = TRY(store::open_database());
    return review_plan_rollback(connection, worker_id, expected_plan_id);
}

Result<platform::shell::AnswerBody> undo_plan_change_command(const Args& args, const Context&) {
    std::string worker_id = TRY(args.required<std::string>("workerId"));
    std::optional<std::string> reviewed_digest = TRY(args.optional<std::string>("reviewedDigest"));
    store::Database connection = TRY(store::open_database());
    return ipc::written_answer(TRY(undo_plan_change(connection, worker_id, reviewed_digest)));
}

}  // namespace

void register_commands(ipc::CommandTable& table) {
    table.add("review_plan_rollback", ipc::Execution::synchronous, review_plan_rollback_command);
    table.add("undo_plan_change", ipc::Execution::synchronous, undo_plan_change_command);
}

}  // namespace tovik::marketplace
