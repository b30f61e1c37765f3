#include "data_safety/commands.h"

#include "browser/local_workspace_caller.h"
#include "data_safety/data_safety_lock.h"
#include "data_safety/recovery_notice.h"
#include "ipc/command_args.h"
#include "ipc/command_table.h"
#include "platform/folders.h"

namespace tovik::data_safety {

namespace {

Result<nlohmann::json> get_recovery_notice(const ipc::CommandArgs&, const ipc::CommandContext& context) {
    TRY(browser::require_local_workspace_caller(context.webview_label, context.page_url));
    auto data_dir = TRY(platform::app_data_dir());
    auto notice = TRY(read_recovery_notice(data_dir));
    if (!notice)
        return nullptr;
    return *notice;
}

Result<nlohmann::json> acknowledge_recovery_notice(const ipc::CommandArgs& args,
                                                   const ipc::CommandContext& context) {
    auto expected = TRY(args.required<std::string>("expected"));
    TRY(browser::require_local_workspace_caller(context.webview_label, context.page_url));
    // Waits on the main thread while a backup or restore holds the lock, as it must: the
    // notice may only go once nothing else is changing the recovery files.
    auto lock = TRY(DataSafetyLock::acquire());
    auto data_dir = TRY(platform::app_data_dir());
    TRY(remove_recovery_notice(data_dir, expected));
    return nullptr;
}

}  // namespace

void register_commands(ipc::CommandTable& table) {
    table.add("get_recovery_notice", ipc::Execution::synchronous, get_recovery_notice);
    table.add("acknowledge_recovery_notice", ipc::Execution::synchronous, acknowledge_recovery_notice);
}

}  // namespace tovik::data_safety
