#include "questions/commands.h"

#include <vector>

#include "ipc/command_args.h"
#include "ipc/command_table.h"
#include "questions/information_request_asking.h"
#include "questions/information_request_reader.h"
#include "questions/question_dismissal.h"
#include "store/connection.h"
#include "store/question_row_readers.h"

namespace tovik::questions {

namespace {

Result<platform::shell::AnswerBody> list_information_requests_command(const ipc::CommandArgs& args,
                                                                      const ipc::CommandContext&) {
    auto worker_id = TRY(args.optional<std::string>("workerId"));
    bool open_only = TRY(args.optional<bool>("openOnly")).value_or(false);
    store::Database connection = TRY(store::open_database());
    auto requests = TRY(query_information_requests(
        connection, worker_id, open_only ? std::optional<std::string_view>("open") : std::nullopt, std::nullopt));
    return ipc::written_answer(requests);
}

Result<std::vector<store::AgentQuestionSummary>> list_question_updates() {
    auto connection = store::open_database();
    if (!connection)
        return fail("The task questions could not be loaded.");
    auto statement = TRY(connection->prepare(
        "SELECT q.id,q.worker_id,w.name,q.question,q.status,COALESCE(q.resolved_at,q.created_at),"
        "g.suggestion_json IS NOT NULL,CASE WHEN json_valid(q.context_json) THEN CASE WHEN "
        "json_extract(q.context_json,'$.resumeKind')='message_draft' AND json_type(q.context_json,'$.draftId')='text' "
        "AND q.operation_id='message-draft:'||json_extract(q.context_json,'$.draftId')||':'||q.missing_fact_id "
        "THEN json_extract(q.context_json,'$.draftId') END END,q.blocks_worker FROM worker_information_requests q "
        "JOIN workers w ON w.id=q.worker_id LEFT JOIN agent_question_grants g ON g.request_id=q.id "
        "WHERE q.dismissed=0 AND q.status IN ('open','answered') ORDER BY COALESCE(q.resolved_at,q.created_at) DESC,q.id"));
    return store::list_rows(statement, store::read_question_update_row);
}

Result<platform::shell::AnswerBody> list_question_updates_command(const ipc::CommandArgs&, const ipc::CommandContext&) {
    return ipc::written_answer(TRY(list_question_updates()));
}

Result<platform::shell::AnswerBody> request_worker_information_command(const ipc::CommandArgs& args,
                                                                       const ipc::CommandContext&) {
    auto input = TRY(args.required<records::InformationRequestInput>("input"));
    return ipc::written_answer(TRY(request_worker_information(input)));
}

Result<platform::shell::AnswerBody> dismiss_information_request_command(const ipc::CommandArgs& args,
                                                                        const ipc::CommandContext&) {
    auto id = TRY(args.required<std::string>("id"));
    bool dismissed = TRY(args.required<bool>("dismissed"));
    TRY(dismiss_information_request(id, dismissed));
    return nullptr;
}

}  // namespace

void register_commands(ipc::CommandTable& table) {
    table.add("list_information_requests", ipc::Execution::synchronous, list_information_requests_command);
    table.add("list_question_updates", ipc::Execution::synchronous, list_question_updates_command);
    table.add("request_worker_information", ipc::Execution::synchronous, request_worker_information_command);
    table.add("dismiss_information_request", ipc::Execution::synchronous, dismiss_information_request_command);
}

}  // namespace tovik::questions
