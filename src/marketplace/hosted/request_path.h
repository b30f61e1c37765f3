#pragma once
// The one path of every marketplace call made for the signed-in user: the stored session,
// renewal shortly before expiry, one retry after an unauthorized answer, and no result
// handed back once the user signed out or started another sign-in meanwhile.

#include <cstdint>
#include <optional>
#include <string>

#include <nlohmann/json.hpp>

#include "marketplace/hosted/marketplace_client.h"
#include "support/result.h"

namespace tovik::marketplace::hosted {

inline constexpr std::string_view k_sign_in_cancelled = "Sign-in was cancelled. You can try again whenever you are ready.";
// Failing with it, the request path gives its error the kind ErrorKind::expired, as the
// transport does for a 401 answer and a refused renewal; the account state is read by kind.
inline constexpr std::string_view k_session_expired = "Your marketplace session expired. Sign in again to continue.";

enum class RequestKind { post, patch, get };

struct MarketplaceRequest {
    RequestKind kind = RequestKind::get;
    nlohmann::json body;         // sent for POST and PATCH
    std::string idempotency_key;  // sent for POST and PATCH; derived from the request's content
};

// Sends `request` to `path` ("/v1/..." with any query) for the signed-in user. With
// `expected_account_id`, a session of another account is refused before anything is
// sent. Blocks a pool thread; one signed-in request runs at a time in the process.
Result<nlohmann::json> send_marketplace_request(MarketplaceClient& client, const std::string& path,
                                                const MarketplaceRequest& request,
                                                const std::optional<std::string>& expected_account_id = std::nullopt);

// The connection's generation now, for work that must give up if it changes.
Result<uint64_t> capture_generation(MarketplaceClient& client);

// Whether the generation is still `generation`; false when the lock is broken.
bool is_current_attempt(MarketplaceClient& client, uint64_t generation);

// Requires: the connection lock held. Reads the stored session once (until it succeeds)
// and checks its account and token form.
Result<> ensure_session_loaded(MarketplaceClient& client, MarketplaceConnectionState& state);

// Saves and caches `session` when `generation` is unchanged; a failed save makes every
// later session-based call refuse until sign-out.
Result<> commit_session(MarketplaceClient& client, uint64_t generation, const records::Session& session);

// GET "/v1/me" with `access_token`, read and checked as an `Account`.
Result<records::Account> fetch_account(MarketplaceClient& client, const std::string& access_token);

// Reads an account answer from its object or array form and checks it.
Result<records::Account> read_account_answer(const nlohmann::json& value);

// Unix time in whole seconds; 0 before 1970.
uint64_t unix_now_seconds();

}  // namespace tovik::marketplace::hosted
