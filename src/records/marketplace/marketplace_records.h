#pragma once
// The records of the hosted marketplace that arrive from outside services or travel with
// releases: the signed-in account, the identity service's token reply, a sandbox price,
// a release's scope, and the position of a page of the request history.

#include <cstdint>
#include <optional>
#include <string>
#include <type_traits>
#include <vector>

#include "records/engine/record_declaration.h"

namespace tovik::records {

// The reply of the marketplace's "/v1/me". Keys the service adds later are skipped.
struct Account {
    std::string id;
    std::string display_name;
    bool creator_policy_accepted = false;
    std::optional<std::string> creator_policy_digest;
    // Three states: a creator is told about a missing payout destination only on false.
    std::optional<bool> sandbox_seller_configured;
    bool moderator = false;
};

// The OAuth 2.0 token reply of the identity service; members such as `scope` are skipped.
struct TokenResponse {
    std::string access_token;
    std::string token_type;
    uint64_t expires_in = 0;  // seconds
    std::optional<std::string> refresh_token;
};

// A price in the marketplace's test-payment checkout.
struct SandboxPrice {
    uint32_t amount = 0;  // minor units (cents)
    std::string currency;
    std::string mode;
};

// What a release may do: lists kept in the order and with the repeats they were read with.
struct ReleaseScope {
    std::vector<std::string> websites;      // origins
    std::vector<std::string> capabilities;  // capability identifiers
};

// The position after the last row of a page of the marketplace request history; named
// "Cursor" in reading failures. Its written text is carried base64url-encoded, so the
// writer's member order and compact form are fixed.
struct RequestHistoryCursor {
    std::string scope;    // which history (connection, account, kind)
    int64_t pending = 0;  // 1 when the row still waits for a response
    int64_t at = 0;       // the row's creation time, ms since the epoch
    std::string key;      // the row's request key
};

const RecordSpec& record_spec(std::type_identity<Account>);
const RecordSpec& record_spec(std::type_identity<TokenResponse>);
const RecordSpec& record_spec(std::type_identity<SandboxPrice>);
const RecordSpec& record_spec(std::type_identity<ReleaseScope>);
const RecordSpec& record_spec(std::type_identity<RequestHistoryCursor>);

}  // namespace tovik::records
