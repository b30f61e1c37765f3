/*
 * Exposes the creator operations as marketplace commands. A handler reads its arguments, checks
 * the caller, opens the store if its operation needs it, obtains the marketplace client and wraps
 * the operation's JSON in an answer body. TRY stops at the first failure, so a refused caller
 * causes neither a store connection nor a request to the service. The rules about accounts, terms
 * and submissions belong to the operations called, and registration pairs each handler with its
 * name and a failure text.
 */
#include "marketplace/creator/commands.h"

#include <nlohmann/json.hpp>

#include "ipc/command_args.h"
#include "marketplace/creator/creator_terms.h"
#include "marketplace/creator/listing_terms.h"
#include "marketplace/creator/release_context.h"
#include "marketplace/creator/submissions.h"
#include "marketplace/hosted/marketplace_command.h"
#include "marketplace/hosted/request_path.h"
#include "records/engine/json_forms.h"
#include "store/sqlite/connection.h"

namespace tovik::marketplace::creator {
namespace {

using Answer = Result<platform::shell::AnswerBody>;
using hosted::MarketplaceClient;

Answer workspace_command(const ipc::CommandArgs&, const ipc::CommandContext& context) {
    TRY(hosted::require_marketplace_caller(context));
    store::Database connection = TRY(store::open_database());
    MarketplaceClient* client = TRY(hosted::marketplace_client());
    // The inner TRY unwraps the operation's JSON, or returns its failure, before an answer body is
    // built. The client is borrowed through a plain pointer, and no handler deletes it.
    return platform::shell::AnswerBody(TRY(marketplace_creator_workspace(connection, *client)));
}

// A false `acceptTerms` passes through here and is refused by `marketplace_save_creator_setup`
// before it sends anything. The request id must be kept for a retry: with the same account,
// connection, checked name and terms it yields the same write keys, while a new id yields new
// ones.
Answer save_setup_command(const ipc::CommandArgs& args, const ipc::CommandContext& context) {
    auto account_id = TRY(args.required<std::string>("accountId"));
    auto display_name = TRY(args.required<std::string>("displayName"));
    auto policy_digest = TRY(args.required<std::string>("policyDigest"));
    auto accept_terms = TRY(args.required<bool>("acceptTerms"));
    auto request_id = TRY(args.required<std::string>("requestId"));
    TRY(hosted::require_marketplace_caller(context));
    store::Database connection = TRY(store::open_database());
    MarketplaceClient* client = TRY(hosted::marketplace_client());
    return platform::shell::AnswerBody(TRY(marketplace_save_creator_setup(
        connection, *client, account_id, display_name, policy_digest, accept_terms, request_id)));
}

// Needs no store connection, because the reply of the service is passed on as it is. The creator
// terms are not fetched here, so terms that fail verification stop the workspace command but not
// this one.
Answer releases_command(const ipc::CommandArgs&, const ipc::CommandContext& context) {
    TRY(hosted::require_marketplace_caller(context));
    MarketplaceClient* client = TRY(hosted::marketplace_client());
    return platform::shell::AnswerBody(TRY(hosted::send_marketplace_request(*client, "/v1/me/releases", {})));
}

Answer listing_terms_command(const ipc::CommandArgs& args, const ipc::CommandContext& context) {
    auto account_id = TRY(args.required<std::string>("accountId"));
    auto package_id = TRY(args.required<std::string>("packageId"));
    TRY(hosted::require_marketplace_caller(context));
    MarketplaceClient* client = TRY(hosted::marketplace_client());
    // Called for its check alone: the returned session is dropped. If another account is signed in
    // by now, the command ends here, before the listing terms are asked for.
    TRY(require_marketplace_account(*client, account_id));
    return platform::shell::AnswerBody(
        TRY(marketplace_creator_listing_terms(*client, account_id, package_id, std::nullopt)));
}

// Works on one version of a package and, unlike the listing terms command, also hands the
// operation a store connection.
Answer release_context_command(const ipc::CommandArgs& args, const ipc::CommandContext& context) {
    auto account_id = TRY(args.required<std::string>("accountId"));
    auto package_id = TRY(args.required<std::string>("packageId"));
    auto version = TRY(args.required<uint32_t>("version"));
    TRY(hosted::require_marketplace_caller(context));
    store::Database connection = TRY(store::open_database());
    MarketplaceClient* client = TRY(hosted::marketplace_client());
    return platform::shell::AnswerBody(
        TRY(marketplace_creator_release_context(connection, *client, account_id, package_id, version)));
}

// The input is moved into the operation, so it must not be read after that call.
Answer prepare_command(const ipc::CommandArgs& args, const ipc::CommandContext& context) {
    auto input = TRY(args.required<records::SubmissionInput>("input"));
    TRY(hosted::require_marketplace_caller(context));
    store::Database connection = TRY(store::open_database());
    MarketplaceClient* client = TRY(hosted::marketplace_client());
    return platform::shell::AnswerBody(TRY(marketplace_prepare_submission(connection, *client, std::move(input))));
}

// Takes the same input record as preparing, plus the reviewed digest and the rights confirmation.
// Both are passed on without being judged here, so a false confirmation still reaches
// `marketplace_submit_release`.
Answer submit_command(const ipc::CommandArgs& args, const ipc::CommandContext& context) {
    auto input = TRY(args.required<records::SubmissionInput>("input"));
    auto reviewed_digest = TRY(args.required<std::string>("reviewedDigest"));
    auto rights_confirmed = TRY(args.required<bool>("rightsConfirmed"));
    TRY(hosted::require_marketplace_caller(context));
    store::Database connection = TRY(store::open_database());
    MarketplaceClient* client = TRY(hosted::marketplace_client());
    return platform::shell::AnswerBody(TRY(
        marketplace_submit_release(connection, *client, std::move(input), reviewed_digest, rights_confirmed)));
}

// The request key is the only argument; the submission input is not sent again.
Answer check_command(const ipc::CommandArgs& args, const ipc::CommandContext& context) {
    auto request_key = TRY(args.required<std::string>("requestKey"));
    TRY(hosted::require_marketplace_caller(context));
    store::Database connection = TRY(store::open_database());
    MarketplaceClient* client = TRY(hosted::marketplace_client());
    return platform::shell::AnswerBody(TRY(marketplace_check_submission(connection, *client, request_key)));
}

}  // namespace

void register_commands(ipc::CommandTable& table) {
    hosted::add_marketplace_command(table, "marketplace_creator_workspace",
                                    "The creator workspace could not be loaded.", workspace_command);
    hosted::add_marketplace_command(table, "marketplace_save_creator_setup",
                                    "Creator setup could not be completed. Retry the same request.",
                                    save_setup_command);
    hosted::add_marketplace_command(table, "marketplace_creator_releases", "Your releases could not be loaded.",
                                    releases_command);
    hosted::add_marketplace_command(table, "marketplace_creator_listing_terms",
                                    "The marketplace listing could not be checked.", listing_terms_command);
    hosted::add_marketplace_command(table, "marketplace_creator_release_context",
                                    "The marketplace listing for this library version could not be checked.",
                                    release_context_command);
    hosted::add_marketplace_command(table, "marketplace_prepare_submission", "This submission could not be prepared.",
                                    prepare_command);
    // A lost response leaves open whether the service received the release, so this text points to
    // the status check instead of a fresh submission. The setup text above can invite a retry
    // because its writes carry repeatable keys.
    hosted::add_marketplace_command(
        table, "marketplace_submit_release",
        "The submission response was interrupted. Check its status before starting another release.", submit_command);
    hosted::add_marketplace_command(table, "marketplace_check_submission",
                                    "The submission status could not be checked.", check_command);
}

}  // namespace tovik::marketplace::creator
