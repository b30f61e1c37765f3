/*
 * Pure predicates over text, and two record checks built on them that turn a bad form into a
 * failure sentence.
 */
#include "marketplace/hosted/client_checks.h"

#include <algorithm>

#include "support/text.h"

namespace tovik::marketplace::hosted {

bool has_control_character(std::string_view text) {
    if (!support::is_valid_utf8(text))
        return true;
    // Works on code points, not bytes: U+0085 is the bytes C2 85, while 85 is also the second byte
    // of the ordinary letter U+00C5.
    return std::ranges::any_of(support::decode_utf8(text),
                               [](char32_t c) { return c < 0x20 || (c >= 0x7F && c <= 0x9F); });
}

// The range starts at "!", so a space is refused, as are bytes beyond ASCII.
bool is_printable_token(std::string_view text, std::size_t longest) {
    return !text.empty() && text.size() <= longest &&
           std::ranges::all_of(text, [](char c) { return c >= '!' && c <= '~'; });
}

bool is_unacceptable_config_text(std::string_view text) {
    return text.empty() || text.size() > 1000 || has_control_character(text);
}

bool is_marketplace_id(std::string_view text, std::size_t longest) {
    return !text.empty() && text.size() <= longest &&
           std::ranges::all_of(text, [](char c) { return support::is_ascii_alphanumeric(c) || c == '-'; });
}

// Account ids may have 100 characters here, above the default of 80.
Result<> check_account(const records::Account& account) {
    if (!is_marketplace_id(account.id, 100) || account.display_name.size() > 1000)
        return fail("The marketplace returned an invalid account.");
    return {};
}

// A missing refresh token passes, but an empty one fails; an accepted response is returned
// unchanged.
Result<records::TokenResponse> check_token_response(records::TokenResponse response) {
    const bool acceptable = support::equals_ignoring_ascii_case(response.token_type, "bearer") &&
                            is_printable_token(response.access_token, k_longest_token) &&
                            response.expires_in >= 1 && response.expires_in <= 3600 &&
                            (!response.refresh_token || is_printable_token(*response.refresh_token, k_longest_token));
    if (!acceptable)
        return fail("The identity service returned an unsupported session.");
    return response;
}

}  // namespace tovik::marketplace::hosted
