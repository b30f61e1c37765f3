/*
 * Walks JSON values depth first and stops at the first hit, with two scans of opposite sense: one
 * answers true when nothing was found, the other when a secret key was. The first judges keys and
 * string values, the second keys alone, and each folds keys by its own rule, so the two can differ
 * on the same key.
 */
#include "store/text_checks/secret_scans.h"

#include <array>
#include <string>
#include <string_view>

#include <nlohmann/json.hpp>

#include "store/text_checks/privacy_checks.h"

namespace tovik::store {
namespace {

// Settings that pass this scan are stored in the clear, so a key that merely ends in a
// secret word (accessToken, client_secret) counts as secret, not only the bare word.
bool is_secret_key(std::string_view key) {
    std::string normalised;
    normalised.reserve(key.size());
    for (char c : key) {
        if (c == '-' || c == '_')
            continue;
        // Other bytes stay, spaces included: "Client-Secret" becomes "clientsecret" and ends in
        // "secret", while "API key" becomes "api key" and does not end in "apikey".
        normalised += (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c;
    }
    static constexpr std::array<std::string_view, 8> secret_words = {
        "token",     "apikey",     "bearer",     "secret",
        "password",  "sessionid",  "credential", "authorization"};
    for (std::string_view word : secret_words)
        if (normalised.ends_with(word))
            return true;
    return false;
}

}  // namespace

bool json_has_no_secret_fields(const nlohmann::json& value) {
    if (value.is_object()) {
        for (const auto& [key, member] : value.items()) {
            // The key is tested as a folded name and also as raw text, since an object keyed by
            // paths carries the reference in the key itself, as "/Users/x" does.
            if (is_sensitive_field_key(key) || matches_privacy_pattern(key))
                return false;
            if (!json_has_no_secret_fields(member))
                return false;
        }
        return true;
    }
    if (value.is_array()) {
        for (const auto& element : value)
            if (!json_has_no_secret_fields(element))
                return false;
        return true;
    }
    if (value.is_string())
        return !matches_privacy_pattern(value.get_ref<const std::string&>());
    return true;
}

// A key that names a secret counts whatever its value is, even null or an empty string.
bool json_contains_secret_key(const nlohmann::json& value) {
    if (value.is_object()) {
        for (const auto& [key, member] : value.items())
            if (is_secret_key(key) || json_contains_secret_key(member))
                return true;
        return false;
    }
    if (value.is_array()) {
        for (const auto& element : value)
            if (json_contains_secret_key(element))
                return true;
    }
    return false;
}

}  // namespace tovik::store
