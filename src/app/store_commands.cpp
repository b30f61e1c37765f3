/*
 * Answers three commands about the program's settings and system information by passing them to
 * the store's functions. Each handler returns the first failure it meets through TRY, and
 * register_store_commands binds the handlers to their names.
 */
#include "app/store_commands.h"

#include <nlohmann/json.hpp>

#include "ipc/command_args.h"
#include "ipc/command_table.h"
#include "store/app_tables/settings.h"
#include "store/app_tables/system_info.h"

namespace tovik::app {
namespace {

Result<nlohmann::json> get_tovik_setting_command(const ipc::CommandArgs& args,
                                                 const ipc::CommandContext&) {
    auto key = TRY(args.required<std::string>("key"));
    auto value = TRY(store::get_tovik_setting(key));
    // A key without a value is no failure: the empty optional becomes JSON null.
    return value.value_or(nullptr);
}

Result<nlohmann::json> set_tovik_setting_command(const ipc::CommandArgs& args,
                                                 const ipc::CommandContext&) {
    // Both arguments are read before the store is touched, so a call lacking one changes no
    // setting.
    auto key = TRY(args.required<std::string>("key"));
    auto value = TRY(args.required<nlohmann::json>("value"));
    TRY(store::set_tovik_setting(key, value));
    return nullptr;
}

// Answered in the status record's written text form.
Result<platform::shell::AnswerBody> get_tovik_system_info_command(const ipc::CommandArgs&,
                                                                  const ipc::CommandContext&) {
    return ipc::written_answer(TRY(store::get_tovik_system_info()));
}

}  // namespace

void register_store_commands(ipc::CommandTable& table) {
    // For a use of `reads`, initialize_database leaves the repairs of interrupted marketing work
    // and of recurrence schedules to a later writer.
    table.add("get_tovik_setting", ipc::Execution::synchronous, get_tovik_setting_command, ipc::StoreUse::reads);
    table.add("set_tovik_setting", ipc::Execution::synchronous, set_tovik_setting_command);
    // The store's path is answered without opening it.
    table.add("get_tovik_system_info", ipc::Execution::synchronous, get_tovik_system_info_command,
              ipc::StoreUse::none);
}

}  // namespace tovik::app
