/*
 * Connects three command names to their handlers. Once register_commands has put them in the
 * table, a call reads its arguments by name, passes them to the function that does the work and
 * turns the result into an answer body. TRY leaves a handler at the first failure, so an argument
 * that cannot be read ends the call before any work starts.
 */
#include "questions/commands.h"

#include "ipc/command_args.h"
#include "ipc/command_table.h"
#include "questions/information_request_asking.h"
#include "questions/information_request_reader.h"
#include "questions/question_dismissal.h"
#include "store/sqlite/connection.h"

namespace tovik::questions {

namespace {

Result<platform::shell::AnswerBody> list_information_requests_command(const ipc::CommandArgs& args,
                                                                      const ipc::CommandContext&) {
    auto worker_id = TRY(args.optional<std::string>("workerId"));
    // A missing openOnly counts as false, which lists requests of every status.
    bool open_only = TRY(args.optional<bool>("openOnly")).value_or(false);
    store::Database connection = TRY(store::open_database());
    // A missing workerId is passed on as an empty optional, not as an empty string.
    auto requests = TRY(query_information_requests(
        connection, worker_id, open_only ? std::optional<std::string_view>("open") : std::nullopt, std::nullopt));
    return ipc::written_answer(requests);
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
    // The flag is passed on as given, so false reaches dismiss_information_request as well as
    // true. Success has no content to report, hence the null answer.
    TRY(dismiss_information_request(id, dismissed));
    return nullptr;
}

}  // namespace

void register_commands(ipc::CommandTable& table) {
    // Only the listing is registered as a reader of the store; the other two leave that argument
    // at its default.
    table.add("list_information_requests", ipc::Execution::synchronous, list_information_requests_command,
              ipc::StoreUse::reads);
    table.add("request_worker_information", ipc::Execution::synchronous, request_worker_information_command);
    table.add("dismiss_information_request", ipc::Execution::synchronous, dismiss_information_request_command);
}

}  // namespace tovik::questions
