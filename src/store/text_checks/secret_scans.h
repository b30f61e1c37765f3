#pragma once
// Recursive scans of JSON values for credentials, tokens, session identifiers and local
// references. Neither scan fails, writes or keeps state; callers word their own refusal.

#include <nlohmann/json_fwd.hpp>

namespace tovik::store {

// The strict scan for anything exported, published or shared: false when any object key
// is a sensitive field name (is_sensitive_field_key) or matches the privacy pattern, or
// when any string value matches the privacy pattern. Null, booleans and numbers are
// clean; so are empty objects and arrays.
bool json_has_no_secret_fields(const nlohmann::json& value);

// The key scan for settings that are stored with a plan node or step: true when some
// object key, at any depth (arrays included), names a secret. A key is folded to ASCII
// lower case with hyphens and underscores removed and names a secret when it ends in
// "token", "apikey", "bearer", "secret", "password", "sessionid", "credential" or
// "authorization", so accessToken, refresh_token, clientSecret and api_token are caught
// while password_hint and "api key" are not. String values are never inspected.
bool json_contains_secret_key(const nlohmann::json& value);

}  // namespace tovik::store
