#pragma once
// Percent-encoding with the URL Standard's encode sets, and the
// application/x-www-form-urlencoded format that URL queries and form bodies use.
// Every function here is pure and may be called from any thread.

#include <string>
#include <string_view>
#include <vector>

namespace tovik::support {

// The URL Standard's percent-encode sets. Each names the bytes that must be written as
// "%XX"; every byte of a non-ASCII character is in all of them.
enum class PercentEncodeSet {
    c0_control,       // C0 controls and everything above "~"
    fragment,         // c0_control plus space " < > `
    query,            // c0_control plus space " # < >
    special_query,    // query plus '
    path,             // query plus ? ` { }
    userinfo,         // path plus / : ; = @ [ \ ] ^ |
    component,        // userinfo plus $ % & + ,
    form_urlencoded,  // component plus ! ' ( ) ~
};

// True when `byte` must be percent-encoded under `set`.
bool in_percent_encode_set(PercentEncodeSet set, unsigned char byte);

// Appends `text` to `out` with every byte of `set` written as "%XX" (upper-case hex).
// `text` is taken as UTF-8; encoding works on its bytes, so callers that need a
// well-formed result pass well-formed text (see `to_valid_utf8` in text.h).
void append_percent_encoded(std::string& out, std::string_view text, PercentEncodeSet set);
std::string percent_encode(std::string_view text, PercentEncodeSet set);

// Encodes a value that goes inside one component of an address (a query value, a path
// segment), so that it cannot end the component or add another: uses the component set,
// which covers "%", "&", "=", "+", "/", "?" and "#". Invalid UTF-8 becomes U+FFFD first.
std::string percent_encode_component(std::string_view text);

// Turns each "%XX" with two hex digits into its byte; any other "%" stays as it is.
// The result is bytes and may not be valid UTF-8.
std::string percent_decode(std::string_view text);

// One name/value pair of a form-urlencoded text, both decoded.
struct FormPair {
    std::string name;
    std::string value;
    bool operator==(const FormPair&) const = default;
};

// Reads "a=1&b=2" into ordered pairs: empty pieces are skipped, a piece without "="
// has an empty value, "+" is a space, bad percent sequences stay literally, repeated
// names are kept in order, and invalid UTF-8 after decoding becomes U+FFFD.
std::vector<FormPair> parse_form_urlencoded(std::string_view input);

// Writes pairs as "name=value" joined by "&", spaces as "+", every byte outside
// [*-._0-9A-Za-z] as "%XX". Invalid UTF-8 in names or values becomes U+FFFD first.
std::string serialize_form_urlencoded(const std::vector<FormPair>& pairs);

}  // namespace tovik::support
