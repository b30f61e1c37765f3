#include "jobs/queue_commands.h"

#include <string>

#include "browser/local_workspace_caller.h"
#include "ipc/command_args.h"
#include "ipc/command_table.h"
#include "jobs/queue_page.h"
#include "records/engine/json_forms.h"
#include "store/sqlite/connection.h"

namespace tovik::jobs {

namespace {

using ipc::CommandArgs;
using ipc::CommandContext;
using Answer = platform::shell::AnswerBody;

// The queue holds the candidate's applications: only the workspace page may read it.
Result<Answer> queue_page_command(const CommandArgs& args, const CommandContext& context) {
    TRY(browser::require_local_workspace_caller(context.webview_label, context.page_url));
    auto worker_id = TRY(args.required<std::string>("workerId"));
    auto query = TRY(args.required<std::string>("query"));
    auto active_only = TRY(args.required<bool>("activeOnly"));
    auto before = TRY(args.optional<records::JobApplicationQueueCursor>("before"));
    store::Database connection = TRY(store::open_database());
    return ipc::written_answer(TRY(job_application_queue_page(connection, worker_id, query, active_only, before)));
}

Result<Answer> queue_result_command(const CommandArgs& args, const CommandContext& context) {
    TRY(browser::require_local_workspace_caller(context.webview_label, context.page_url));
    auto worker_id = TRY(args.required<std::string>("workerId"));
    auto queue_id = TRY(args.required<std::string>("queueId"));
    store::Database connection = TRY(store::open_database());
    return ipc::written_answer(TRY(get_job_queue_result(connection, worker_id, queue_id)));
}

}  // namespace

void register_queue_commands(ipc::CommandTable& table) {
    using ipc::Execution;
    table.add("job_application_queue_page", Execution::synchronous, queue_page_command);
    table.add("get_job_queue_result", Execution::synchronous, queue_result_command);
}

}  // namespace tovik::jobs
