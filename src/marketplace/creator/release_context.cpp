/*
 * Gathers what is known about a version before it is shared: its local review, then the newest
 * saved submission at or below that version, then the policy limits. The saved submission leads to
 * one of several outcomes, depending on whether it is for this very version and whether it has a
 * receipt. The signed-in account is established first, since its connection and account ids select
 * the saved rows.
 */
#include "marketplace/creator/release_context.h"

#include <nlohmann/json.hpp>

#include "json/value_equality.h"
#include "json/value_helpers.h"
#include "marketplace/creator/creator_terms.h"
#include "marketplace/creator/listing_terms.h"
#include "marketplace/creator/publishing_limits.h"
#include "marketplace/creator/submission_records.h"
#include "store/sqlite/statement.h"

namespace tovik::marketplace::creator {
namespace {

using nlohmann::json;

// Finds the key of the highest submitted version not above `version`. With versions 3 and 6
// submitted, opening 5 finds 3, opening 6 finds 6 and opening 2 finds nothing. The table's primary
// key allows one row per version, so the order has no ties.
Result<std::optional<std::string>> latest_submission_key(store::Database& connection,
                                                         const hosted::SignedInAccount& session,
                                                         const std::string& package_id, uint32_t version) {
    store::Statement statement = TRY(connection.prepare(
        "SELECT request_key FROM task_marketplace_submissions"
        "\n         WHERE connection_id=?1 AND account_id=?2 AND package_id=?3 AND package_version<=?4"
        "\n         ORDER BY package_version DESC LIMIT 1"));
    TRY(statement.bind_all(session.connection_id, session.account.id, package_id, version));
    if (!TRY(statement.step()))
        return std::optional<std::string>{};
    return std::optional<std::string>(TRY(statement.row().text(0)));
}

}  // namespace

Result<json> marketplace_creator_release_context(store::Database& connection, hosted::MarketplaceClient& client,
                                                 const std::string& account_id, const std::string& package_id,
                                                 uint32_t version) {
    hosted::SignedInAccount session = TRY(require_marketplace_account(client, account_id));
    json context = {{"localReview", TRY(review_local_version(connection, package_id, version)).review}};
    std::optional<std::string> key = TRY(latest_submission_key(connection, session, package_id, version));
    if (key) {
        std::optional<json> summary = TRY(load_saved_submission_summary(connection, *key));
        if (!summary)
            return fail("The saved submission could not be read.");
        const json& input = tovik::json::member_or_null(*summary, "input");
        const json& response = tovik::json::member_or_null(*summary, "response");
        const json& local_version = tovik::json::member_or_null(input, "localVersion");
        // A local version that is not a non-negative integer compares unequal, so such a record is
        // handled as one for another version.
        if (tovik::json::non_negative_integer(local_version) == version) {
            // One version number must stand for one content. If the digests differ, showing the
            // saved request as this version's would mislead, so the call fails.
            if (!tovik::json::values_equal(tovik::json::member_or_null(input, "localDigest"), tovik::json::member_or_null(context["localReview"], "digest")))
                return fail("The saved submission and this library version have different contents.");
            context["exactRequest"] = *summary;
            // An answered request is final: the policy of today has nothing to add to it.
            if (!response.is_null())
                return context;
        } else if (response.is_null()) {
            // An earlier request without a receipt has no listing id to look up, so its key and
            // version are returned instead of terms.
            context["unresolvedRequest"] = {{"requestKey", *key}, {"localVersion", local_version}};
        } else {
            const std::string* listing = tovik::json::text_member(response, "packageId");
            if (listing == nullptr)
                return fail("The saved listing receipt is incomplete.");
            const std::string* license = tovik::json::text_member(input, "license");
            // The result is kept instead of unwrapped with TRY: a listing that cannot be fetched
            // or verified becomes unavailableListing with its message, and the rest of the context
            // is still returned. The license from the saved input stands in when the service omits
            // the text.
            auto terms = marketplace_creator_listing_terms(
                client, account_id, *listing, license ? std::optional<std::string>(*license) : std::nullopt);
            if (terms) {
                (*terms)["localVersion"] = local_version;
                context["previous"] = std::move(*terms);
            } else {
                context["unavailableListing"] = {{"packageId", *listing}, {"message", terms.error()}};
            }
        }
    }
    // Unlike the listing lookup, a failed policy fetch fails the whole call.
    json policy = TRY(fetch_creator_policy(client));
    context["publishingLimits"] = list_publishing_limits(context["localReview"], policy);
    return context;
}

}  // namespace tovik::marketplace::creator
