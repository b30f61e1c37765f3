#include "workers/commands.h"

#include <string>

#include <nlohmann/json.hpp>

#include "ipc/command_args.h"
#include "ipc/command_table.h"
#include "platform/shell/shell.h"
#include "records/engine/json_forms.h"
#include "store/time_and_ids/clock.h"
#include "store/sqlite/connection.h"
#include "store/sqlite/transaction.h"
#include "records/jobs/candidate_inputs.h"
#include "workers/schedules/delayed_starts.h"
#include "workers/templates/example_bootstrap.h"
#include "workers/candidate_commands.h"
#include "workers/plan_commands.h"
#include "workers/saved_answer.h"
#include "workers/definition/save_worker.h"
#include "workers/schedules/schedule_validation.h"
#include "workers/views/worker_detail.h"
#include "workers/views/worker_list.h"
#include "workers/definition/worker_queries.h"
#include "workers/definition/worker_status.h"

namespace tovik::workers {

namespace {

using ipc::CommandArgs;
using ipc::CommandContext;
using Answer = platform::shell::AnswerBody;

// The views below are answered in their written text form (keys in declared order).

Result<Answer> list_workers_command(const CommandArgs& args, const CommandContext&) {
    auto status = TRY(args.optional<std::string>("status"));
    store::Database connection = TRY(store::open_database());
    // One read transaction: the count that sizes the list and its rows agree, and the
    // store file is locked and checked once.
    auto snapshot = TRY(store::Transaction::begin(connection, store::TransactionKind::Deferred));
    auto workers = TRY(query_worker_summaries(connection, status));
    TRY(snapshot.commit());
    return ipc::written_answer(workers);
}

Result<Answer> overview_command(const CommandArgs&, const CommandContext&) {
    store::Database connection = TRY(store::open_database());
    return ipc::written_answer(TRY(get_tovik_overview(connection)));
}

Result<Answer> activity_command(const CommandArgs& args, const CommandContext&) {
    int64_t limit = activity_limit(TRY(args.optional<int64_t>("limit")));
    store::Database connection = TRY(store::open_database());
    return ipc::written_answer(TRY(list_activity_events(connection, limit)));
}

Result<Answer> get_worker_command(const CommandArgs& args, const CommandContext&) {
    auto id = TRY(args.required<std::string>("id"));
    store::Database connection = TRY(store::open_database());
    return ipc::written_answer(TRY(load_worker_detail(connection, id)));
}

Result<Answer> save_worker_command(const CommandArgs& args, const CommandContext&) {
    store::Database connection = TRY(store::open_database());
    const records::WorkerDetail saved = TRY(save_worker_with_args(connection, args));
    return saved_answer(saved);
}

Result<Answer> bootstrap_command(const CommandArgs&, const CommandContext&) {
    return ipc::written_answer(TRY(bootstrap_tovik()));
}

Result<Answer> set_status_command(const CommandArgs& args, const CommandContext&) {
    auto id = TRY(args.required<std::string>("id"));
    auto status = TRY(args.required<std::string>("status"));
    return ipc::written_answer(TRY(set_worker_status(id, status)));
}

Result<nlohmann::json> delete_command(const CommandArgs& args, const CommandContext&) {
    auto id = TRY(args.required<std::string>("id"));
    TRY(delete_worker(id));
    return nlohmann::json(nullptr);
}

Result<nlohmann::json> preview_command(const CommandArgs& args, const CommandContext&) {
    auto schedule_type = TRY(args.required<std::string>("scheduleType"));
    auto schedule_config = TRY(args.required<std::string>("scheduleConfig"));
    return nlohmann::json(TRY(preview_worker_schedule(schedule_type, schedule_config, store::now_ms())));
}

Result<nlohmann::json> resolve_delayed_start_command(const CommandArgs& args, const CommandContext& context) {
    auto worker_id = TRY(args.required<std::string>("workerId"));
    auto scheduled_for = TRY(args.required<int64_t>("scheduledFor"));
    auto retry_at = TRY(args.required<int64_t>("retryAt"));
    auto action = TRY(args.required<RecoveryAction>("action"));
    store::Database connection = TRY(store::open_database());
    bool changed =
        TRY(act_on_delayed_scheduled_start(connection, worker_id, scheduled_for, retry_at, action, store::now_ms()));
    if (changed && context.app.valid())
        context.app.shell().emit_event("worker-schedule-updated", nlohmann::json::array({worker_id}));
    return changed;
}

}  // namespace

Result<records::WorkerDetail> save_worker_with_args(store::Database& connection, const ipc::CommandArgs& args) {
    auto input = TRY(args.required<records::WorkerInput>("input"));
    auto candidate_setup = TRY(args.optional<records::CandidateSetup>("candidateSetup"));
    auto opened_as = TRY(args.optional<records::WorkerInput>("openedAs"));
    return save_worker_definition(connection, std::move(input), candidate_setup, opened_as);
}

void register_commands(ipc::CommandTable& table) {
    using ipc::Execution;
    table.add("list_workers", Execution::synchronous, list_workers_command, ipc::StoreUse::reads);
    // The task page reads. Its only write is a missing first plan (or the repair of a
    // dangling active version), made in an immediate transaction that looks for the version
    // again under the write lock, so every reader finds the same plan whichever made it:
    // the page is ordered as a read and never waits behind a long read of this process.
    // It keeps its store use as a write, so a tool that runs it alone prepares the store.
    table.add("get_worker", Execution::synchronous, get_worker_command, ipc::StoreUse::writes, ipc::CallKind::read);
    table.add("save_worker", Execution::synchronous, save_worker_command);
    table.add("bootstrap_tovik", Execution::synchronous, bootstrap_command);
    table.add("get_tovik_overview", Execution::synchronous, overview_command, ipc::StoreUse::reads);
    table.add("list_activity_events", Execution::synchronous, activity_command, ipc::StoreUse::reads);
    table.add("set_worker_status", Execution::synchronous, set_status_command);
    table.add("delete_worker", Execution::synchronous, delete_command);
    // The preview reads only the clock.
    table.add("preview_worker_schedule", Execution::synchronous, preview_command, ipc::StoreUse::none);
    table.add("resolve_delayed_worker_start", Execution::synchronous, resolve_delayed_start_command);
    register_plan_commands(table);
    register_candidate_commands(table);
}

}  // namespace tovik::workers
