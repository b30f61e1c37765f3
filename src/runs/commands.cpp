#include "runs/commands.h"

#include <nlohmann/json.hpp>

#include "ipc/command_args.h"
#include "ipc/command_table.h"
#include "records/json_forms.h"
#include "records/plan_version.h"
#include "runs/deterministic_run.h"
#include "runs/local_run_control.h"
#include "runs/target_repair_draft.h"

namespace tovik::runs {

namespace {

Result<platform::shell::AnswerBody> draft_target_repair_command(const ipc::CommandArgs& args,
                                                                const ipc::CommandContext&) {
    TargetRepairRequest request;
    request.worker_id = TRY(args.required<std::string>("workerId"));
    request.step_run_id = TRY(args.required<std::string>("stepRunId"));
    request.expected_revision = TRY(args.required<int64_t>("expectedRevision"));
    request.expected_plan_version_id = TRY(args.required<std::string>("expectedPlanVersionId"));
    return ipc::written_answer(TRY(draft_successful_target_repair(request)));
}

Result<nlohmann::json> run_worker_command(const ipc::CommandArgs& args, const ipc::CommandContext&) {
    auto id = TRY(args.required<std::string>("id"));
    return records::to_value(TRY(run_worker(id)));
}

Result<nlohmann::json> control_local_run_command(const ipc::CommandArgs& args, const ipc::CommandContext& context) {
    auto run_id = TRY(args.required<std::string>("runId"));
    auto action = TRY(args.required<std::string>("action"));
    return records::to_value(TRY(control_local_run(context.app, run_id, action)));
}

}  // namespace

void register_commands(ipc::CommandTable& table) {
    table.add("run_worker", ipc::Execution::synchronous, run_worker_command);
    table.add("control_local_run", ipc::Execution::synchronous, control_local_run_command);
    table.add("draft_successful_target_repair", ipc::Execution::synchronous, draft_target_repair_command);
}

}  // namespace tovik::runs
