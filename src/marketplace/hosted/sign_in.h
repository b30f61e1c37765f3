#pragma once
// Signing in: the authorization-code flow with PKCE in the user's default browser, with
// the redirect received on a loopback listener of this attempt. Holds one pool thread
// while it waits for the browser; cancel and sign-out end the wait.

#include <chrono>
#include <string>

#include "marketplace/hosted/marketplace_client.h"
#include "records/marketplace/client_records.h"
#include "support/result.h"

namespace tovik::platform::shell {
class LinkOpener;
}

namespace tovik::marketplace::hosted {

struct SignInLimits {
    std::chrono::milliseconds wait_for_browser{180'000};
    std::chrono::milliseconds pause{40};  // between looks for a connection
};

// Runs one sign-in to its end. Refusals before it starts (busy lock, a sign-in already
// waiting, already signed in) are answered as sentences; every later failure is kept as
// the state's message and the state is answered. Blocks; pool thread only.
Result<records::MarketplaceSignInState> sign_in(MarketplaceClient& client, platform::shell::LinkOpener& browser,
                                                SignInLimits limits = {});

// The authorization address of an attempt: the endpoint with response_type, client_id,
// redirect_uri, scope, state, code_challenge, code_challenge_method and, when configured,
// audience appended in this order.
Result<std::string> sign_in_address(const records::ConnectionConfig& config, const std::string& redirect_uri,
                                    const std::string& state, const std::string& challenge);

}  // namespace tovik::marketplace::hosted
