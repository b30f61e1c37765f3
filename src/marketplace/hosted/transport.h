#pragma once
// The only code that speaks HTTP to the hosted marketplace and its identity service. It
// holds no session: callers pass the access token with each call. Every failure becomes
// one sentence; no status, header or body text of the service ever reaches the user.

#include <chrono>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include <nlohmann/json_fwd.hpp>

#include "records/marketplace/client_records.h"
#include "support/result.h"

namespace tovik::marketplace::hosted {

struct TransportError {
    Error message;              // the sentence for the user; of kind expired when the session expired
    bool unauthorized = false;  // the service answered 401
};

template <class T>
using TransportResult = std::expected<T, TransportError>;

enum class SendKind { post, patch };

using FormPairs = std::vector<std::pair<std::string, std::string>>;

// Answer bodies are read into memory whole, up to these bounds.
inline constexpr std::size_t k_api_answer_limit = 4 * 1024 * 1024;
inline constexpr std::size_t k_small_answer_limit = 64 * 1024;
// The deadline of a whole exchange, connecting and the body included.
inline constexpr std::chrono::milliseconds k_exchange_timeout{25'000};

// Blocking; called from pool threads, never from the thread that receives page calls.
// Implementations keep no mutable state, so any number of threads may call at once.
class MarketplaceTransport {
public:
    virtual ~MarketplaceTransport() = default;

    // POSTs the form, in its order, to the token endpoint; a checked token answer.
    virtual Result<records::TokenResponse> identity_request(const FormPairs& form) const = 0;
    // GETs `path` (beginning with "/") below the API address, with the bearer token if given.
    virtual TransportResult<nlohmann::json> get_json(const std::string& path,
                                                     const std::optional<std::string>& access_token) const = 0;
    // POSTs or PATCHes `body` as JSON with the bearer token and the idempotency key.
    virtual TransportResult<nlohmann::json> send_json(SendKind kind, const std::string& path,
                                                      const std::string& access_token, const nlohmann::json& body,
                                                      const std::string& idempotency_key) const = 0;
};

// The transport over libcurl: TLS verified, redirects never followed, 10 s to connect and
// 25 s for a whole exchange, bodies bounded by the limits above.
std::shared_ptr<MarketplaceTransport> make_http_transport(records::ConnectionConfig config);

// What a test may change of the transport above: the certificate authorities it trusts
// (a PEM file; only these, never the system's as well) and the deadline of a whole exchange.
struct TransportTestTrust {
    std::string ca_file;
    std::chrono::milliseconds request_timeout = k_exchange_timeout;
};

// For tests only, and called by nothing in the program: the transport above, trusting only
// the test's certificate authority, so a test can reach a loopback stand-in over TLS.
std::shared_ptr<MarketplaceTransport> make_http_transport_for_tests(records::ConnectionConfig config,
                                                                    TransportTestTrust trust);

// The request address: `api_base_url` less its trailing slashes, then `path`.
std::string marketplace_request_address(const std::string& api_base_url, const std::string& path);

// The outcome of reading one answer body within a limit, as the transport turns it into
// a sentence: too large, interrupted, or not JSON.
Result<nlohmann::json> read_marketplace_json(const std::string& body, bool too_large, bool interrupted);

// The sentence of a failed write (POST or PATCH) from its status and its error body.
TransportError send_failure(int status, const std::string& body);

}  // namespace tovik::marketplace::hosted
