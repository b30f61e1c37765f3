#pragma once
// Base64 of RFC 4648 in the two forms the program exchanges: the standard alphabet with
// "=" padding, and the URL-safe alphabet without padding.

#include "support/result.h"

#include <string>
#include <string_view>

namespace tovik::support {

// Bytes are carried in std::string; any byte value may appear.
std::string encode_base64(std::string_view bytes);
std::string encode_base64url(std::string_view bytes);

// Decoding is strict, because signed documents must have exactly one textual form:
// the text must use only its own alphabet (no white space, no line breaks), the
// standard form must be padded to a multiple of four characters, the URL-safe form
// must carry no "=" at all, and the unused low bits of the last character must be
// zero. Missing padding is therefore refused by decode_base64, and present padding
// by decode_base64url. Each refusal is a sentence naming the form.
Result<std::string> decode_base64(std::string_view text);
Result<std::string> decode_base64url(std::string_view text);

}  // namespace tovik::support
