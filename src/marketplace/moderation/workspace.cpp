/*
 * Gathers a moderator's queue, reports and saved decisions into one object. The moderator check
 * runs first, and its session supplies the account for both service reads and the connection for
 * the local journal; a failure in any step ends the whole read with no partial result.
 */
#include "marketplace/moderation/workspace.h"

#include <nlohmann/json.hpp>

#include "marketplace/hosted/api_operations.h"
#include "marketplace/journal/request_journal.h"
#include "marketplace/moderation/moderation_review.h"

namespace tovik::marketplace::moderation {
namespace {

using nlohmann::json;

// The service may leave the cursor out; null then stands for it.
json cursor_of(const json& page) {
    auto found = page.find("nextCursor");
    return found == page.end() ? json(nullptr) : *found;
}

}  // namespace

Result<json> marketplace_moderation_workspace(store::Database& connection, hosted::MarketplaceClient& client) {
    hosted::SignedInAccount session = TRY(require_moderator_account(client, std::nullopt));
    json queue = TRY(hosted::moderation_queue(client, session.account.id));
    json reports = TRY(hosted::moderation_reports(client, session.account.id));
    // The object test must come first, because value() throws on anything else; a missing items
    // member becomes null and fails the array test.
    if (!queue.is_object() || !queue.value("items", json()).is_array() || !reports.is_object() ||
        !reports.value("items", json()).is_array())
        return fail("The moderation queue is unreadable.");
    json requests =
        TRY(journal::marketplace_request_page(connection, session.connection_id, session.account, "decisions", {}));
    return json{{"account", hosted::write_signed_in_account_json(session)},
                {"queue", queue["items"]},
                {"queueCursor", cursor_of(queue)},
                {"reports", reports["items"]},
                {"reportCursor", cursor_of(reports)},
                {"requests", requests["items"]},
                {"requestCursor", requests["nextCursor"]}};
}

}  // namespace tovik::marketplace::moderation
