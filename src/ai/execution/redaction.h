#pragma once
// Secrets kept out of every stored AI record: object members whose key names a secret are
// replaced by "[redacted]" at every depth, and the text of a key known to the call is
// masked wherever it appears. Pure, any thread.

#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json_fwd.hpp>

namespace tovik::ai::execution {

// True when the key, lower-cased with "-" and "_" removed, is one of the secret names
// (apikey, secret, idtoken, password, credential(s), accesstoken, bearertoken,
// clientsecret, refreshtoken, authorization) or ends in "token", "apikey", "secret" or
// "password", so api_token and session-token are caught as well.
bool is_secret_member_name(std::string_view key);

nlohmann::json redact_secret_fields(const nlohmann::json& value);

// `text` with every occurrence of each non-empty secret replaced by "[redacted]".
std::string mask_known_secrets(std::string text, const std::vector<std::string>& secrets);
nlohmann::json mask_known_secrets(const nlohmann::json& value, const std::vector<std::string>& secrets);

}  // namespace tovik::ai::execution
