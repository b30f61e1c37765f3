#include "browser/commands.h"

#include <nlohmann/json.hpp>

#include "browser/profiles.h"
#include "browser/screenshot_files.h"
#include "ipc/command_args.h"
#include "ipc/command_table.h"
#include "store/connection.h"

namespace tovik::browser {

namespace {

// Profiles are answered in their written text form (keys in declared order).

Result<platform::shell::AnswerBody> list_profiles_command(const ipc::CommandArgs&, const ipc::CommandContext&) {
    auto connection = TRY(store::open_database());
    return ipc::written_answer(TRY(list_browser_profiles(connection)));
}

Result<platform::shell::AnswerBody> save_profile_command(const ipc::CommandArgs& args, const ipc::CommandContext&) {
    auto input = TRY(args.required<records::BrowserProfileInput>("input"));
    return ipc::written_answer(TRY(save_browser_profile(input)));
}

// The workspace shows a saved screenshot again; only files of the managed folder are read.
Result<platform::shell::AnswerBody> get_screenshot_data_command(const ipc::CommandArgs& args,
                                                                const ipc::CommandContext&) {
    auto path = TRY(args.required<std::string>("path"));
    return nlohmann::json(TRY(get_screenshot_data(path)));
}

}  // namespace

void register_commands(ipc::CommandTable& table) {
    table.add("list_browser_profiles", ipc::Execution::synchronous, list_profiles_command);
    table.add("save_browser_profile", ipc::Execution::synchronous, save_profile_command);
    table.add("get_screenshot_data", ipc::Execution::synchronous, get_screenshot_data_command);
}

}  // namespace tovik::browser
