#pragma once
// A moderator's decision as it is saved and sent: the slot key it is saved under, the
// body the service receives, the receipt that answers it, and the saved row read back.
// Every JSON object built here as a value has its members in ascending key order.

#include <optional>
#include <string>
#include <string_view>

#include <nlohmann/json_fwd.hpp>

#include "records/marketplace/marketplace_inputs.h"
#include "store/sqlite/database.h"
#include "support/result.h"

namespace tovik::marketplace::moderation {

// The SHA-256 hex of "moderation:<connection>:<account>:<kind>:<target>:<expected>",
// joined without escaping: one account on one connection deciding one item in one
// reviewed status.
std::string moderation_request_key(std::string_view connection_id, std::string_view account_id,
                                   const records::Decision& decision);

// The Decision as compact text in its declared key order (`price` only when present,
// `digest` null when absent), and as a JSON value for comparing with a saved one.
Result<std::string> decision_to_json_text(const records::Decision& decision);
nlohmann::json decision_to_value(const records::Decision& decision);

// A JSON value as compact text; fails with "The review request is unreadable.".
Result<std::string> review_request_to_json_text(const nlohmann::json& value);

// The reason trimmed of Unicode white space, or the refusal for an empty one, one over
// 2,000 UTF-16 units, one with a control character other than tab and line breaks, or
// one holding a credential or a private file reference.
Result<std::string> checked_review_reason(std::string_view reason);

// The body the service receives for `decision` (whose reason is already trimmed), or
// "This decision is not available for the reviewed state." for a kind, status and word
// that form no decision, or "Review the sandbox price again." for a price on anything
// but an approval or a price that is no test price.
Result<nlohmann::json> decision_body(const records::Decision& decision);

// The item status that the service reports after `decision_word` ("approve" gives
// "approved"), or none for a word that is no decision.
std::optional<std::string_view> outcome_status(std::string_view decision_word);

// Whether an item of `kind` now in `current` status was already changed by another
// decision since it was reviewed in `expected` status.
bool status_supersedes(std::string_view kind, std::string_view expected, std::string_view current);

// The release digests of a decision and an item agree: both texts and equal, or the
// item's no text and the decision's absent.
bool digests_agree(const nlohmann::json& item_digest, const std::optional<std::string>& decision_digest);

// The saved request: {requestKey, input, body, response (null while unanswered),
// createdAt}; none when no row has the key; "The saved review is unreadable." or "The
// saved receipt is unreadable." for stored text that does not parse.
Result<std::optional<nlohmann::json>> load_marketplace_review_request(store::Database& connection,
                                                                      std::string_view request_key);

// Stores a receipt or the superseded marker; a later save replaces the text and keeps
// the first completion time.
Result<> save_moderation_receipt(store::Database& connection, std::string_view request_key,
                                 const nlohmann::json& value);

// Checks the service's answer against the saved decision and saves its receipt {digest,
// id, status}; answers that receipt.
Result<nlohmann::json> verify_moderation_outcome(store::Database& connection, std::string_view request_key,
                                                 const records::Decision& decision, const nlohmann::json& answer);

}  // namespace tovik::marketplace::moderation
