/*
 * Starts or rereads the checkout of a priced release and returns its state word. A refresh is a
 * single request. Otherwise the order matters: the sign-in generation is captured, the reviewed
 * release is read again, the checkout is posted, its state is read, and the payment page opens
 * only if the generation is still current.
 */
#include "marketplace/hosted/purchase.h"

#include <array>

#include <nlohmann/json.hpp>

#include "marketplace/hosted/acquisition.h"
#include "marketplace/hosted/request_path.h"
#include "platform/shell/link_opener.h"
#include "support/crypto.h"
#include "support/url.h"

namespace tovik::marketplace::hosted {

namespace {

constexpr std::array<std::string_view, 8> k_purchase_states{"unpaid",     "creating",   "open",   "processing",
                                                            "paid",       "restricted", "failed", "expired"};

// A status outside the list is an error, so callers handle only the eight known words.
Result<std::string> state_of(const nlohmann::json& answer) {
    if (answer.is_object() && answer.contains("status") && answer["status"].is_string()) {
        std::string status = answer["status"];
        for (std::string_view known : k_purchase_states)
            if (status == known)
                return status;
    }
    return fail("The marketplace returned an unreadable purchase status.");
}

}  // namespace

Result<std::string> marketplace_purchase(MarketplaceClient& client, const records::Acquisition& input, bool refresh,
                                         platform::shell::LinkOpener& browser) {
    TRY(check_acquisition_input(input));
    if (!input.price)
        return fail("Choose a sandbox offer first.");
    const std::string base = "/v1/releases/" + input.release_id;
    // A refresh leaves here, so it neither posts to the checkout endpoint nor opens a browser.
    if (refresh)
        return state_of(TRY(send_marketplace_request(client, base + "/purchase", MarketplaceRequest{}, input.account_id)));
    // Taken before the network calls, so that a sign-in start, cancel or sign-out during them
    // shows up in the comparison further down.
    const uint64_t generation = TRY(capture_generation(client));
    // The release itself is not needed; the call is made for its failure, which stops the purchase
    // before anything is posted.
    TRY(read_reviewed_release(client, input));
    nlohmann::json body = {{"digest", input.digest},
                           {"licenseDigest", input.license_digest},
                           {"price",
                            {{"amount", input.price->amount},
                             {"currency", input.price->currency},
                             {"mode", input.price->mode}}}};
    // One checkout per release, licence and price: a retry finds the same one again.
    const std::string key = support::sha256_hex("checkout:" + input.release_id + ":" + input.digest + ":" +
                                                input.license_digest + ":" + std::to_string(input.price->amount));
    nlohmann::json answer = TRY(send_marketplace_request(
        client, base + "/checkout", MarketplaceRequest{RequestKind::post, body, key}, input.account_id));
    std::string state = TRY(state_of(answer));
    // The checkout has already been posted at this point. A changed generation only withholds the
    // payment page and the state, and a later attempt with the same input sends the same key.
    if (!is_current_attempt(client, generation))
        return fail(std::string(k_sign_in_cancelled));
    // An answer without an address is not an error: the state is returned and no page opens.
    if (answer.contains("checkoutUrl") && answer["checkoutUrl"].is_string()) {
        const std::string address = answer["checkoutUrl"];
        auto parsed = support::Url::parse(address);
        // The service names the payment page; only an https page goes to the system handler.
        if (!parsed || parsed->scheme() != "https" || parsed->has_credentials())
            return fail("The marketplace returned an unusable payment page.");
        if (!browser.open(address))
            return fail("Your browser could not open the payment page. Try again.");
    }
    return state;
}

}  // namespace tovik::marketplace::hosted
