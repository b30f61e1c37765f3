/*
 * Connects named commands to the provider connection, stage cancellation and inspector functions.
 * A handler reads its arguments, opens its own database connection where it needs one, calls the
 * domain function and writes the result as the answer; TRY ends it at the first failure.
 * register_commands ties each handler to its public name and execution mode, and wraps the
 * asynchronous ones so that an interruption gets a message of its own. The handlers share no state
 * in this code.
 */
#include "ai/commands.h"

#include <algorithm>

#include "ai/inspector_request_list.h"
#include "ai/provider_connection_changes.h"
#include "ai/provider_connection_check.h"
#include "ai/provider_connections.h"
#include "ai/stage_cancellation.h"
#include "ipc/command_args.h"
#include "ipc/command_table.h"
#include "ipc/interrupted_work.h"
#include "store/sqlite/connection.h"

namespace tovik::ai {

namespace {

using Answer = Result<platform::shell::AnswerBody>;

// Stored configurations go through connection_view before they are answered, just as in the save
// and test commands.
std::vector<records::AiProviderConfigurationView> views_of(const std::vector<AiProviderConfiguration>& all) {
    std::vector<records::AiProviderConfigurationView> views;
    std::ranges::transform(all, std::back_inserter(views), connection_view);
    return views;
}

Answer list_connections_command(const ipc::CommandArgs&, const ipc::CommandContext&) {
    auto connection = TRY(store::open_database());
    return ipc::written_answer(views_of(TRY(list_ai_provider_configurations(connection))));
}

// One handler serves all three providers: Input sets the argument type and make_profile, fixed at
// compile time, turns it into the profile to save.
template <class Input, auto make_profile>
Answer save_connection_command(const ipc::CommandArgs& args, const ipc::CommandContext&) {
    auto input = TRY(args.required<Input>("input"));
    // The profile is made before the store is opened, so input it rejects never reaches the
    // database.
    auto profile = TRY(make_profile(input));
    auto connection = TRY(store::open_database());
    return ipc::written_answer(connection_view(TRY(save_provider_connection(connection, profile, input.api_key))));
}

Answer remove_connection_command(const ipc::CommandArgs& args, const ipc::CommandContext&) {
    auto id = TRY(args.required<std::string>("id"));
    // The revision may be left out; the optional is handed on as it is, and the removal function
    // deals with its absence.
    auto expected_revision = TRY(args.optional<std::int64_t>("expectedRevision"));
    auto connection = TRY(store::open_database());
    TRY(remove_ai_provider_configuration(connection, id, expected_revision));
    return platform::shell::AnswerBody();
}

Answer test_connection_command(const ipc::CommandArgs& args, const ipc::CommandContext&) {
    auto id = TRY(args.required<std::string>("id"));
    auto connection = TRY(store::open_database());
    return ipc::written_answer(connection_view(TRY(test_ai_provider_configuration(connection, id))));
}

Answer cancel_stage_command(const ipc::CommandArgs& args, const ipc::CommandContext&) {
    auto run_id = TRY(args.required<std::string>("runId"));
    auto stage_id = TRY(args.required<std::string>("stageId"));
    // The stage is identified by run and stage together, the same pair stopped_before_attempt asks
    // about before an attempt.
    TRY(cancel_ai_stage(run_id, stage_id));
    return platform::shell::AnswerBody();
}

Answer list_inspector_requests_command(const ipc::CommandArgs& args, const ipc::CommandContext&) {
    // Without filters the list is asked for with default-constructed ones, while filters that
    // cannot be read still fail the command.
    auto filters = TRY(args.optional<records::AiInspectorFilters>("filters")).value_or(records::AiInspectorFilters{});
    auto connection = TRY(store::open_database());
    return ipc::written_answer(TRY(list_ai_inspector_requests(connection, filters)));
}

}  // namespace

// The names are what callers send, so renaming one here breaks them. Saving, removing and testing
// run asynchronously; the two lists and the cancellation run synchronously.
void register_commands(ipc::CommandTable& table) {
    table.add("list_ai_provider_configurations", ipc::Execution::synchronous, list_connections_command,
              ipc::StoreUse::reads);
    // OpenAI and Claude share an input type and differ in the profile function and the message;
    // Google has its own input type.
    table.add("save_openai_provider_configuration", ipc::Execution::asynchronous,
              ipc::answering_interruption(
                  save_connection_command<records::TextConfigurationInput, openai_connection_profile>,
                  "The OpenAI connection update was interrupted."));
    table.add("save_claude_provider_configuration", ipc::Execution::asynchronous,
              ipc::answering_interruption(
                  save_connection_command<records::TextConfigurationInput, claude_connection_profile>,
                  "The Claude connection update was interrupted."));
    table.add("save_google_provider_configuration", ipc::Execution::asynchronous,
              ipc::answering_interruption(
                  save_connection_command<records::GoogleConfigurationInput, google_connection_profile>,
                  "The Google connection update was interrupted."));
    table.add("remove_ai_provider_configuration", ipc::Execution::asynchronous,
              ipc::answering_interruption(remove_connection_command, "The connection removal was interrupted."));
    table.add("test_ai_provider_configuration", ipc::Execution::asynchronous,
              ipc::answering_interruption(test_connection_command, "The AI connection check was interrupted."));
    table.add("cancel_ai_stage", ipc::Execution::synchronous, cancel_stage_command);
    table.add("list_ai_inspector_requests", ipc::Execution::synchronous, list_inspector_requests_command,
              ipc::StoreUse::reads);
}

}  // namespace tovik::ai
