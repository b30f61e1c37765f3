/*
 * Asks the service for one listing and turns the answer into its license, digest and price terms,
 * refusing it at the first part that fails its check. Package, creator, version and digest are
 * checked first, because any license text is then measured against that digest; the price comes
 * last. A caller may pass a license text it already holds, which is used when the answer carries
 * none and the digests agree.
 */
#include "marketplace/creator/listing_terms.h"

#include <nlohmann/json.hpp>

#include "json/value_helpers.h"
#include "marketplace/hosted/api_operations.h"
#include "support/crypto.h"

namespace tovik::marketplace::creator {
namespace {

using nlohmann::json;

bool is_any_case_hex_digest(const std::string& text) {
    if (text.size() != 64)
        return false;
    for (char c : text)
        if (!((c >= '0' && c <= '9') || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F')))
            return false;
    return true;
}

// The price of a listing: free as exactly {amount 0, currency null}, or a test price in
// US cents as exactly {amount, currency "usd", mode "test"}. Answers the amount.
std::optional<uint64_t> verified_price(const json& answer) {
    const json* price = tovik::json::object_member(answer, "price");
    if (price == nullptr || !price->is_object())
        return std::nullopt;
    auto amount = tovik::json::non_negative_integer(price->value("amount", json()));
    if (!amount)
        return std::nullopt;
    // Whole-object equality also refuses extra members: {amount 0, currency null, mode "test"}
    // does not count as free.
    if (*amount == 0 && *price == json{{"amount", 0}, {"currency", nullptr}})
        return 0;
    // An amount of 49 fits neither branch and is refused; 500 passes if currency is "usd", mode is
    // "test" and there is no other member.
    if (*amount >= 50 && *amount <= 99'999'999 &&
        *price == json{{"amount", *amount}, {"currency", "usd"}, {"mode", "test"}})
        return amount;
    return std::nullopt;
}

}  // namespace

Result<json> marketplace_creator_listing_terms(hosted::MarketplaceClient& client, const std::string& account_id,
                                               const std::string& package_id,
                                               const std::optional<std::string>& known_license) {
    json answer = TRY(hosted::listing(client, account_id, package_id));
    const std::string* answered_package = tovik::json::text_member(answer, "packageId");
    const json* creator = tovik::json::object_member(answer, "creator");
    const std::string* creator_id = creator ? tovik::json::text_member(*creator, "id") : nullptr;
    // value() throws on anything but an object, so a non-object answer is given a null version
    // here and refused below.
    auto version = tovik::json::non_negative_integer(answer.is_object() ? answer.value("version", json()) : json());
    const std::string* license_digest = tovik::json::text_member(answer, "licenseDigest");
    if (answered_package == nullptr || *answered_package != package_id || creator_id == nullptr ||
        *creator_id != account_id || !version || *version < 1 || *version > 999'999'998 ||
        license_digest == nullptr || !is_any_case_hex_digest(*license_digest))
        return fail("The marketplace could not verify the latest release of this listing.");

    // Stays null when neither the answer nor known_license supplies a matching text. That is no
    // failure: licenseDigest is still returned.
    json license = nullptr;
    if (const json* answered = tovik::json::object_member(answer, "license")) {
        // get_ref throws on a non-string, so the type test must come first. A mismatch here fails
        // at once, without trying known_license.
        if (!answered->is_string() || support::sha256_hex(answered->get_ref<const std::string&>()) != *license_digest)
            return fail("The latest license text does not match the marketplace record.");
        license = *answered;
    } else if (known_license && support::sha256_hex(*known_license) == *license_digest) {
        license = *known_license;
    }

    auto amount = verified_price(answer);
    if (!amount)
        return fail("The marketplace price for this listing could not be verified.");
    const json* name = tovik::json::object_member(answer, "name");
    const json* policy_version = tovik::json::object_member(answer, "policyVersion");
    // A free listing gets priceMinor null, one at 500 cents gets 500. name and policyVersion are
    // passed on as answered, without a type check.
    return json{{"listing",
                 {{"packageId", package_id},
                  {"name", name ? *name : json(nullptr)},
                  {"version", *version},
                  {"policyVersion", policy_version ? *policy_version : json(nullptr)}}},
                {"license", std::move(license)},
                {"licenseDigest", *license_digest},
                {"priceMinor", *amount > 0 ? json(*amount) : json(nullptr)}};
}

}  // namespace tovik::marketplace::creator
