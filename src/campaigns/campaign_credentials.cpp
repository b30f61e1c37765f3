/*
 * Walks a JSON value depth first and stops at the first credential it finds. Object keys and texts
 * are judged by separate word lists; numbers, booleans and nulls pass.
 */
#include "campaigns/campaign_credentials.h"

#include <algorithm>
#include <array>

#include <nlohmann/json.hpp>

#include "store/text_checks/privacy_checks.h"
#include "support/text.h"

namespace tovik::campaigns {

namespace {

using nlohmann::json;

// Matches parts of a name in any letter case, so "accessToken" and "client_secret" both count.
bool names_credential(std::string_view key) {
    constexpr std::array<std::string_view, 6> words = {"password", "secret", "token", "apikey", "api_key", "credential"};
    const std::string lowered = support::to_lowercase(key);
    return std::ranges::any_of(words, [&](std::string_view word) { return lowered.find(word) != std::string::npos; });
}

// The phrases include their colon or trailing space, so the word "password" alone in a sentence
// does not match this list. The word check that follows gets the lowercase text.
bool holds_credential(std::string_view text) {
    constexpr std::array<std::string_view, 3> phrases = {"password:", "api key:", "bearer "};
    const std::string lowered = support::to_lowercase(text);
    return std::ranges::any_of(phrases, [&](std::string_view phrase) { return lowered.find(phrase) != std::string::npos; }) ||
           store::has_secret_key_word(lowered, 13);
}

}  // namespace

std::optional<std::string> reject_campaign_credentials(const json& value, std::string_view path) {
    if (value.is_object()) {
        for (const auto& [key, member] : value.items()) {
            // The key is tested before its value. With the path "campaign", {"login": {"apiKey":
            // 1}} is refused at "campaign.login.apiKey" whatever the value holds.
            if (names_credential(key))
                return "Campaigns cannot store credentials (" + std::string(path) + "." + key + ")";
            if (auto found = reject_campaign_credentials(member, std::string(path) + "." + key))
                return found;
        }
    } else if (value.is_array()) {
        for (std::size_t index = 0; index < value.size(); ++index)
            if (auto found = reject_campaign_credentials(value[index], std::string(path) + "[" + std::to_string(index) + "]"))
                return found;
    } else if (value.is_string() && holds_credential(value.get_ref<const std::string&>())) {
        return "Remove passwords, API keys, and tokens from the campaign";
    }
    return std::nullopt;
}

}  // namespace tovik::campaigns
