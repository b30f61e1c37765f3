/*
 * Builds the local review of a library version and compares a review with the marketplace policy.
 * An id is first looked up among the packs, and one not found there is reviewed as a single task.
 * The two kinds of review differ in shape: a packMembers array marks a pack, and the policy check
 * relies on that to decide whether to walk the members or the review itself.
 */
#include "marketplace/creator/publishing_limits.h"

#include "json/value_helpers.h"
#include "marketplace/private_packs.h"
#include "marketplace/release_review.h"
#include "store/sqlite/query.h"
#include "support/text.h"

namespace tovik::marketplace::creator {
namespace {

using nlohmann::json;

// A missing or non-boolean flag matches neither true nor false. Callers choose the default through
// `expected`: asking for true treats a missing flag as not enabled, asking for false treats it as
// not disabled.
bool policy_flag_is(const json& policy, std::string_view key, bool expected) {
    const json* flag = tovik::json::object_member(policy, key);
    return flag != nullptr && flag->is_boolean() && flag->get<bool>() == expected;
}

}  // namespace

Result<std::optional<PackSubmissionReview>> review_private_pack_for_submission(store::Database& connection,
                                                                              std::string_view package_id,
                                                                              uint32_t version) {
    // The version plays no part in this test, so a known pack with an unusable version goes on to
    // the pack review and can fail there, instead of being taken for a single task.
    if (!TRY(store::query_bool(connection, "SELECT EXISTS(SELECT 1 FROM task_marketplace_packs WHERE id=?1)",
                               package_id)))
        return std::optional<PackSubmissionReview>{};
    PrivatePackDocument built = TRY(review_private_pack_document(connection, package_id, version));
    json review = {{"category", built.pack.category},
                   {"currency", built.pack.currency},
                   {"digest", built.review["digest"]},
                   {"name", built.pack.name},
                   {"packMembers", built.review["members"]},
                   {"priceMinor", tovik::json::integer_or_null(built.pack.price_minor)},
                   {"purpose", built.pack.summary},
                   {"version", version}};
    return std::optional<PackSubmissionReview>(PackSubmissionReview{std::move(review), std::move(built.document)});
}

Result<LocalVersionReview> review_local_version(store::Database& connection, const std::string& package_id,
                                                uint32_t version) {
    // An error ends the review here; just the empty optional leads on to the single-task review.
    std::optional<PackSubmissionReview> pack = TRY(review_private_pack_for_submission(connection, package_id, version));
    if (pack)
        return LocalVersionReview{std::move(pack->review), std::move(pack->package_json)};
    return LocalVersionReview{TRY(review_release_against_fingerprints(connection, package_id, version, std::nullopt)),
                              std::nullopt};
}

std::vector<std::string> list_publishing_limits(const json& review, const json& policy) {
    std::vector<std::string> limits;
    const json* members = tovik::json::object_member(review, "packMembers");
    const bool is_pack = members != nullptr && members->is_array();
    if (is_pack && !policy_flag_is(policy, "signedPacks", true))
        limits.push_back("This marketplace has not enabled multi-task packs.");
    // Wrapping a single review in an array lets one loop serve both kinds.
    const json single = json::array({review});
    const json& items = is_pack ? *members : single;
    const bool bundles = policy_flag_is(policy, "signedBundles", true);
    // Without a repeatItems flag repeats pass, while a missing signedPacks or signedBundles flag
    // counts as a refusal.
    const bool repeats_refused = policy_flag_is(policy, "repeatItems", false);
    // An item can add two sentences, the bundled Worker one first. A pack with one such item,
    // under a policy with signedPacks and signedBundles absent and repeatItems false, yields three
    // sentences in all.
    for (const json& item : items) {
        const json* bundled = tovik::json::object_member(item, "bundledWorkers");
        if (!bundles && bundled != nullptr && bundled->is_array() && !bundled->empty()) {
            const std::string* name = tovik::json::text_member(item, "name");
            limits.push_back(support::curly_quoted(name ? *name : std::string("This task")) +
                             " calls another Worker. This marketplace has not enabled bundled Worker submissions.");
        }
        const std::string* repeated = tovik::json::text_member(item, "repeatedActionTask");
        if (repeats_refused && repeated != nullptr)
            limits.push_back(support::curly_quoted(*repeated) +
                             " contains a Repeat items step. This marketplace has disabled repeated workflows.");
    }
    return limits;
}

}  // namespace tovik::marketplace::creator
