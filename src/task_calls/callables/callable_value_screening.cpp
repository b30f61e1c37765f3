#include "task_calls/callables/callable_value_screening.h"

#include <array>
#include <algorithm>
#include <string>

#include <nlohmann/json.hpp>

#include "support/form_urlencoded.h"
#include "support/text.h"
#include "support/text_lists.h"
#include "support/url.h"

namespace tovik::task_calls {

namespace {

constexpr std::array<std::string_view, 20> k_refused_keys = {
    "token",          "apikey",      "bearer",        "secret",       "cookie",
    "cookies",        "password",    "secretref",     "sessionid",    "accountid",
    "credential",     "credentials", "accesstoken",   "refreshtoken", "connectionid",
    "authorization",  "localfilepath", "browserprofileid", "credentialreference", "datastoreidentifier"};

constexpr std::array<std::string_view, 8> k_refused_query_names = {
    "token", "apikey", "password", "signature", "accesstoken", "refreshtoken", "authorization", "xamzsignature"};

// The PKCS #8 private key boundary of RFC 7468 without its closing hyphens.
constexpr std::string_view k_private_key_boundary = "-----BEGIN PRIVATE KEY";

// ASCII capitals folded, "-" and "_" removed; every other byte stays.
std::string normalized_key(std::string_view key) {
    std::string folded;
    for (char c : key) {
        if (c == '-' || c == '_')
            continue;
        folded += (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c;
    }
    return folded;
}

Result<> screen_text(std::string_view raw) {
    std::string_view text = support::trim_white_space(raw);
    if ((text.size() >= 7 && text.starts_with("Bearer ")) || text.starts_with(k_private_key_boundary) ||
        text.starts_with("file://"))
        return fail("Callable data cannot include credential material or local file access.");
    auto url = support::Url::parse(text);
    if (!url || (url->scheme() != "http" && url->scheme() != "https"))
        return {};
    if (url->has_credentials() || (url->query() && query_names_credential(*url->query())))
        return fail("Callable URLs cannot include credentials.");
    return {};
}

}  // namespace

bool query_names_credential(std::string_view query) {
    for (const support::FormPair& pair : support::parse_form_urlencoded(query))
        if (support::contains(k_refused_query_names, normalized_key(pair.name)))
            return true;
    return false;
}

Result<> screen_callable_value(const nlohmann::json& value) {
    if (value.is_string())
        return screen_text(value.get_ref<const std::string&>());
    if (value.is_array()) {
        for (const nlohmann::json& item : value)
            TRY(screen_callable_value(item));
    } else if (value.is_object()) {
        for (const auto& [key, member] : value.items()) {
            if (support::contains(k_refused_keys, normalized_key(key)))
                return fail(
                    "Callable data cannot include credentials, local account/session references, or local file paths. "
                    "Declare connection requirements instead.");
            TRY(screen_callable_value(member));
        }
    }
    return {};
}

}  // namespace tovik::task_calls
