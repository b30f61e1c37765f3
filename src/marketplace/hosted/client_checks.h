#pragma once
// The form checks the marketplace client applies to what it reads from its connection
// document, the identity service and the marketplace service before it trusts them.

#include <string_view>

#include "records/marketplace/marketplace_records.h"
#include "support/result.h"

namespace tovik::marketplace::hosted {

// A code point below U+0020 or from U+007F to U+009F; bytes that are not valid UTF-8
// count as control characters, since no check here may let them through.
bool has_control_character(std::string_view text);

// The longest access or refresh token the client accepts or keeps.
inline constexpr std::size_t k_longest_token = 16'384;

// 1 to `longest` bytes, each a printable ASCII character from "!" to "~": the form of
// bearer tokens, refresh tokens and scope names.
bool is_printable_token(std::string_view text, std::size_t longest);

// Empty, longer than 1,000 bytes, or holding a control character.
bool is_unacceptable_config_text(std::string_view text);

// 1 to `longest` ASCII letters, digits or "-".
bool is_marketplace_id(std::string_view text, std::size_t longest = 80);

// An `id` of 1 to 100 letters, digits or "-" and a `displayName` of at most 1,000 bytes;
// otherwise "The marketplace returned an invalid account.".
Result<> check_account(const records::Account& account);

// A bearer token type (any ASCII case), tokens of 1 to 16,384 printable bytes and a
// lifetime of 1 to 3,600 seconds; otherwise "The identity service returned an
// unsupported session.".
Result<records::TokenResponse> check_token_response(records::TokenResponse response);

}  // namespace tovik::marketplace::hosted
