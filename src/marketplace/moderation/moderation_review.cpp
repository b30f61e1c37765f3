/*
 * Builds the review a moderator decides on: it fetches one item from the service, checks it, and
 * seals the result under a digest. A report gets only a check of its form. A release must match
 * its recorded digests and then goes through task or pack validation, either of which yields an
 * optional action review whose presence decides compatibility. The verdict is written into the
 * item itself, so it must be complete before the digest is taken.
 */
#include "marketplace/moderation/moderation_review.h"

#include <set>
#include <vector>

#include "json/value_helpers.h"
#include "json/writer.h"
#include "library/portable_packs.h"
#include "marketplace/bundle_entries.h"
#include "marketplace/hosted/client_checks.h"
#include "marketplace/private_packs.h"
#include "marketplace/release_changes.h"
#include "marketplace/signed_downloads/signed_task_release.h"
#include "records/engine/json_forms.h"
#include "records/task_calls/task_interfaces.h"
#include "support/crypto.h"
#include "workers/packages/task_permissions.h"

namespace tovik::marketplace::moderation {
namespace {

using nlohmann::json;

// Compared with the item's policyVersion to choose the pack path; any other value, or none, is
// reviewed as a single task.
constexpr std::string_view k_pack_policy = "tovik-package-pack-v1";
// Counted in bytes of the package text, 1 MiB in all: 1,048,576 bytes pass and 1,048,577 are
// refused.
constexpr size_t k_package_limit = 1'048'576;

// A missing or non-text member counts as unequal, so an item without a recorded digest is refused.
bool is_text_equal(const json& item, std::string_view key, std::string_view expected) {
    const std::string* text = tovik::json::text_member(item, key);
    return text != nullptr && *text == expected;
}

// A std::set iterates in ascending order without duplicates, which gives the one list form that
// the permission comparison in review_pack_release relies on.
std::vector<std::string> sorted(const std::set<std::string>& entries) { return {entries.begin(), entries.end()}; }

// Turns a refusal into an empty optional, so an invalid package still yields a review, marked as
// not compatible, instead of an error.
std::optional<json> task_action_review(const json& item, const std::string& package_json,
                                       const records::ReleaseScope& scope) {
    auto accepted = check_portable_task(package_json, scope);
    if (!accepted)
        return std::nullopt;
    return build_action_review(item, *accepted);
}

// The action review of a pack is the object with packMembers and digest from review_pack_release,
// not the form build_action_review gives a task.
std::optional<json> pack_action_review(const std::string& package_json, const records::ReleaseScope& scope) {
    auto reviewed = review_pack_release(package_json, scope);
    if (!reviewed)
        return std::nullopt;
    return std::move(*reviewed);
}

// Accepts only the states open, resolved and dismissed, a well-formed release ID and a reason
// given as text. Nothing is added to the item, so canResolve stays as the service sent it.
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
    // The size test stands first, so an oversized package is refused without being hashed. Both
    // hashes are computed here from the received text, so the package and license shown are the
    // ones the recorded digests name.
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
    // Removes any actionReview that came with the item, so the member is present only when this
    // build's validation produced it.
    item.erase("actionReview");
    if (action_review)
        item["actionReview"] = std::move(*action_review);
    // Moving the content out above leaves the optional engaged, so has_value still gives the
    // verdict.
    item["compatible"] = action_review.has_value();
    item["compatibilityMessage"] =
        action_review ? "Native package validation passed. This does not prove execution quality or distribution rights."
                      : "This release fails this build's native package validation. Request changes; it cannot be "
                        "approved here.";
    const json* creator = tovik::json::object_member(item, "creator");
    // Overwrites any value the service sent. It is false when the creator's ID equals the
    // signed-in account, and check_fresh_review then refuses a decision on the release.
    item["canReview"] = !(creator != nullptr && is_text_equal(*creator, "id", session.account.id));
    return {};
}

}  // namespace

Result<json> review_pack_release(std::string_view pack_json, const records::ReleaseScope& declared) {
    auto inspected = library::inspect_portable_pack(pack_json);
    if (!inspected)
        return fail("The pack file is unreadable.");
    // The loop below writes each scope by index, so this array must hold one entry per pack
    // member, in the same order.
    json members = inspected_pack_members(*inspected);
    std::set<std::string> websites;
    std::set<std::string> capabilities;
    for (size_t index = 0; index < inspected->pack.members.size(); ++index) {
        // Each member passes the same check a single-task release does, so a pack cannot
        // carry a task that this build would refuse on its own.
        auto task = check_portable_task(inspected->pack.members[index].package_json, std::nullopt);
        if (!task)
            return fail("The pack file is unreadable.");
        records::ReleaseScope scope = workers::derive_release_scope(*task);
        // The sets gather the union over all members, so a website used by two tasks is counted
        // once.
        websites.insert(scope.websites.begin(), scope.websites.end());
        capabilities.insert(scope.capabilities.begin(), scope.capabilities.end());
        members[index]["scope"] = workers::derive_task_permissions(*task);
    }
    // The declared lists must equal the union exactly, order included. If one task uses websites b
    // and a and another uses a, only the list a, b passes; b, a fails, and so does a list with an
    // extra or missing entry.
    if (declared.websites != sorted(websites) || declared.capabilities != sorted(capabilities))
        return fail("The pack permissions differ from its included tasks.");
    return json{{"packMembers", std::move(members)}, {"digest", inspected->digest}};
}

// Requires a signed-in moderator and, when an account ID is given, that it is still the same
// account. This catches an account switch between opening a review and acting on it; with no ID
// that comparison is skipped.
Result<hosted::SignedInAccount> require_moderator_account(hosted::MarketplaceClient& client,
                                                          const std::optional<std::string>& expected_account_id) {
    hosted::SignedInAccount session = TRY(hosted::signed_in_session(client));
    if (!session.account.moderator)
        return fail("This account does not have moderator access.");
    if (expected_account_id && *expected_account_id != session.account.id)
        return fail("Your account changed. Open this review again.");
    return session;
}

// Optional parts that are absent are written as null instead of being left out, so the object has
// the same members for every task. On the path through review_release_item the copied digest has
// already been matched to the package text.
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
    // Exactly two kinds pass, so the else branch below can take anything that is not a report as a
    // release.
    if (!hosted::is_marketplace_id(target_id) || (kind != "report" && kind != "release"))
        return fail("Choose a valid review item.");
    json item = TRY(hosted::review_release(client, account_id, kind, target_id));
    // Guards against an answer about another item, which would otherwise be reviewed and sealed
    // under the requested ID.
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
