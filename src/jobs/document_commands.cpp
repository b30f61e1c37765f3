/*
 * Registers the six commands for preparing, reading and reviewing tailored documents, and holds no
 * document logic itself. Each handler takes its arguments from the call, hands them to the
 * matching function and turns the result into an answer body. A failure at any of these stages
 * leaves the handler through TRY, so no answer is written for it. The shared services reach only
 * the preparing commands, and the approval callback only the reviewing ones.
 */
#include "jobs/document_commands.h"

#include <nlohmann/json.hpp>

#include "ipc/command_args.h"
#include "jobs/tailored_documents.h"
#include "jobs/tailored_preparation.h"
#include "records/engine/json_forms.h"
#include "records/jobs/candidate_inputs.h"
#include "store/sqlite/connection.h"

namespace tovik::jobs {

namespace {

// A document, or null when the worker has none for the result.
template <class Document>
platform::shell::AnswerBody document_answer(const std::optional<Document>& document) {
    // Having no document is a normal answer and not a failure, so the caller receives the JSON
    // text null and can tell it from an error.
    if (!document)
        return platform::shell::AnswerBody::from_text("null");
    return ipc::written_answer(*document);
}

}  // namespace

void register_document_commands(ipc::CommandTable& table,
                                std::shared_ptr<const ai::execution::AiExecutionServices> services,
                                PrepareApplicationAttempt prepare_attempt) {
    // The lambda holds its own copy of the shared pointer, so the services stay alive for as long
    // as the table keeps this handler, even after the registering code has dropped its pointer.
    table.add("prepare_tailored_resume", ipc::Execution::asynchronous,
              [services](const ipc::CommandArgs& args,
                         const ipc::CommandContext&) -> Result<platform::shell::AnswerBody> {
                  auto input = TRY(args.required<records::PrepareTailoredResumeInput>("input"));
                  // Both TRY stages finish before written_answer runs, so a refused preparation is
                  // returned as its error and never as a partly written answer.
                  return ipc::written_answer(TRY(prepare_tailored_resume(
                      input.worker_id, input.result_id, ApprovalRequest::keep_policy, std::nullopt, *services)));
              });
    table.add("prepare_tailored_cover_letter", ipc::Execution::asynchronous,
              [services](const ipc::CommandArgs& args,
                         const ipc::CommandContext&) -> Result<platform::shell::AnswerBody> {
                  auto input = TRY(args.required<records::PrepareTailoredCoverLetterInput>("input"));
                  return ipc::written_answer(TRY(prepare_tailored_cover_letter(
                      input.worker_id, input.result_id, ApprovalRequest::keep_policy, std::nullopt, *services)));
              });
    // The reading commands capture nothing: each call opens its own connection, which closes when
    // the handler returns, after the answer has been built. They are also the only ones registered
    // with StoreUse::reads, so a handler that starts to write must not keep that mark.
    table.add("get_tailored_resume", ipc::Execution::synchronous,
              [](const ipc::CommandArgs& args, const ipc::CommandContext&) -> Result<platform::shell::AnswerBody> {
                  auto worker_id = TRY(args.required<std::string>("workerId"));
                  auto result_id = TRY(args.required<std::string>("resultId"));
                  store::Database connection = TRY(store::open_database());
                  return document_answer(TRY(load_tailored_resume(connection, worker_id, result_id)));
              },
              ipc::StoreUse::reads);
    table.add("get_tailored_cover_letter", ipc::Execution::synchronous,
              [](const ipc::CommandArgs& args, const ipc::CommandContext&) -> Result<platform::shell::AnswerBody> {
                  auto worker_id = TRY(args.required<std::string>("workerId"));
                  auto result_id = TRY(args.required<std::string>("resultId"));
                  store::Database connection = TRY(store::open_database());
                  return document_answer(TRY(load_tailored_cover_letter(connection, worker_id, result_id)));
              },
              ipc::StoreUse::reads);
    // The callback is copied into the handler, because the parameter itself is gone once
    // registration returns.
    table.add("review_tailored_resume", ipc::Execution::synchronous,
              [prepare_attempt](const ipc::CommandArgs& args,
                                const ipc::CommandContext&) -> Result<platform::shell::AnswerBody> {
                  auto input = TRY(args.required<records::ReviewTailoredResumeInput>("input"));
                  return ipc::written_answer(TRY(review_tailored_resume(input, prepare_attempt)));
              });
    // Takes the document and the action as two separate arguments, unlike the résumé command with
    // its single input object; a change to one argument shape does not carry over to the other.
    table.add("review_tailored_cover_letter", ipc::Execution::synchronous,
              [prepare_attempt](const ipc::CommandArgs& args,
                                const ipc::CommandContext&) -> Result<platform::shell::AnswerBody> {
                  auto document = TRY(args.required<records::DocumentRef>("document"));
                  auto action = TRY(args.required<std::string>("action"));
                  return ipc::written_answer(TRY(review_tailored_cover_letter(document, action, prepare_attempt)));
              });
}

}  // namespace tovik::jobs
