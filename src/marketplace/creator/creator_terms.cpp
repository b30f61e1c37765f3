/*
 * Verifies the creator terms and the signed-in account, and builds the setup and workspace
 * operations on those checks. Saving a setup runs its local checks first, then matches account and
 * terms with what the page showed, and only then sends two keyed writes. It ends by building the
 * workspace anew, so the answer reflects what the service reports after the writes. The only state
 * here is in the service and the store, reached through the client and connection passed in.
 */
#include "marketplace/creator/creator_terms.h"

#include <nlohmann/json.hpp>

#include "json/value_helpers.h"
#include "marketplace/creator/public_text.h"
#include "marketplace/creator/submission_records.h"
#include "marketplace/journal/request_journal.h"
#include "support/crypto.h"

namespace tovik::marketplace::creator {
namespace {

using nlohmann::json;

// Accepts 16 to 128 ASCII letters, digits, hyphens and underscores; 15 characters are too few. The
// explicit ranges keep the result independent of the locale.
bool is_setup_request_id(const std::string& id) {
    if (id.size() < 16 || id.size() > 128)
        return false;
    for (char c : id)
        if (!((c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '-' || c == '_'))
            return false;
    return true;
}

}  // namespace

Result<json> fetch_creator_policy(hosted::MarketplaceClient& client) {
    json document = TRY(hosted::policy(client));
    const std::string* terms = tovik::json::text_member(document, "creatorPolicy");
    if (terms == nullptr || terms->empty() || terms->size() > 200'000)
        return fail("The creator terms could not be read.");
    const std::string* digest = tovik::json::text_member(document, "creatorPolicyDigest");
    const std::string* commerce = tovik::json::text_member(document, "commerce");
    // The null tests come before the dereferences and must stay there. The digest is computed
    // again from the text received, so a digest that belongs to other terms is refused.
    if (digest == nullptr || *digest != support::sha256_hex(*terms) || commerce == nullptr ||
        *commerce != "free_releases_only")
        return fail("The marketplace returned unsupported creator terms.");
    return document;
}

Result<hosted::SignedInAccount> require_marketplace_account(hosted::MarketplaceClient& client,
                                                           const std::string& expected_account_id) {
    hosted::SignedInAccount session = TRY(hosted::signed_in_session(client));
    if (session.account.id != expected_account_id)
        return fail("Your marketplace account changed. Review this submission again.");
    return session;
}

Result<std::string> creator_setup_digest(const std::string& account_id, const std::string& connection_id,
                                         const std::string& name, const std::string& policy_digest,
                                         const std::string& request_id) {
    // Named JSON members keep the values apart: name "ab" with policy "c" and name "a" with policy
    // "bc" would be equal if simply joined, but differ here.
    json setup = {{"account", account_id},
                  {"connection", connection_id},
                  {"name", name},
                  {"policy", policy_digest},
                  {"request", request_id}};
    return support::sha256_hex(TRY(canonical_json_bytes(setup)));
}

Result<json> marketplace_save_creator_setup(store::Database& connection, hosted::MarketplaceClient& client,
                                            const std::string& account_id, const std::string& display_name,
                                            const std::string& policy_digest, bool accept_terms,
                                            const std::string& request_id) {
    if (!accept_terms)
        return fail("Read and accept the current creator terms before continuing.");
    if (!is_setup_request_id(request_id))
        return fail("This setup request is invalid.");
    hosted::SignedInAccount session = TRY(require_marketplace_account(client, account_id));
    json document = TRY(fetch_creator_policy(client));
    // `fetch_creator_policy` has already proved that this member is text, which `get_ref` relies
    // on. It also matched the digest to the terms, so equality here ties the acceptance to the
    // exact text in force.
    if (document["creatorPolicyDigest"].get_ref<const std::string&>() != policy_digest)
        return fail("The creator terms changed. Reload and read the current terms.");
    std::string name = TRY(check_public_text(display_name, "your public creator name", 100));
    // Uses the name that `check_public_text` returned, the same one sent below, so the keys match
    // the content written.
    std::string digest = TRY(creator_setup_digest(account_id, session.connection_id, name, policy_digest, request_id));
    // The two writes are separate: if accepting the terms fails, the name has already been sent.
    // Repeating the form derives the same two keys, and the prefixes keep the writes distinct.
    TRY(hosted::update_me(client, account_id, name, "profile-" + digest));
    TRY(hosted::accept_creator_policy(client, account_id, policy_digest, "policy-" + digest));
    return marketplace_creator_workspace(connection, client);
}

Result<json> marketplace_creator_workspace(store::Database& connection, hosted::MarketplaceClient& client) {
    hosted::SignedInAccount session = TRY(hosted::signed_in_session(client));
    json document = TRY(fetch_creator_policy(client));
    // An acceptance of earlier terms does not count for the terms in force now.
    const std::string& current = document["creatorPolicyDigest"].get_ref<const std::string&>();
    // Can only turn the flag off, never on, and changes just this local session. An account that
    // accepted digest "a" while "b" is current is shown as not accepted.
    session.account.creator_policy_accepted = session.account.creator_policy_accepted &&
                                              session.account.creator_policy_digest == current;
    json releases = TRY(hosted::my_releases(client, session.account.id));
    json requests =
        TRY(journal::marketplace_request_page(connection, session.connection_id, session.account, "submissions", {}));
    // The document is moved into the answer, so `current`, which refers into it, must not be used
    // from here on.
    return json{{"account", hosted::write_signed_in_account_json(session)},
                {"policy", std::move(document)},
                {"releaseCursor", tovik::json::member_or_null(releases, "nextCursor")},
                {"releases", tovik::json::member_or_null(releases, "items")},
                {"requestCursor", tovik::json::member_or_null(requests, "nextCursor")},
                {"requests", tovik::json::member_or_null(requests, "items")}};
}

}  // namespace tovik::marketplace::creator
