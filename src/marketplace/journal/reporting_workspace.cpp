#include "marketplace/journal/reporting_workspace.h"

#include <nlohmann/json.hpp>

#include "json/value_helpers.h"
#include "marketplace/hosted/api_operations.h"
#include "marketplace/journal/request_journal.h"

namespace tovik::marketplace::journal {

Result<nlohmann::json> marketplace_reporting_workspace(store::Database& connection, hosted::MarketplaceClient& client) {
    hosted::SignedInAccount session = TRY(hosted::signed_in_session(client));
    // The service's and the journal's sentences reach the page as they are; only a page
    // without a list of items is this command's own failure.
    nlohmann::json reports = TRY(hosted::history_page(client, session.account.id, "my_reports", std::nullopt));
    if (!tovik::json::member_or_null(reports, "items").is_array())
        return fail("Your report history could not be read.");
    nlohmann::json requests =
        TRY(marketplace_request_page(connection, session.connection_id, session.account, "reports", {}));
    return nlohmann::json{{"account", hosted::write_signed_in_account_json(session)},
                          {"items", reports["items"]},
                          {"nextCursor", tovik::json::member_or_null(reports, "nextCursor")},
                          {"requests", requests["items"]},
                          {"requestCursor", requests["nextCursor"]}};
}

}  // namespace tovik::marketplace::journal
