#include "app/preference_commands.h"

#include "app/outside_links.h"
#include "ipc/command_args.h"
#include "ipc/command_table.h"
#include "platform/shell/key_value_store.h"

namespace tovik::app {

namespace {

Result<nlohmann::json> get_preference(const ipc::CommandArgs& args, const ipc::CommandContext& context) {
    auto key = TRY(args.required<std::string>("key"));
    auto store = TRY(context.app.key_value_store().open(preferences_file));
    auto value = store->get(key);
    // Only text is answered; a missing key or any other stored value reads as null.
    if (!value || !value->is_string())
        return nullptr;
    return *value;
}

// Preferences are small settings of the pages. Every preference call reads and writes the
// whole file, so one large value (or key) would make each later call slow and costly; one
// above this is refused before anything is written.
constexpr std::size_t k_largest_preference_text = 1024 * 1024;

Result<nlohmann::json> save_preference(const ipc::CommandArgs& args, const ipc::CommandContext& context) {
    auto key = TRY(args.required<std::string>("key"));
    auto value = TRY(args.required<std::string>("value"));
    if (value.size() > k_largest_preference_text)
        return fail("A preference value can hold at most 1 MiB of text.");
    if (key.size() > k_largest_preference_text)
        return fail("A preference key can hold at most 1 MiB of text.");
    auto store = TRY(context.app.key_value_store().open(preferences_file));
    store->set(std::move(key), std::move(value));
    TRY(store->save());
    return nullptr;
}

Result<nlohmann::json> open_external(const ipc::CommandArgs& args, const ipc::CommandContext& context) {
    auto url = TRY(args.required<std::string>("url"));
    TRY(open_outside_link(context.app, url));
    return nullptr;
}

}  // namespace

void register_preference_commands(ipc::CommandTable& table) {
    table.add("get_preference", ipc::Execution::asynchronous, get_preference, ipc::StoreUse::none);
    table.add("save_preference", ipc::Execution::asynchronous, save_preference, ipc::StoreUse::none);
    table.add("open_external", ipc::Execution::asynchronous, open_external, ipc::StoreUse::none);
}

}  // namespace tovik::app
