/*
 * Connects the agent functions to the command table, which calls a handler with the arguments and
 * the caller's context. The steps inside a handler run through TRY, so the first one that fails
 * ends the command with its error. The two sharing commands differ in input type and work function
 * alone, so one template builds both handlers.
 */
#include "agents/commands.h"

#include <filesystem>

#include <nlohmann/json.hpp>

#include "agents/draft_preview.h"
#include "agents/manage_question_links.h"
#include "agents/manage_shared_question.h"
#include "agents/question_updates.h"
#include "browser/local_workspace_caller.h"
#include "ipc/command_args.h"
#include "ipc/command_table.h"
#include "platform/clock.h"
#include "platform/folders.h"
#include "records/runs/question_answer_inputs.h"
#include "support/text.h"

namespace tovik::agents {

namespace {

Result<nlohmann::json> preview_agent_draft_command(const ipc::CommandArgs& args, const ipc::CommandContext&) {
    auto document = TRY(args.required<std::string>("document"));
    return preview_agent_draft(document);
}

// The agent starts this very program, wherever it is installed, with "--mcp".
Result<nlohmann::json> agent_connection_config(const ipc::CommandArgs&, const ipc::CommandContext&) {
    std::error_code error;
    // On Linux this link names the binary of the running process, so the answer follows the
    // program to wherever it was started from.
    auto executable = std::filesystem::read_symlink("/proc/self/exe", error);
    // A path on Linux is plain bytes, while JSON text must be UTF-8 and the library throws when it
    // writes anything else, so such a path becomes an ordinary failure here.
    if (error || !support::is_valid_utf8(executable.string()))
        return fail("Could not locate the installed Tovik executable.");
    return nlohmann::json{
        {"mcpServers", {{"tovik", {{"args", nlohmann::json::array({"--mcp"})}, {"command", executable.string()}}}}}};
}

Result<platform::shell::AnswerBody> list_question_updates_command(const ipc::CommandArgs&,
                                                                 const ipc::CommandContext& context) {
    // The caller is checked before the data directory is looked up, so a refused caller causes no
    // read of the updates.
    TRY(browser::require_local_workspace_caller(context.webview_label, context.page_url));
    auto data_dir = TRY(platform::app_data_dir());
    return ipc::written_answer(TRY(list_question_updates(data_dir)));
}

// The frame of the two sharing commands: the `input` record, the workspace caller, the
// data directory and the current time (0 before 1970), then the work.
template <class Input>
ipc::CommandWork sharing_command(Result<nlohmann::json> (*work)(const std::filesystem::path&, const Input&,
                                                                std::int64_t)) {
    // The lambda holds the function pointer by value, since it is called long after
    // sharing_command has returned.
    return [work](const ipc::CommandArgs& args,
                  const ipc::CommandContext& context) -> Result<platform::shell::AnswerBody> {
        auto input = TRY(args.required<Input>("input"));
        TRY(browser::require_local_workspace_caller(context.webview_label, context.page_url));
        auto data_dir = TRY(platform::app_data_dir());
        // TRY unwraps the JSON result so that its value can convert to the AnswerBody this handler
        // returns.
        return TRY(work(data_dir, input, std::max<std::int64_t>(platform::system_time_ms(), 0)));
    };
}

}  // namespace

void register_commands(ipc::CommandTable& table) {
    table.add("preview_agent_draft", ipc::Execution::synchronous, preview_agent_draft_command, ipc::StoreUse::reads);
    table.add("agent_connection_config", ipc::Execution::synchronous, agent_connection_config, ipc::StoreUse::none);
    table.add("list_question_updates", ipc::Execution::synchronous, list_question_updates_command,
              ipc::StoreUse::reads);
    // The sharing commands name no store use and so take the default of add, unlike the three
    // above.
    table.add("manage_agent_question", ipc::Execution::synchronous, sharing_command(manage_agent_question));
    table.add("manage_agent_question_link", ipc::Execution::synchronous,
              sharing_command(manage_agent_question_link));
}

}  // namespace tovik::agents
