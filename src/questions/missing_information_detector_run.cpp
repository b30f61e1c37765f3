/*
 * Prepares a skill request for the detector and passes it to the AI execution, either on a given
 * connection or, for the command, on a newly opened one.
 */
#include "questions/missing_information_detector_run.h"

#include <utility>

#include "ipc/command_args.h"
#include "ipc/command_table.h"
#include "questions/missing_information_request.h"
#include "store/sqlite/connection.h"

namespace tovik::questions {

Result<records::AiSkillResult> run_missing_information_detector(store::Database& connection,
                                                                records::AiSkillRequest request,
                                                                const ai::execution::AiExecutionServices& services) {
    // Changes the request in place, so it must come before the move on the next line hands the
    // request over.
    prepare_missing_information_detector_request(request);
    return ai::execution::run_ai_execution(connection, std::move(request), std::nullopt, services);
}

Result<records::AiSkillResult> detect_missing_information(records::AiSkillRequest request,
                                                          const ai::execution::AiExecutionServices& services) {
    // A fresh connection has no transaction open, which the run requires, and it lives until the
    // result is returned.
    auto connection = TRY(store::open_database());
    return run_missing_information_detector(connection, std::move(request), services);
}

void register_detector_commands(ipc::CommandTable& table,
                                std::shared_ptr<const ai::execution::AiExecutionServices> services) {
    // The handler holds its own shared pointer, so the services outlive the caller's reference for
    // as long as the table keeps the command.
    table.add("detect_missing_information", ipc::Execution::asynchronous,
              [services](const ipc::CommandArgs& args,
                         const ipc::CommandContext&) -> Result<platform::shell::AnswerBody> {
                  // A request that cannot be read fails here, before a connection is opened.
                  auto request = TRY(args.required<records::AiSkillRequest>("input"));
                  return ipc::written_answer(TRY(detect_missing_information(std::move(request), *services)));
              });
}

}  // namespace tovik::questions
