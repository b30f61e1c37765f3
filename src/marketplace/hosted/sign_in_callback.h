#pragma once
// The check of one request received on the sign-in loopback listener: only the exact
// callback of the running attempt (its state, the configured issuer, the listener's own
// host, no body) yields an authorization code.

#include <string>
#include <string_view>
#include <variant>

namespace tovik::marketplace::hosted {

struct CallbackCode {
    std::string code;
};
struct CallbackFinal {
    std::string sentence;  // ends the attempt
};
struct CallbackNotAccepted {};

using CallbackOutcome = std::variant<CallbackCode, CallbackFinal, CallbackNotAccepted>;

// `head` is everything read up to and including the first CR LF CR LF.
CallbackOutcome parse_sign_in_callback(std::string_view head, std::string_view expected_state,
                                       std::string_view redirect_uri, std::string_view issuer);

}  // namespace tovik::marketplace::hosted
