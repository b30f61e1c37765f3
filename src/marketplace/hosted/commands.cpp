/*
 * Connects the marketplace commands to the operations that do the work. A handler reads its
 * arguments, requires a marketplace caller, obtains the client and whatever else the operation
 * needs, and wraps the result as an answer body; TRY ends it at the first failure. The order of
 * those steps decides which failure a page hears about. The handlers keep no state of their own:
 * the client comes from a shared slot, and commands that need the database open a connection for
 * that call.
 */
#include "marketplace/hosted/commands.h"

#include <nlohmann/json.hpp>

#include "ipc/command_args.h"
#include "marketplace/hosted/account_status.h"
#include "marketplace/hosted/acquisition.h"
#include "marketplace/hosted/api_operations.h"
#include "marketplace/hosted/client_checks.h"
#include "marketplace/hosted/installed_release.h"
#include "marketplace/hosted/marketplace_command.h"
#include "marketplace/hosted/purchase.h"
#include "marketplace/hosted/reports.h"
#include "marketplace/hosted/sign_in.h"
#include "marketplace/hosted/update_check.h"
#include "platform/shell/app_handle.h"
#include "marketplace/trust_configuration.h"
#include "store/sqlite/connection.h"

namespace tovik::marketplace::hosted {

namespace {

using Answer = Result<platform::shell::AnswerBody>;

// Shared by the account commands, so pages receive the same record from each of them.
Answer state_answer(const records::MarketplaceSignInState& state) { return ipc::written_answer(state); }

// Reads the slot directly instead of calling marketplace_client(), because a missing client is a
// normal answer here and not a failure: a page can still show why the marketplace is unavailable.
// A recorded failure is tested first, so it is not mistaken for a service that was never
// configured.
Answer account_status_command(const ipc::CommandArgs&, const ipc::CommandContext& context) {
    TRY(require_marketplace_caller(context));
    const MarketplaceClientSlot& slot = marketplace_client_slot();
    if (slot.failure)
        return fail(*slot.failure);
    if (!slot.client)
        return state_answer(unavailable_sign_in_state());
    return state_answer(TRY(account_status(*slot.client)));
}

// One handler for the operations that need only the client and answer a sign-in state. The
// operation is a template argument, so each instantiation is a plain function with the signature
// the command table takes; an operation with further parameters needs its own handler.
template <auto operation>
Answer account_command(const ipc::CommandArgs&, const ipc::CommandContext& context) {
    TRY(require_marketplace_caller(context));
    MarketplaceClient* client = TRY(marketplace_client());
    return state_answer(TRY(operation(*client)));
}

// Separate from account_command because sign_in also takes the application's link opener.
Answer sign_in_command(const ipc::CommandArgs&, const ipc::CommandContext& context) {
    TRY(require_marketplace_caller(context));
    MarketplaceClient* client = TRY(marketplace_client());
    return state_answer(TRY(sign_in(*client, context.app.link_opener())));
}

Answer hosted_catalog_command(const ipc::CommandArgs& args, const ipc::CommandContext& context) {
    auto offset = TRY(args.required<uint32_t>("offset"));
    // An absent query means an unfiltered catalog and is passed on as "", whereas an absent cursor
    // stays absent.
    auto query = TRY(args.optional<std::string>("query")).value_or("");
    auto cursor = TRY(args.optional<std::string>("cursor"));
    // From here on the handler touches the client; the argument reading above has no effect beyond
    // this call, so a refused caller causes no request. The other handlers with arguments keep the
    // same order.
    TRY(require_marketplace_caller(context));
    MarketplaceClient* client = TRY(marketplace_client());
    return platform::shell::AnswerBody(TRY(hosted_catalog(*client, offset, query, cursor)));
}

Answer hosted_release_command(const ipc::CommandArgs& args, const ipc::CommandContext& context) {
    auto package_id = TRY(args.required<std::string>("packageId"));
    auto version = TRY(args.required<uint32_t>("version"));
    TRY(require_marketplace_caller(context));
    // public_read does not check its path, so both parts are checked here. The limits agree with
    // check_acquisition_input, so a version that can be opened, 1 to 999,999,999, can also be
    // acquired.
    if (!is_marketplace_id(package_id) || version < 1 || version > 999'999'999)
        return fail("Choose a valid marketplace release.");
    MarketplaceClient* client = TRY(marketplace_client());
    return platform::shell::AnswerBody(
        TRY(public_read(*client, "/v1/packages/" + package_id + "/releases/" + std::to_string(version))));
}

// Kind and cursor are passed on unchecked, because history_page tests them after it has confirmed
// the account.
Answer history_page_command(const ipc::CommandArgs& args, const ipc::CommandContext& context) {
    auto account_id = TRY(args.required<std::string>("accountId"));
    auto kind = TRY(args.required<std::string>("kind"));
    auto cursor = TRY(args.optional<std::string>("cursor"));
    TRY(require_marketplace_caller(context));
    MarketplaceClient* client = TRY(marketplace_client());
    return platform::shell::AnswerBody(TRY(history_page(*client, account_id, kind, cursor)));
}

// Needs no database, unlike the other report commands: it only asks the service about the release.
Answer report_context_command(const ipc::CommandArgs& args, const ipc::CommandContext& context) {
    auto account_id = TRY(args.required<std::string>("accountId"));
    auto release_id = TRY(args.required<std::string>("releaseId"));
    TRY(require_marketplace_caller(context));
    MarketplaceClient* client = TRY(marketplace_client());
    return platform::shell::AnswerBody(TRY(marketplace_report_context(*client, account_id, release_id)));
}

Answer prepare_report_command(const ipc::CommandArgs& args, const ipc::CommandContext& context) {
    auto input = TRY(args.required<records::ReportInput>("input"));
    TRY(require_marketplace_caller(context));
    // The database is opened before the client is fetched, so a store that cannot be opened is
    // reported first, even where no service is configured.
    auto connection = TRY(store::open_database());
    MarketplaceClient* client = TRY(marketplace_client());
    return platform::shell::AnswerBody(TRY(marketplace_prepare_report(connection, *client, input)));
}

// The digest of what the user reviewed and the confirmation are both required arguments, so
// leaving one out fails instead of counting as a refusal or consent. Neither is judged here;
// marketplace_send_report receives them as given.
Answer send_report_command(const ipc::CommandArgs& args, const ipc::CommandContext& context) {
    auto input = TRY(args.required<records::ReportInput>("input"));
    auto reviewed_digest = TRY(args.required<std::string>("reviewedDigest"));
    auto confirmed = TRY(args.required<bool>("confirmed"));
    TRY(require_marketplace_caller(context));
    auto connection = TRY(store::open_database());
    MarketplaceClient* client = TRY(marketplace_client());
    return platform::shell::AnswerBody(
        TRY(marketplace_send_report(connection, *client, input, reviewed_digest, confirmed)));
}

// Takes only the request key, not the report input, so the status can be asked for after the page
// that sent the report is gone.
Answer check_report_command(const ipc::CommandArgs& args, const ipc::CommandContext& context) {
    auto request_key = TRY(args.required<std::string>("requestKey"));
    TRY(require_marketplace_caller(context));
    auto connection = TRY(store::open_database());
    MarketplaceClient* client = TRY(marketplace_client());
    return platform::shell::AnswerBody(TRY(marketplace_check_report(connection, *client, request_key)));
}

Answer acquire_download_command(const ipc::CommandArgs& args, const ipc::CommandContext& context) {
    auto input = TRY(args.required<records::Acquisition>("input"));
    TRY(require_marketplace_caller(context));
    MarketplaceClient* client = TRY(marketplace_client());
    // Loaded again for each download, so the keys used are those of the configuration at this
    // moment. A configuration that fails to load ends the command before any request.
    records::TrustConfiguration trust = TRY(load_marketplace_trust_configuration());
    // The download is answered as one JSON string holding the text, not as a parsed object, so the
    // page receives exactly the text whose signature was verified.
    return platform::shell::AnswerBody(nlohmann::json(TRY(marketplace_acquire_download(*client, input, trust))));
}

// The refresh flag and the link opener go to marketplace_purchase with the input; this handler
// makes no choice of its own from them.
Answer purchase_command(const ipc::CommandArgs& args, const ipc::CommandContext& context) {
    auto input = TRY(args.required<records::Acquisition>("input"));
    auto refresh = TRY(args.required<bool>("refresh"));
    TRY(require_marketplace_caller(context));
    MarketplaceClient* client = TRY(marketplace_client());
    return platform::shell::AnswerBody(
        nlohmann::json(TRY(marketplace_purchase(*client, input, refresh, context.app.link_opener()))));
}

// The local checks come first and end the command before any request: the store, the
// trust configuration and the installed receipt, then whether a service is configured.
Answer check_installed_update_command(const ipc::CommandArgs& args, const ipc::CommandContext& context) {
    auto worker_id = TRY(args.required<std::string>("workerId"));
    TRY(require_marketplace_caller(context));
    auto connection = TRY(store::open_database());
    records::TrustConfiguration trust = TRY(load_marketplace_trust_configuration());
    // The manifest is found from the worker id in the local store and read with the trust
    // configuration, so the page cannot supply the release it claims to have installed.
    records::ReleaseManifest installed = TRY(installed_signed_release(connection, worker_id, trust));
    MarketplaceClient* client = TRY(marketplace_client());
    return platform::shell::AnswerBody(TRY(marketplace_check_installed_update(*client, installed)));
}

}  // namespace

// The names are the ones pages call, so renaming one breaks its callers. Each is registered with a
// sentence about that command failing, worded for the user to read.
void register_commands(ipc::CommandTable& table) {
    // Registered with its own handler, not account_command, so that it still answers when there is
    // no client.
    add_marketplace_command(table, "marketplace_account_status", "Account status could not be loaded.",
                            account_status_command);
    add_marketplace_command(table, "marketplace_sign_in", "Sign-in could not be completed.", sign_in_command);
    add_marketplace_command(table, "marketplace_cancel_sign_in", "Sign-in could not be cancelled.",
                            account_command<cancel_sign_in>);
    add_marketplace_command(table, "marketplace_sign_out", "Sign-out could not be completed.",
                            account_command<sign_out>);
    add_marketplace_command(table, "marketplace_refresh_account", "Account status could not be refreshed.",
                            account_command<refresh_account>);
    add_marketplace_command(table, "marketplace_hosted_catalog", "The marketplace catalog could not be loaded.",
                            hosted_catalog_command);
    add_marketplace_command(table, "marketplace_hosted_release", "This release could not be loaded.",
                            hosted_release_command);
    add_marketplace_command(table, "marketplace_history_page", "This history page could not be loaded.",
                            history_page_command);
    // Retrying is sound advice because acquisition_key depends only on the input: the second
    // attempt posts the same key as the first.
    add_marketplace_command(table, "marketplace_acquire_download",
                            "This release could not be downloaded. Retry to check the same request.",
                            acquire_download_command);
    add_marketplace_command(table, "marketplace_check_installed_update",
                            "The marketplace update check could not finish.", check_installed_update_command);
    add_marketplace_command(table, "marketplace_purchase", "The purchase request could not finish.",
                            purchase_command);
    add_marketplace_command(table, "marketplace_report_context", "This release could not be loaded.",
                            report_context_command);
    add_marketplace_command(table, "marketplace_prepare_report", "The report could not be prepared.",
                            prepare_report_command);
    // The sentence sends the user to the status check because an interrupted response does not
    // tell whether the report arrived; marketplace_check_report below answers that from the
    // request key.
    add_marketplace_command(table, "marketplace_send_report",
                            "The report response was interrupted. Check its status before sending another report.",
                            send_report_command);
    add_marketplace_command(table, "marketplace_check_report", "The report status could not be checked.",
                            check_report_command);
}

}  // namespace tovik::marketplace::hosted
