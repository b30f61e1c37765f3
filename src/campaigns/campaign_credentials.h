#pragma once
// The screen that keeps credentials out of campaigns: a campaign's description, its
// proposal and its saved definition may name no password, key or token. Pure, any thread.

#include <optional>
#include <string>
#include <string_view>

#include <nlohmann/json_fwd.hpp>

namespace tovik::campaigns {

// The first refusal found walking `value` depth first, in order, or nothing. An object key
// that names a credential gives "Campaigns cannot store credentials (<path>.<key>)", the
// path made of `path`, ".key" for object members and "[index]" for array elements; a text
// that holds a password, an API key or a bearer token gives "Remove passwords, API keys,
// and tokens from the campaign".
std::optional<std::string> reject_campaign_credentials(const nlohmann::json& value, std::string_view path);

}  // namespace tovik::campaigns
