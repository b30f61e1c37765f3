/*
 * Maps each marketplace operation to a fixed path and sends it by one of two routes. Signed-in
 * operations go through signed_get or signed_send, which hand the page's account id to the request
 * path; public reads go to the transport with no session. Identifiers that become part of a path
 * are checked first, and a failed check returns its sentence before the operation's own request is
 * sent. history_page is the exception in order: it refreshes the account first, because its checks
 * need the current id and moderator flag.
 */
#include "marketplace/hosted/api_operations.h"

#include <algorithm>
#include <array>

#include "marketplace/hosted/account_status.h"
#include "marketplace/hosted/client_checks.h"
#include "marketplace/hosted/connection_document.h"
#include "marketplace/hosted/request_path.h"
#include "support/form_urlencoded.h"
#include "support/text.h"

namespace tovik::marketplace::hosted {

namespace {

Result<nlohmann::json> signed_get(MarketplaceClient& client, const std::string& account_id, const std::string& path) {
    return send_marketplace_request(client, path, MarketplaceRequest{}, account_id);
}

// The body is taken by value and moved into the request, so callers can pass a braced object or a
// copy of the page's json.
Result<nlohmann::json> signed_send(MarketplaceClient& client, const std::string& account_id, RequestKind kind,
                                   const std::string& path, nlohmann::json body, const std::string& key) {
    return send_marketplace_request(client, path, MarketplaceRequest{kind, std::move(body), key}, account_id);
}

// Both views point at string literals in the table below, so a row never outlives its text.
struct HistoryKind {
    std::string_view kind;
    std::string_view path;
    bool moderators_only;
};

// The only kinds history_page accepts, each listed once. Some paths are shared with my_releases,
// moderation_queue and moderation_reports; a path changed here has to change there as well.
constexpr std::array k_history_kinds{
    HistoryKind{"my_purchases", "/v1/me/purchases", false},
    HistoryKind{"my_acquisitions", "/v1/me/acquisitions", false},
    HistoryKind{"creator_releases", "/v1/me/releases", false},
    HistoryKind{"my_reports", "/v1/me/reports", false},
    HistoryKind{"moderation_reports", "/v1/reports", true},
    HistoryKind{"moderation_releases", "/v1/moderation", true},
};

}  // namespace

// policyDigest is present even when unknown, as null. Wrapping the digest in json gives both arms
// of the conditional one type, so nullptr becomes a JSON null.
nlohmann::json write_signed_in_account_json(const SignedInAccount& signed_in) {
    const records::Account& account = signed_in.account;
    nlohmann::json value = {
        {"connectionId", signed_in.connection_id},
        {"accountId", account.id},
        {"displayName", account.display_name},
        {"policyAccepted", account.creator_policy_accepted},
        {"policyDigest", account.creator_policy_digest ? nlohmann::json(*account.creator_policy_digest) : nullptr},
        {"moderator", account.moderator},
    };
    // Tests whether the value is known, not whether it is true: a known false is still written.
    if (account.sandbox_seller_configured)
        value["sandboxSellerConfigured"] = *account.sandbox_seller_configured;
    return value;
}

// The same form that acquisition_key produces; upper-case digits are refused. Keys that pass can
// be placed in a path as they are.
bool is_request_key(std::string_view text) {
    return text.size() == 64 &&
           std::ranges::all_of(text, [](char c) { return support::is_ascii_digit(c) || (c >= 'a' && c <= 'f'); });
}

// None of the accepted characters needs escaping in a query, which lets history_page append the
// cursor unencoded.
bool is_page_cursor(std::string_view text) {
    return !text.empty() && text.size() <= 512 &&
           std::ranges::all_of(text, [](char c) { return support::is_ascii_alphanumeric(c) || c == '-' || c == '_'; });
}

// Asks the service through refresh_account instead of using the account already held, so each call
// costs a request and sees current flags.
Result<SignedInAccount> signed_in_session(MarketplaceClient& client) {
    records::MarketplaceSignInState state = TRY(refresh_account(client));
    // The message is tested before the account, so a state holding both is answered as a failure.
    if (state.message)
        return fail(*state.message);
    if (!state.account)
        return fail("Sign in to the marketplace to continue.");
    return SignedInAccount{client.connection_id(), std::move(*state.account)};
}

// The path is sent as given. Callers check or encode the variable parts first, as hosted_catalog
// does with its query.
Result<nlohmann::json> public_read(MarketplaceClient& client, const std::string& path) {
    auto answer = client.transport().get_json(path, std::nullopt);
    if (!answer)
        return fail(answer.error().message);
    return std::move(*answer);
}

Result<nlohmann::json> policy(MarketplaceClient& client) { return public_read(client, "/v1/policy"); }

Result<nlohmann::json> my_releases(MarketplaceClient& client, const std::string& account_id) {
    return signed_get(client, account_id, "/v1/me/releases");
}

// The id lands in the middle of the path, so the check keeps out a "/" or "?" that would address
// something else.
Result<nlohmann::json> listing(MarketplaceClient& client, const std::string& account_id,
                               const std::string& package_id) {
    if (!is_marketplace_id(package_id))
        return fail("Choose a valid listing.");
    return signed_get(client, account_id, "/v1/me/packages/" + package_id + "/latest");
}

// The name travels in the json body, where the writer escapes it, so it needs no path check; its
// length and content are not tested here.
Result<nlohmann::json> update_me(MarketplaceClient& client, const std::string& account_id,
                                 const std::string& display_name, const std::string& key) {
    return signed_send(client, account_id, RequestKind::patch, "/v1/me", {{"displayName", display_name}}, key);
}

Result<nlohmann::json> accept_creator_policy(MarketplaceClient& client, const std::string& account_id,
                                             const std::string& policy_digest, const std::string& key) {
    return signed_send(client, account_id, RequestKind::post, "/v1/creator-policy", {{"digest", policy_digest}}, key);
}

Result<nlohmann::json> submissions(MarketplaceClient& client, const std::string& account_id,
                                   const nlohmann::json& body, const std::string& key) {
    return signed_send(client, account_id, RequestKind::post, "/v1/submissions", body, key);
}

// Here the key is part of the path and names the earlier request being asked about, whereas in the
// write operations it accompanies the request.
Result<nlohmann::json> request_status(MarketplaceClient& client, const std::string& account_id,
                                      const std::string& request_key) {
    if (!is_request_key(request_key))
        return fail("This submission request is invalid.");
    return signed_get(client, account_id, "/v1/requests/" + request_key);
}

Result<nlohmann::json> report_context(MarketplaceClient& client, const std::string& account_id,
                                      const std::string& release_id) {
    if (!is_marketplace_id(release_id))
        return fail("Choose a valid release to report.");
    return signed_get(client, account_id, "/v1/releases/" + release_id + "/report-context");
}

// Send the same key when repeating a report: request_status takes that key to look the request up.
Result<nlohmann::json> report_request(MarketplaceClient& client, const std::string& account_id,
                                      const std::string& release_id, const nlohmann::json& body,
                                      const std::string& request_key) {
    if (!is_marketplace_id(release_id) || !is_request_key(request_key))
        return fail("This report request is invalid.");
    return signed_send(client, account_id, RequestKind::post, "/v1/releases/" + release_id + "/report", body,
                       request_key);
}

Result<nlohmann::json> moderation_queue(MarketplaceClient& client, const std::string& account_id) {
    return signed_get(client, account_id, "/v1/moderation");
}

Result<nlohmann::json> moderation_reports(MarketplaceClient& client, const std::string& account_id) {
    return signed_get(client, account_id, "/v1/reports");
}

// The id is checked before the kind, so when both are wrong the answer is "Invalid review
// identity.". The kind then picks between two differently shaped paths.
Result<nlohmann::json> review_release(MarketplaceClient& client, const std::string& account_id,
                                      const std::string& kind, const std::string& target_id) {
    if (!is_marketplace_id(target_id))
        return fail("Invalid review identity.");
    if (kind == "report")
        return signed_get(client, account_id, "/v1/reports/" + target_id);
    if (kind == "release")
        return signed_get(client, account_id, "/v1/releases/" + target_id + "/review");
    return fail("Invalid review kind.");
}

// Follows the kinds of review_release, but posts to "/resolve" for a report and "/moderate" for a
// release. An unknown kind fails without sending anything.
Result<nlohmann::json> moderate_release(MarketplaceClient& client, const std::string& account_id,
                                        const std::string& kind, const std::string& target_id,
                                        const nlohmann::json& body, const std::string& request_key) {
    if (!is_marketplace_id(target_id) || !is_request_key(request_key))
        return fail("Invalid review request.");
    if (kind == "report")
        return signed_send(client, account_id, RequestKind::post, "/v1/reports/" + target_id + "/resolve", body,
                           request_key);
    if (kind == "release")
        return signed_send(client, account_id, RequestKind::post, "/v1/releases/" + target_id + "/moderate", body,
                           request_key);
    return fail("Invalid review kind.");
}

Result<nlohmann::json> history_page(MarketplaceClient& client, const std::string& account_id,
                                    const std::string& kind, const std::optional<std::string>& cursor) {
    SignedInAccount signed_in = TRY(signed_in_session(client));
    // The page was built for account_id; if another account has signed in since, its lists must
    // not appear on that page.
    if (account_id != signed_in.account.id)
        return fail("Your marketplace account changed. Reload this page.");
    auto found = std::ranges::find(k_history_kinds, kind, &HistoryKind::kind);
    if (found == k_history_kinds.end())
        return fail("Choose a valid marketplace history.");
    // Uses the flag from the refresh above, so a moderator whose access has been withdrawn is
    // refused even on a page opened earlier.
    if (found->moderators_only && !signed_in.account.moderator)
        return fail("Moderator access is required.");
    if (cursor && !is_page_cursor(*cursor))
        return fail("This page cursor is invalid. Refresh the list.");
    // For "my_reports" with cursor "ab_1" the path becomes "/v1/me/reports?cursor=ab_1"; without a
    // cursor it stays bare.
    std::string path(found->path);
    if (cursor)
        path.append("?cursor=").append(*cursor);
    return signed_get(client, account_id, path);
}

Result<nlohmann::json> hosted_catalog(MarketplaceClient& client, uint32_t offset, const std::string& query,
                                      const std::optional<std::string>& cursor) {
    if (offset > 10'000)
        return fail("Choose a valid catalog page.");
    // Counted before trimming, in UTF-16 units: 121 spaces are refused although they would trim to
    // nothing, and a character outside the basic plane counts as two.
    if (support::utf16_length(query) > 120)
        return fail("Use up to 120 characters to search the catalog.");
    // The query is free text, so the pairs are form-encoded rather than joined by hand, which
    // keeps an "&" in it from starting a new parameter. Offset 20 and query " pdf " give
    // "limit=20&offset=20&q=pdf&offers=test&packs=1".
    std::vector<support::FormPair> pairs = {{"limit", "20"},
                                            {"offset", std::to_string(offset)},
                                            {"q", std::string(support::trim_white_space(query))},
                                            {"offers", "test"},
                                            {"packs", "1"}};
    // A cursor is added beside the offset and does not replace it.
    if (cursor) {
        if (!is_page_cursor(*cursor))
            return fail("Choose a valid catalog page.");
        pairs.push_back({"cursor", *cursor});
    }
    return public_read(client, "/v1/catalog?" + support::serialize_form_urlencoded(pairs));
}

}  // namespace tovik::marketplace::hosted
