#pragma once
// Cost reservations of billable media requests: the estimate is reserved against the
// plan step's and the account's rolling limits before anything is sent, and the
// reservation's status then follows the request to its end.

#include <cstdint>
#include <initializer_list>
#include <optional>
#include <string>
#include <string_view>

#include "store/sqlite/database.h"
#include "support/result.h"

namespace tovik::creative {

// A reservation still "reserved" this long after it was made stands for a request whose
// caller never came back (the process stopped mid-request): it no longer blocks an
// identical request, though its amount still counts in the spending windows. Longer than
// any provider exchange of these requests.
inline constexpr std::int64_t k_unsettled_reservation_expiry_ms = 15 * 60 * 1000;

struct MediaReservationRequest {
    std::string_view worker_id;
    std::string_view plan_step_id;
    std::string_view provider_id;  // "google" or "openai"
    std::string_view credential_reference;
    std::string_view media_type;  // "image" or "video"
    std::string_view model_id;
    std::string_view request_fingerprint;
    double estimated_cost_usd = 0;
    // The node's limits; a missing one takes the provider's default, 0 means no limit.
    std::optional<double> daily_limit_usd;
    std::optional<double> seven_day_limit_usd;
    std::optional<double> thirty_day_limit_usd;
};

// Checks the estimate, the node limits, an identical request under way, the node's three
// windows and the account's, then inserts the reservation and answers its id. Requires:
// the caller's "BEGIN IMMEDIATE" transaction on `connection`, held from this call until
// its commit, so concurrent reservations cannot both fit into one remaining budget. Fails
// with a refusal sentence or the store's text; writes nothing then.
Result<std::string> reserve_media_cost(store::Database& connection, const MediaReservationRequest& request,
                                       std::int64_t now_ms);

// The fingerprint of a request: the SHA-1, in lowercase hexadecimal, of the parts fed in
// order, each as its byte length (8 bytes, little-endian) and then its bytes, so no two
// different lists of parts feed the same bytes.
std::string sha1_hex_of_parts(std::initializer_list<std::string_view> parts);

// Moves a reservation to `status` on a connection of its own. A store that cannot be
// opened or a failing statement is ignored: the caller's answer does not depend on it.
void set_media_cost_reservation_status(std::string_view reservation_id, std::string_view status);

}  // namespace tovik::creative
