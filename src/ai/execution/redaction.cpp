/*
 * Cleans JSON values and texts in two independent ways before they are stored. One goes by member
 * name and replaces the whole value, the other searches for secret texts the caller already knows.
 * Both walk objects and arrays recursively and return new values, leaving their arguments as they
 * were.
 */
#include "ai/execution/redaction.h"

#include <algorithm>
#include <array>

#include <nlohmann/json.hpp>

namespace tovik::ai::execution {

namespace {

constexpr std::string_view k_redacted = "[redacted]";

}  // namespace

bool is_secret_member_name(std::string_view key) {
    std::string folded;
    for (char c : key) {
        // "API-Key" and "api_key" both fold to "apikey". Only ASCII letters are lower-cased,
        // independent of the locale.
        if (c == '-' || c == '_')
            continue;
        folded.push_back(c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c);
    }
    static constexpr std::array<std::string_view, 11> names = {
        "apikey",       "secret",      "idtoken",      "password",     "credential",   "credentials",
        "accesstoken", "bearertoken", "clientsecret", "refreshtoken", "authorization"};
    if (std::ranges::find(names, std::string_view(folded)) != names.end())
        return true;
    // "x_api_key" folds to "xapikey" and matches by its ending, while "max_tokens" and
    // "token_count" do not, so token counts stay readable.
    static constexpr std::array<std::string_view, 4> endings = {"token", "apikey", "secret", "password"};
    return std::ranges::any_of(endings, [&](std::string_view ending) { return folded.ends_with(ending); });
}

nlohmann::json redact_secret_fields(const nlohmann::json& value) {
    if (value.is_object()) {
        nlohmann::json copy = nlohmann::json::object();
        // A matching name replaces the whole member, even an object or array, without looking
        // inside it.
        for (const auto& [key, member] : value.items())
            copy[key] = is_secret_member_name(key) ? nlohmann::json(k_redacted) : redact_secret_fields(member);
        return copy;
    }
    if (value.is_array()) {
        nlohmann::json copy = nlohmann::json::array();
        for (const nlohmann::json& element : value)
            copy.push_back(redact_secret_fields(element));
        return copy;
    }
    return value;
}

std::string mask_known_secrets(std::string text, const std::vector<std::string>& secrets) {
    for (const std::string& secret : secrets) {
        if (secret.empty())
            continue;
        // The search resumes after the inserted marker. Starting at `at` again would never end for
        // a secret that is itself part of "[redacted]", such as "act".
        for (std::size_t at = text.find(secret); at != std::string::npos; at = text.find(secret, at + k_redacted.size()))
            text.replace(at, secret.size(), k_redacted);
    }
    return text;
}

nlohmann::json mask_known_secrets(const nlohmann::json& value, const std::vector<std::string>& secrets) {
    if (secrets.empty())
        return value;
    if (value.is_string())
        return mask_known_secrets(value.get<std::string>(), secrets);
    if (value.is_object()) {
        nlohmann::json copy = nlohmann::json::object();
        // Keys are masked too, since a secret may have been used as a member name.
        for (const auto& [key, member] : value.items())
            copy[mask_known_secrets(key, secrets)] = mask_known_secrets(member, secrets);
        return copy;
    }
    if (value.is_array()) {
        nlohmann::json copy = nlohmann::json::array();
        for (const nlohmann::json& element : value)
            copy.push_back(mask_known_secrets(element, secrets));
        return copy;
    }
    return value;
}

}  // namespace tovik::ai::execution
