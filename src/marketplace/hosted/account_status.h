#pragma once
// The account as the pages see it: one sign-in state record, never a token. Status,
// cancel, refresh and sign-out; the sign-in itself is sign_in.h.

#include "marketplace/hosted/marketplace_client.h"
#include "records/marketplace/client_records.h"
#include "support/result.h"

namespace tovik::marketplace::hosted {

// configured false, phase "unavailable", no account, and the sentence that says why.
records::MarketplaceSignInState unavailable_sign_in_state();

// The state of `client` now. Takes the connection lock briefly.
Result<records::MarketplaceSignInState> account_status(MarketplaceClient& client);

// Ends a waiting sign-in, if any, and answers the state.
Result<records::MarketplaceSignInState> cancel_sign_in(MarketplaceClient& client);

// Reads "/v1/me" through the request path and keeps the fresh account.
Result<records::MarketplaceSignInState> refresh_account(MarketplaceClient& client);

// Removes the saved session and ends every sign-in and request in flight.
Result<records::MarketplaceSignInState> sign_out(MarketplaceClient& client);

}  // namespace tovik::marketplace::hosted
