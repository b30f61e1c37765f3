#include "marketplace/publishing_commands.h"

#include <nlohmann/json.hpp>

#include "browser/local_workspace_caller.h"
#include "ipc/command_args.h"
#include "ipc/command_table.h"
#include "library/packs.h"
#include "library/save_receipts.h"
#include "marketplace/pack_saving.h"
#include "marketplace/release_export.h"
#include "records/engine/json_forms.h"
#include "records/marketplace/task_library_inputs.h"
#include "store/sqlite/connection.h"
#include "store/time_and_ids/clock.h"

namespace tovik::marketplace {

namespace {

using Args = ipc::CommandArgs;
using Context = ipc::CommandContext;

Result<> require_workspace(const Context& context) {
    return browser::require_local_workspace_caller(context.webview_label, context.page_url);
}

Result<nlohmann::json> list_marketplace_packs_command(const Args&, const Context& context) {
    TRY(require_workspace(context));
    store::Database connection = TRY(store::open_database());
    nlohmann::json packs = nlohmann::json::array();
    for (const records::MarketplacePack& pack : TRY(library::list_marketplace_packs(connection)))
        packs.push_back(records::to_value(pack));
    return packs;
}

Result<nlohmann::json> remove_marketplace_pack_command(const Args& args, const Context& context) {
    std::string id = TRY(args.required<std::string>("id"));
    uint32_t version = TRY(args.required<uint32_t>("version"));
    TRY(require_workspace(context));
    store::Database connection = TRY(store::open_database());
    TRY(library::remove_marketplace_pack(connection, id, version, store::now_ms()));
    return nullptr;
}

Result<nlohmann::json> save_marketplace_pack_command(const Args& args, const Context& context) {
    auto input = TRY(args.required<records::SaveMarketplacePackInput>("input"));
    auto expected_version = TRY(args.optional<uint32_t>("expectedVersion"));
    auto request_id = TRY(args.optional<std::string>("requestId"));
    TRY(require_workspace(context));
    store::Database connection = TRY(store::open_database());
    return records::to_value(TRY(store_marketplace_pack(connection, input, expected_version, request_id)));
}

Result<nlohmann::json> export_marketplace_release_command(const Args& args, const Context&) {
    std::string package_id = TRY(args.required<std::string>("packageId"));
    uint32_t version = TRY(args.required<uint32_t>("version"));
    std::string reviewed_digest = TRY(args.required<std::string>("reviewedDigest"));
    store::Database connection = TRY(store::open_database());
    return export_marketplace_release(connection, package_id, version, reviewed_digest);
}

platform::shell::AnswerBody save_error_form(const std::string& error) { return library::library_save_error(error); }

}  // namespace

void register_publishing_commands(ipc::CommandTable& table) {
    using ipc::Execution;
    table.add("list_marketplace_packs", Execution::synchronous, list_marketplace_packs_command);
    table.add("remove_marketplace_pack", Execution::synchronous, remove_marketplace_pack_command);
    table.add_with_error_form("save_marketplace_pack", Execution::synchronous, save_marketplace_pack_command,
                              save_error_form);
    table.add("export_marketplace_release", Execution::synchronous, export_marketplace_release_command);
}

}  // namespace tovik::marketplace
