/*
 * Connects the queue page's named commands to the functions that read the queue, list and export
 * documents and prepare a reviewed job. Each handler checks and converts its arguments first, then
 * opens a store connection of its own and wraps the result as an answer. A missing or malformed
 * argument therefore ends the command before the store is opened. No state is shared between
 * handlers.
 */
#include "jobs/queue_commands.h"

#include <filesystem>
#include <string>

#include "browser/local_workspace_caller.h"
#include "ipc/command_args.h"
#include "ipc/command_table.h"
#include "jobs/queue_page.h"
#include "jobs/reviewed_jobs.h"
#include "platform/folders.h"
#include "records/jobs/candidate_inputs.h"
#include "records/jobs/job_document_ref.h"
#include "records/engine/json_forms.h"
#include "store/sqlite/connection.h"

namespace tovik::jobs {

namespace {

using ipc::CommandArgs;
using ipc::CommandContext;
using Answer = platform::shell::AnswerBody;

// The queue holds the candidate's applications: only the workspace page may read it.
Result<Answer> queue_page_command(const CommandArgs& args, const CommandContext& context) {
    // The check precedes the arguments and the store, so a refused caller gets that refusal
    // whatever else it sent.
    TRY(browser::require_local_workspace_caller(context.webview_label, context.page_url));
    auto worker_id = TRY(args.required<std::string>("workerId"));
    auto query = TRY(args.required<std::string>("query"));
    auto active_only = TRY(args.required<bool>("activeOnly"));
    auto before = TRY(args.optional<records::JobApplicationQueueCursor>("before"));
    store::Database connection = TRY(store::open_database());
    return ipc::written_answer(TRY(job_application_queue_page(connection, worker_id, query, active_only, before)));
}

// One queue entry is as private as the page it came from, so this handler makes the same caller
// check, also as its first step.
Result<Answer> queue_result_command(const CommandArgs& args, const CommandContext& context) {
    TRY(browser::require_local_workspace_caller(context.webview_label, context.page_url));
    auto worker_id = TRY(args.required<std::string>("workerId"));
    auto queue_id = TRY(args.required<std::string>("queueId"));
    store::Database connection = TRY(store::open_database());
    return ipc::written_answer(TRY(get_job_queue_result(connection, worker_id, queue_id)));
}

// Takes the saved result's id, not the queue entry's id that the handler above takes.
Result<Answer> job_documents_command(const CommandArgs& args, const CommandContext&) {
    auto worker_id = TRY(args.required<std::string>("workerId"));
    auto result_id = TRY(args.required<std::string>("resultId"));
    store::Database connection = TRY(store::open_database());
    return Answer::from_text(TRY(get_job_documents(connection, worker_id, result_id)));
}

// The Downloads folder is found before the store opens, so a machine without one answers
// that and reads nothing.
Result<Answer> export_document_command(const CommandArgs& args, const CommandContext&) {
    auto reference = TRY(args.required<records::DocumentRef>("document"));
    // Held in a local until the export has returned, because the path handed to the export is
    // asked of this object.
    const platform::DownloadsFolder downloads = TRY(platform::DownloadsFolder::open());
    store::Database connection = TRY(store::open_database());
    return Answer(TRY(export_job_document(connection, reference, downloads.path())));
}

// The résumé pin is required and the cover letter pin is not: without `coverLetter` an empty
// optional is passed on, while without `resume` the command fails before the store opens.
Result<Answer> prepare_reviewed_job_command(const CommandArgs& args, const CommandContext&) {
    auto worker_id = TRY(args.required<std::string>("workerId"));
    auto result_id = TRY(args.required<std::string>("resultId"));
    auto resume = TRY(args.required<records::DocumentVersionPin>("resume"));
    auto cover_letter = TRY(args.optional<records::DocumentVersionPin>("coverLetter"));
    store::Database connection = TRY(store::open_database());
    return Answer(TRY(prepare_reviewed_job(connection, worker_id, result_id, resume, cover_letter)));
}

}  // namespace

void register_queue_commands(ipc::CommandTable& table) {
    using ipc::Execution;
    // The first three commands are declared as store reads; a handler that starts writing must
    // lose that mark. The last two state no store use and take the table's default.
    table.add("job_application_queue_page", Execution::synchronous, queue_page_command, ipc::StoreUse::reads);
    table.add("get_job_queue_result", Execution::synchronous, queue_result_command, ipc::StoreUse::reads);
    table.add("get_job_documents", Execution::synchronous, job_documents_command, ipc::StoreUse::reads);
    table.add("export_job_document", Execution::synchronous, export_document_command);
    table.add("prepare_reviewed_job", Execution::synchronous, prepare_reviewed_job_command);
}

}  // namespace tovik::jobs
