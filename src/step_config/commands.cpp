/*
 * Connects command names to the functions that carry them out. Each handler reads its typed
 * arguments, calls one function of this area and passes on its answer or its failure text.
 * Commands that take a single input record mostly go through the `ipc::input_command` adapter;
 * small handlers cover those with plain arguments or none, and two lambdas cover those that also
 * need the capability check.
 */
#include "step_config/commands.h"

#include <nlohmann/json.hpp>

#include "ipc/command_args.h"
#include "ipc/input_command.h"
#include "ipc/command_table.h"
#include "records/ai/ai_configuration_inputs.h"
#include "records/ai/prompt_inputs.h"
#include "records/workers/step_content_inputs.h"
#include "step_config/account_usage.h"
#include "step_config/execution_defaults.h"
#include "step_config/saved_prompts.h"
#include "step_config/step_configurations.h"
#include "step_config/step_content_inputs.h"
#include "store/sqlite/connection.h"

namespace tovik::step_config {

namespace {

using Answer = Result<platform::shell::AnswerBody>;

// TRY leaves with the failure text at once; on success the unwrapped JSON converts into the answer
// body.
Answer list_defaults_command(const ipc::CommandArgs&, const ipc::CommandContext&) {
    return TRY(list_ai_execution_defaults());
}

Answer usage_summaries_command(const ipc::CommandArgs&, const ipc::CommandContext&) {
    return TRY(list_media_usage_summaries());
}

Answer export_command(const ipc::CommandArgs& args, const ipc::CommandContext&) {
    auto worker_id = TRY(args.required<std::string>("workerId"));
    return TRY(export_step_execution_configuration(worker_id));
}

// Both arguments are required and read from the top level by name, not from an `input` record as
// in the editor commands. A call lacking either one fails before anything is written.
Answer set_enabled_command(const ipc::CommandArgs& args, const ipc::CommandContext&) {
    auto id = TRY(args.required<std::string>("id"));
    auto enabled = TRY(args.required<bool>("enabled"));
    return TRY(set_ai_provider_configuration_enabled(id, enabled));
}

}  // namespace

// The names are what callers send, so renaming one here breaks them. `StoreUse::reads` marks
// commands that leave the store unchanged; do not keep that mark on a handler that starts to
// write.
void register_commands(ipc::CommandTable& table, StepCapabilityCheck capability_listed) {
    using ipc::Execution;
    table.add("save_prompt_version", Execution::synchronous,
              ipc::input_command<records::SavePromptInput, save_prompt_version>);
    table.add("compare_prompt_versions", Execution::synchronous,
              ipc::input_command<records::ComparePromptInput, compare_prompt_versions>, ipc::StoreUse::reads);
    table.add("save_step_text_input", Execution::synchronous,
              ipc::input_command<records::SaveStepTextInput, save_step_text_input>);
    table.add("get_step_content_input", Execution::synchronous,
              ipc::input_command<records::StepContentInputRequest, get_step_content_input>, ipc::StoreUse::reads);
    table.add("save_ai_execution_default", Execution::synchronous,
              ipc::input_command<records::SaveExecutionDefaultInput, save_ai_execution_default>);
    table.add("list_ai_execution_defaults", Execution::synchronous, list_defaults_command, ipc::StoreUse::reads);
    table.add("list_media_usage_summaries", Execution::synchronous, usage_summaries_command, ipc::StoreUse::reads);
    table.add("export_step_execution_configuration", Execution::synchronous, export_command);
    table.add("set_ai_provider_configuration_enabled", Execution::synchronous, set_enabled_command);
    // A lambda is needed because the check is known only at registration. It is captured by copy,
    // as the handler runs long after this function has returned.
    table.add("get_step_execution_editor", Execution::synchronous,
              [capability_listed](const ipc::CommandArgs& args, const ipc::CommandContext&) -> Answer {
                  // The request is parsed before the database is opened, so malformed input fails
                  // without touching the store.
                  auto request = TRY(args.required<records::StepEditorRequest>("input"));
                  auto connection = TRY(store::open_database());
                  return TRY(build_step_execution_editor(connection, request, capability_listed));
              },
              ipc::StoreUse::reads);
    // Takes the same check as the editor, so both judge a step type's capabilities by one
    // catalogue. No connection is opened here; the save function receives just the input and the
    // check.
    table.add("save_step_execution_configuration", Execution::synchronous,
              [capability_listed](const ipc::CommandArgs& args, const ipc::CommandContext&) -> Answer {
                  auto input = TRY(args.required<records::SaveStepConfigurationInput>("input"));
                  return TRY(save_step_execution_configuration(input, capability_listed));
              });
}

}  // namespace tovik::step_config
