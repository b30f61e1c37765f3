/*
 * Connects the message draft operations to the command table. A handler reads its arguments by
 * name, opens a database connection of its own, calls one function of this namespace and returns
 * the answer. `TRY` ends the command at the first step that fails, and because arguments are read
 * first, a call with unreadable arguments never opens the store. The handlers that need the AI
 * services capture them; the others are plain functions.
 */
#include "grounding/commands.h"

#include <nlohmann/json.hpp>

#include "grounding/draft_version_comparison.h"
#include "grounding/handwritten_drafts.h"
#include "grounding/message_draft_preparation.h"
#include "grounding/message_draft_revision.h"
#include "ipc/command_args.h"
#include "records/engine/json_forms.h"
#include "records/grounding/message_draft_inputs.h"
#include "store/sqlite/connection.h"

namespace tovik::grounding {

namespace {

Result<platform::shell::AnswerBody> edit_message_draft_command(const ipc::CommandArgs& args,
                                                               const ipc::CommandContext&) {
    auto input = TRY(args.required<records::EditMessageDraftInput>("input"));
    store::Database connection = TRY(store::open_database());
    return ipc::written_answer(TRY(edit_message_draft(connection, input)));
}

// `input` is handed over to the draft function and must not be read after that call.
Result<platform::shell::AnswerBody> create_deterministic_message_draft_command(const ipc::CommandArgs& args,
                                                                               const ipc::CommandContext&) {
    auto input = TRY(args.required<records::DeterministicMessageDraftInput>("input"));
    store::Database connection = TRY(store::open_database());
    return ipc::written_answer(TRY(create_deterministic_message_draft(connection, std::move(input))));
}

// Returns the JSON value itself, where the other handlers pass their result through
// `written_answer`. Both ids are required, and whether they belong to one draft is checked by the
// comparison, not here.
Result<nlohmann::json> compare_ai_draft_versions_command(const ipc::CommandArgs& args, const ipc::CommandContext&) {
    auto left = TRY(args.required<std::string>("leftVersionId"));
    auto right = TRY(args.required<std::string>("rightVersionId"));
    store::Database connection = TRY(store::open_database());
    return compare_ai_draft_versions(connection, left, right);
}

}  // namespace

// The handlers capture the shared pointer, not a copy of the services, so they share ownership and
// see whatever the object holds at the time of the call. The pointer is dereferenced without a
// check and must not be null by then.
void register_commands(ipc::CommandTable& table, std::shared_ptr<const ai::execution::AiExecutionServices> services) {
    table.add("compose_grounded_message_draft", ipc::Execution::asynchronous,
              [services](const ipc::CommandArgs& args,
                         const ipc::CommandContext&) -> Result<platform::shell::AnswerBody> {
                  auto input = TRY(args.required<records::ComposeMessageDraftInput>("input"));
                  store::Database connection = TRY(store::open_database());
                  // The skill name and the empty optional are fixed here, so a caller cannot
                  // choose them through `input`. The connection is a local of the handler and
                  // stays open until the draft is prepared, model calls included.
                  return ipc::written_answer(TRY(
                      prepare_message_draft(connection, std::move(input), "prepare-seller-message", std::nullopt, *services)));
              });
    // Takes separate named arguments instead of one `input` object. Only "id" is required; an
    // optional argument that is left out stays unset in the request, and the revision has to cope
    // with that.
    table.add("revise_message_draft", ipc::Execution::asynchronous,
              [services](const ipc::CommandArgs& args,
                         const ipc::CommandContext&) -> Result<platform::shell::AnswerBody> {
                  RevisionRequest request;
                  request.draft_id = TRY(args.required<std::string>("id"));
                  request.instruction = TRY(args.optional<std::string>("instruction"));
                  request.provider_kind = TRY(args.optional<std::string>("providerKind"));
                  request.fixture_id = TRY(args.optional<std::string>("fixtureId"));
                  store::Database connection = TRY(store::open_database());
                  return ipc::written_answer(TRY(revise_message_draft(connection, request, *services)));
              });
    table.add("edit_message_draft", ipc::Execution::synchronous, edit_message_draft_command);
    table.add("create_deterministic_message_draft", ipc::Execution::synchronous,
              create_deterministic_message_draft_command);
    // This is the only entry that declares its store use as reading; the other four leave that
    // argument at its default. The handler, and what it calls, must stay free of writes for the
    // declaration to hold.
    table.add("compare_ai_draft_versions", ipc::Execution::synchronous, compare_ai_draft_versions_command,
              ipc::StoreUse::reads);
}

}  // namespace tovik::grounding
