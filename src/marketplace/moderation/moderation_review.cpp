#include "marketplace/moderation/moderation_review.h"

#include <algorithm>

#include "json/value_helpers.h"
#include "json/writer.h"
#include "library/portable_packs.h"
#include "library/saved_release.h"
#include "marketplace/bundle_entries.h"
#include "marketplace/hosted/client_checks.h"
#include "marketplace/release_changes.h"
#include "records/engine/json_forms.h"
#include "records/task_calls/task_interfaces.h"
#include "support/crypto.h"
#include "workers/packages/task_permissions.h"

namespace tovik::marketplace::moderation {
namespace {

using nlohmann::json;

constexpr std::string_view k_pack_policy = "tovik-package-pack-v1";
constexpr size_t k_package_limit = 1'048'576;

bool is_text_equal(const json& item, std::string_view key, std::string_view expected) {
    const std::string* text = tovik::json::text_member(item, key);
    return text != nullptr && *text == expected;
}

// A package is accepted only when the websites its actions reach are all declared in the
// release's scope: a release may not do more than the permissions it was reviewed for.
bool scope_covers(const json& permissions, const records::ReleaseScope& scope) {
    for (const json& origin : permissions.value("origins", json::array()))
        if (!origin.is_string() ||
            std::ranges::find(scope.websites, origin.get_ref<const std::string&>()) == scope.websites.end())
            return false;
    return true;
}

std::optional<json> pack_action_review(const std::string& package_json, const records::ReleaseScope& scope) {
    auto inspected = library::inspect_portable_pack(package_json);
    if (!inspected)
        return std::nullopt;
    json members = json::array();
    for (const library::SavedRelease& member : inspected->tasks) {
        json permissions = workers::derive_task_permissions(member.task);
        if (!scope_covers(permissions, scope))
            return std::nullopt;
        members.push_back({{"name", member.task.name},
                           {"purpose", member.task.purpose},
                           {"sha256", member.fingerprint},
                           {"scope", std::move(permissions)}});
    }
    return json{{"packMembers", std::move(members)}, {"digest", inspected->digest}};
}

std::optional<json> task_action_review(const json& item, const std::string& package_json,
                                       const records::ReleaseScope& scope) {
    auto accepted = library::read_portable_marketplace_task(package_json);
    if (!accepted || !scope_covers(workers::derive_task_permissions(accepted->task), scope))
        return std::nullopt;
    return build_action_review(item, accepted->task);
}

Result<> check_report_item(const json& item) {
    const std::string* status = tovik::json::text_member(item, "status");
    const std::string* release = tovik::json::text_member(item, "releaseId");
    if (status == nullptr || (*status != "open" && *status != "resolved" && *status != "dismissed") ||
        release == nullptr || !hosted::is_marketplace_id(*release) || tovik::json::text_member(item, "reason") == nullptr)
        return fail("The report is unreadable.");
    return {};
}

Result<> review_release_item(json& item, const hosted::SignedInAccount& session) {
    const std::string* package = tovik::json::text_member(item, "packageJson");
    if (package == nullptr)
        return fail("The exact task package is missing.");
    const std::string* license = tovik::json::text_member(item, "license");
    if (license == nullptr)
        return fail("The release license is missing.");
    if (package->size() > k_package_limit || !is_text_equal(item, "digest", support::sha256_hex(*package)) ||
        !is_text_equal(item, "licenseDigest", support::sha256_hex(*license)))
        return fail("The review content does not match its recorded digests.");
    auto scope = records::read_from_value<records::ReleaseScope>(item.value("scope", json()));
    if (!scope)
        return fail("The release permissions are unreadable.");
    // A refusal only makes the release incompatible; its text is not shown to the moderator.
    std::optional<json> action_review = is_text_equal(item, "policyVersion", k_pack_policy)
                                            ? pack_action_review(*package, *scope)
                                            : task_action_review(item, *package, *scope);
    item.erase("actionReview");
    if (action_review)
        item["actionReview"] = std::move(*action_review);
    item["compatible"] = action_review.has_value();
    item["compatibilityMessage"] =
        action_review ? "Native package validation passed. This does not prove execution quality or distribution rights."
                      : "This release fails this build's native package validation. Request changes; it cannot be "
                        "approved here.";
    const json* creator = tovik::json::object_member(item, "creator");
    item["canReview"] = !(creator != nullptr && is_text_equal(*creator, "id", session.account.id));
    return {};
}

}  // namespace

Result<hosted::SignedInAccount> require_moderator_account(hosted::MarketplaceClient& client,
                                                          const std::optional<std::string>& expected_account_id) {
    hosted::SignedInAccount session = TRY(hosted::signed_in_session(client));
    if (!session.account.moderator)
        return fail("This account does not have moderator access.");
    if (expected_account_id && *expected_account_id != session.account.id)
        return fail("Your account changed. Open this review again.");
    return session;
}

json build_action_review(const json& item, const records::PortableMarketplaceTask& package) {
    json bundled = json::array();
    for (const records::PortableMarketplaceTask& child : package.children)
        bundled.push_back(task_bundle_entry_to_json(child, package));
    return {{"setupNotes", package.description ? json(*package.description) : json(nullptr)},
            {"digest", item.value("digest", json())},
            {"scope", workers::derive_task_permissions(package)},
            {"evidence", package.evidence},
            {"releaseNotes", package.release_notes},
            {"bundledWorkers", std::move(bundled)},
            {"reusableInterface",
             package.reusable_interface ? records::to_value(*package.reusable_interface) : json(nullptr)},
            {"steps", bundle_steps_to_json(package)}};
}

Result<json> marketplace_moderation_review(hosted::MarketplaceClient& client, const std::string& account_id,
                                           const std::string& kind, const std::string& target_id) {
    hosted::SignedInAccount session = TRY(require_moderator_account(client, account_id));
    if (!hosted::is_marketplace_id(target_id) || (kind != "report" && kind != "release"))
        return fail("Choose a valid review item.");
    json item = TRY(hosted::review_release(client, account_id, kind, target_id));
    if (!is_text_equal(item, "id", target_id))
        return fail("The returned review does not match this item.");
    if (kind == "report")
        TRY(check_report_item(item));
    else
        TRY(review_release_item(item, session));
    // The digest covers the item after this build's verdict, so a changed verdict or any
    // change at the service (status, price, digest, creator state) gives another digest.
    json sealed = {{"account", account_id}, {"connection", session.connection_id}, {"item", item}, {"kind", kind}};
    return json{{"account", hosted::write_signed_in_account_json(session)},
                {"kind", kind},
                {"item", std::move(item)},
                {"reviewDigest", support::sha256_hex(tovik::json::to_text(sealed))}};
}

}  // namespace tovik::marketplace::moderation
