#include "browser/commands.h"

#include "browser/profiles.h"
#include "ipc/command_args.h"
#include "ipc/command_table.h"
#include "store/connection.h"

namespace tovik::browser {

namespace {

Result<nlohmann::json> list_profiles_command(const ipc::CommandArgs&, const ipc::CommandContext&) {
    auto connection = TRY(store::open_database());
    auto profiles = TRY(list_browser_profiles(connection));
    nlohmann::json answer = nlohmann::json::array();
    for (const auto& profile : profiles)
        answer.push_back(records::to_value(profile));
    return answer;
}

Result<nlohmann::json> save_profile_command(const ipc::CommandArgs& args, const ipc::CommandContext&) {
    auto input = TRY(args.required<records::BrowserProfileInput>("input"));
    return records::to_value(TRY(save_browser_profile(input)));
}

}  // namespace

void register_commands(ipc::CommandTable& table) {
    table.add("list_browser_profiles", ipc::Execution::synchronous, list_profiles_command);
    table.add("save_browser_profile", ipc::Execution::synchronous, save_profile_command);
}

}  // namespace tovik::browser
