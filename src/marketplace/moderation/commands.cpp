/*
 * Connects four command names to handlers that turn command arguments into moderation calls and
 * wrap the JSON they return. A handler first reads its arguments, then requires a marketplace
 * caller, then opens its own store connection if it needs one, and last obtains the shared client.
 * TRY ends the handler at the first failure, so this order decides which failure the user sees,
 * and nothing is opened for a refused caller.
 */
#include "marketplace/moderation/commands.h"

#include <nlohmann/json.hpp>

#include "ipc/command_args.h"
#include "marketplace/hosted/marketplace_command.h"
#include "marketplace/moderation/decisions.h"
#include "marketplace/moderation/moderation_review.h"
#include "marketplace/moderation/workspace.h"
#include "records/engine/json_forms.h"
#include "store/sqlite/connection.h"

namespace tovik::marketplace::moderation {
namespace {

using Answer = Result<platform::shell::AnswerBody>;

Answer workspace_command(const ipc::CommandArgs&, const ipc::CommandContext& context) {
    TRY(hosted::require_marketplace_caller(context));
    store::Database connection = TRY(store::open_database());
    hosted::MarketplaceClient* client = TRY(hosted::marketplace_client());
    return platform::shell::AnswerBody(TRY(marketplace_moderation_workspace(connection, *client)));
}

// Opens no store connection: a review is built from the service's answer and this build's checks,
// and saves nothing.
Answer review_command(const ipc::CommandArgs& args, const ipc::CommandContext& context) {
    auto account_id = TRY(args.required<std::string>("accountId"));
    auto kind = TRY(args.required<std::string>("kind"));
    auto target_id = TRY(args.required<std::string>("targetId"));
    TRY(hosted::require_marketplace_caller(context));
    hosted::MarketplaceClient* client = TRY(hosted::marketplace_client());
    return platform::shell::AnswerBody(TRY(marketplace_moderation_review(*client, account_id, kind, target_id)));
}

// The confirmation flag is only required to be present here; marketplace_moderation_decide refuses
// a false one before it contacts the service. The input is moved because that function keeps its
// own copy and rewrites the reason in it.
Answer decide_command(const ipc::CommandArgs& args, const ipc::CommandContext& context) {
    auto input = TRY(args.required<records::Decision>("input"));
    auto confirmed = TRY(args.required<bool>("confirmed"));
    TRY(hosted::require_marketplace_caller(context));
    store::Database connection = TRY(store::open_database());
    hosted::MarketplaceClient* client = TRY(hosted::marketplace_client());
    return platform::shell::AnswerBody(
        TRY(marketplace_moderation_decide(connection, *client, std::move(input), confirmed)));
}

// Takes the request key alone. The account, the item and the expected status come from the saved
// row, so the caller cannot pair a key with another item.
Answer check_command(const ipc::CommandArgs& args, const ipc::CommandContext& context) {
    auto request_key = TRY(args.required<std::string>("requestKey"));
    TRY(hosted::require_marketplace_caller(context));
    store::Database connection = TRY(store::open_database());
    hosted::MarketplaceClient* client = TRY(hosted::marketplace_client());
    return platform::shell::AnswerBody(TRY(marketplace_moderation_check(connection, *client, request_key)));
}

}  // namespace

void register_commands(ipc::CommandTable& table) {
    hosted::add_marketplace_command(table, "marketplace_moderation_workspace",
                                    "The moderation workspace could not be loaded.", workspace_command);
    hosted::add_marketplace_command(table, "marketplace_moderation_review", "This review could not be loaded.",
                                    review_command);
    // This text points to the status check because the decision is committed before it is sent:
    // the service may have applied it even though no answer came back.
    hosted::add_marketplace_command(
        table, "marketplace_moderation_decide",
        "The decision response was interrupted. Check its status before making another decision.", decide_command);
    hosted::add_marketplace_command(table, "marketplace_moderation_check", "The decision status could not be checked.",
                                    check_command);
}

}  // namespace tovik::marketplace::moderation
