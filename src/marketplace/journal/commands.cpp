/*
 * Answers two page requests from the saved request journal and registers both by name. Each
 * handler runs the caller check before it touches the client or the store, then hands a connection
 * and the account details to a journal function, whose JSON becomes the answer body. A failure at
 * one step returns at once through TRY, so the later steps do not run.
 */
#include "marketplace/journal/commands.h"

#include <nlohmann/json.hpp>

#include "ipc/command_args.h"
#include "marketplace/hosted/api_operations.h"
#include "marketplace/hosted/marketplace_command.h"
#include "marketplace/journal/reporting_workspace.h"
#include "marketplace/journal/request_journal.h"
#include "store/sqlite/connection.h"

namespace tovik::marketplace::journal {
namespace {

// The connection id and account that select the rows come from the signed-in session. The
// accountId argument is only compared with that session, so a caller cannot choose whose requests
// are listed. The kind is checked later, by the page function.
Result<platform::shell::AnswerBody> request_page_command(const ipc::CommandArgs& args,
                                                         const ipc::CommandContext& context) {
    auto account_id = TRY(args.required<std::string>("accountId"));
    auto kind = TRY(args.required<std::string>("kind"));
    auto cursor = TRY(args.optional<std::string>("cursor"));
    TRY(hosted::require_marketplace_caller(context));
    hosted::MarketplaceClient* client = TRY(hosted::marketplace_client());
    hosted::SignedInAccount session = TRY(hosted::signed_in_session(*client));
    // The page's account is checked before the store is opened: a page built for another
    // account must not list this one's requests.
    if (session.account.id != account_id)
        return fail("Your account changed. Refresh this history.");
    store::Database connection = TRY(store::open_database());
    return platform::shell::AnswerBody(
        TRY(marketplace_request_page(connection, session.connection_id, session.account, kind, cursor)));
}

// Takes no arguments: the workspace function finds the account from the client's session and
// returns it beside the rows.
Result<platform::shell::AnswerBody> reporting_workspace_command(const ipc::CommandArgs&,
                                                                const ipc::CommandContext& context) {
    TRY(hosted::require_marketplace_caller(context));
    store::Database connection = TRY(store::open_database());
    hosted::MarketplaceClient* client = TRY(hosted::marketplace_client());
    return platform::shell::AnswerBody(TRY(marketplace_reporting_workspace(connection, *client)));
}

}  // namespace

void register_commands(ipc::CommandTable& table) {
    hosted::add_marketplace_command(table, "marketplace_request_page", "Saved requests could not be loaded.",
                                    request_page_command);
    hosted::add_marketplace_command(table, "marketplace_reporting_workspace", "Report history could not be loaded.",
                                    reporting_workspace_command);
}

}  // namespace tovik::marketplace::journal
