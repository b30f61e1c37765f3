/*
 * Exposes the question operations to the command table. Each handler reads its named arguments,
 * calls one operation and turns the result into the answer body; a missing argument or a failed
 * operation leaves early through TRY as the command's failure.
 */
#include "clarifications/commands.h"

#include "clarifications/answer_continuation.h"
#include "clarifications/information_answer.h"
#include "clarifications/question_closing.h"
#include "ipc/command_args.h"
#include "ipc/command_table.h"

namespace tovik::clarifications {

namespace {

Result<platform::shell::AnswerBody> answer_information_request_command(const ipc::CommandArgs& args,
                                                                       const ipc::CommandContext&) {
    auto input = TRY(args.required<records::InformationAnswerInput>("input"));
    // The answer is the question as it stands after the work, so the caller need not ask for it
    // again.
    return ipc::written_answer(TRY(answer_information_request(input)));
}

Result<platform::shell::AnswerBody> retry_information_request_command(const ipc::CommandArgs& args,
                                                                      const ipc::CommandContext&) {
    auto id = TRY(args.required<std::string>("id"));
    return ipc::written_answer(TRY(retry_information_request(id)));
}

Result<platform::shell::AnswerBody> skip_information_request_command(const ipc::CommandArgs& args,
                                                                     const ipc::CommandContext&) {
    auto id = TRY(args.required<std::string>("id"));
    // Skipping also needs the revision the user reviewed, while retry and cancel go by the id
    // alone.
    auto review_revision = TRY(args.required<std::string>("reviewRevision"));
    TRY(skip_information_request(id, review_revision));
    // Null is the body of a success that has nothing to show.
    return nullptr;
}

Result<platform::shell::AnswerBody> cancel_information_request_command(const ipc::CommandArgs& args,
                                                                       const ipc::CommandContext&) {
    auto id = TRY(args.required<std::string>("id"));
    // Cancelling is the one operation here that is also handed a way to stop runs.
    TRY(cancel_information_request(id, program_question_run_stop()));
    return nullptr;
}

}  // namespace

void register_commands(ipc::CommandTable& table) {
    // An answer may continue a seller-message draft, which waits for an AI provider: both
    // run on the blocking pool, and the questions' update claims keep two of them apart.
    table.add("answer_information_request", ipc::Execution::asynchronous, answer_information_request_command);
    // A retry ends in the same continuation as an answer and can wait just as long, hence the same
    // kind of execution.
    table.add("retry_information_request", ipc::Execution::asynchronous, retry_information_request_command);
    table.add("skip_information_request", ipc::Execution::synchronous, skip_information_request_command);
    table.add("cancel_information_request", ipc::Execution::synchronous, cancel_information_request_command);
}

}  // namespace tovik::clarifications
