#include "marketplace/journal/reporting_workspace.h"

#include <nlohmann/json.hpp>

#include "json/value_helpers.h"
#include "marketplace/hosted/api_operations.h"
#include "marketplace/journal/request_journal.h"

namespace tovik::marketplace::journal {

Result<nlohmann::json> marketplace_reporting_workspace(store::Database& connection, hosted::MarketplaceClient& client) {
    static constexpr const char* unreadable = "Your report history could not be read.";
    hosted::SignedInAccount session = TRY(hosted::signed_in_session(client));
    auto reports = hosted::history_page(client, session.account.id, "my_reports", std::nullopt);
    if (!reports || !tovik::json::member_or_null(*reports, "items").is_array())
        return fail(unreadable);
    auto requests = marketplace_request_page(connection, session.connection_id, session.account, "reports", {});
    if (!requests)
        return fail(unreadable);
    return nlohmann::json{{"account", hosted::write_signed_in_account_json(session)},
                          {"items", (*reports)["items"]},
                          {"nextCursor", tovik::json::member_or_null(*reports, "nextCursor")},
                          {"requests", (*requests)["items"]},
                          {"requestCursor", (*requests)["nextCursor"]}};
}

}  // namespace tovik::marketplace::journal
