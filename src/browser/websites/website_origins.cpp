/*
 * Decides which website addresses may be shared, declared or opened. The checks build on one
 * another: reading the declared origins requires a public address, which first has to be
 * shareable, which in turn means no credentials and no sensitive parameter name. Opening a page is
 * a separate path that compares the page's origin with the set read earlier, so paths and
 * parameters play no part in that match. Nothing here keeps state.
 */
#include "browser/websites/website_origins.h"

#include <algorithm>
#include <array>
#include <cstdint>
#include <iterator>

#include <nlohmann/json.hpp>

#include "support/form_urlencoded.h"
#include "support/public_address.h"
#include "support/text.h"

namespace tovik::browser {

namespace {

constexpr size_t k_longest_address = 8192;

// Judges a host by its spelling alone, with no lookup. A name without a dot is refused, as is one
// that holds a wildcard or ends in a local label.
bool is_public_name(std::string host) {
    // Trailing dots go first, so that "printer.local." is treated as "printer.local" and meets the
    // suffix test below.
    while (!host.empty() && host.back() == '.')
        host.pop_back();
    while (!host.empty() && host.front() == '[')
        host.erase(host.begin());
    while (!host.empty() && host.back() == ']')
        host.pop_back();
    host = support::ascii_lowercase(host);
    if (host.find('.') == std::string::npos || host.find('*') != std::string::npos)
        return false;
    for (std::string_view local : {"localhost", "local", "internal", "lan", "home", "localdomain"}) {
        if (host == local)
            return false;
        std::string suffix = "." + std::string(local);
        if (host.size() > suffix.size() && host.ends_with(suffix))
            return false;
    }
    return true;
}

}  // namespace

bool has_sensitive_parameter(std::string_view text) {
    for (const support::FormPair& pair : support::parse_form_urlencoded(text))
        if (is_sensitive_parameter_name(pair.name))
            return true;
    return false;
}

bool is_sensitive_parameter_name(std::string_view name) {
    std::string lower = support::ascii_lowercase(name);
    // Keeps letters and digits only, so "api_key", "API-Key" and "apiKey" all become "apikey" and
    // one spelling in the lists below covers them.
    std::string compact;
    for (char c : lower)
        if ((c >= 'a' && c <= 'z') || (c >= '0' && c <= '9'))
            compact += c;
    for (std::string_view part :
         {"credential", "password", "secret", "apikey", "candidatecareer", "careerentry", "selectedentry",
          "resumecontent", "renderedresume", "coverlettercontent", "renderedcoverletter"})
        if (compact.find(part) != std::string::npos)
            return true;
    // Matched at the end only: "access_token" is sensitive, "token_count" is not.
    if (compact.ends_with("token"))
        return true;
    for (std::string_view whole : {"filepath", "sessionid", "localpath", "artifactid", "sourcerefs",
                                   "screenshotpath", "browserprofileid", "candidateprofileid"})
        if (compact == whole)
            return true;
    // These are compared whole, because "sig" as a part would also catch "design". They use the
    // lowercase name with its punctuation, which the hyphenated entries need in order to match.
    for (std::string_view whole :
         {"sig", "auth", "signature", "authorization", "x-amz-signature", "x-goog-signature"})
        if (lower == whole)
            return true;
    return false;
}

Result<support::Url> parse_shareable_website_address(std::string_view address) {
    if (address.size() > k_longest_address)
        return fail("A website address exceeds the supported limit.");
    auto url = support::Url::parse(address);
    if (!url)
        return fail("Use a complete HTTP(S) website address.");
    if ((url->scheme() != "http" && url->scheme() != "https") || url->has_credentials())
        return fail("Shared websites must use HTTP(S) without embedded credentials.");
    constexpr const char* signed_address = "Remove authenticated or signed website addresses before sharing.";
    if (has_sensitive_parameter(url->query().value_or("")))
        return fail(signed_address);
    // Some pages keep their own route and query in the fragment. "#/jobs?token=x" is cut to
    // "token=x" and checked like a query.
    std::string_view fragment = url->fragment() ? std::string_view(*url->fragment()) : std::string_view();
    if (size_t question = fragment.find('?'); question != std::string_view::npos)
        fragment = fragment.substr(question + 1);
    // Without "=" the fragment is a plain anchor, so "#password" is not taken for a parameter
    // name.
    if (fragment.find('=') != std::string_view::npos && has_sensitive_parameter(fragment))
        return fail(signed_address);
    return url;
}

bool has_public_host(const support::Url& url) {
    const auto& host = url.parsed_host();
    if (!host || url.hostname().empty())
        return false;
    switch (host->kind()) {
        case support::HostKind::ipv4: return support::is_public_ipv4(host->ipv4_address());
        case support::HostKind::ipv6: return support::is_public_ipv6(host->ipv6_address());
        default: return is_public_name(url.hostname());
    }
}

Result<support::Url> require_public_website_address(std::string_view address) {
    support::Url url = TRY(parse_shareable_website_address(address));
    if (!url.parsed_host() || url.hostname().empty())
        return fail("The website has no hostname.");
    if (!has_public_host(url))
        return fail(
            "Declared website permissions require public addresses, without local or private destinations.");
    return url;
}

Result<std::set<std::string>> read_allowed_website_origins(const nlohmann::json& settings) {
    std::set<std::string> origins;
    if (!settings.is_object())
        return origins;
    auto list = settings.find(allowed_website_origins.key);
    if (list == settings.end())
        return origins;
    if (!list->is_array())
        return fail("Allowed websites must be a list of exact HTTP(S) origins.");
    // The message below spells out the number, so it has to change together with the setting's
    // size limit.
    if (list->size() > *allowed_website_origins.size_limit)
        return fail("Declare at most 20 website origins for a repeated group.");
    for (const nlohmann::json& entry : *list) {
        if (!entry.is_string())
            return fail("Each allowed website must be an HTTP(S) origin.");
        const std::string& text = entry.get_ref<const std::string&>();
        support::Url url = TRY(require_public_website_address(text));
        if (url.origin() != text || !origins.insert(text).second)
            return fail(
                "Use unique exact website origins, such as https://example.com, without paths, "
                "wildcards or credentials.");
    }
    return origins;
}

AllowedOrigins narrow_allowed_origins(const AllowedOrigins& first, const AllowedOrigins& second) {
    if (!first)
        return second;
    if (!second)
        return first;
    // Sets with nothing in common give an empty set, which allows nothing. That differs from no
    // value, which means no restriction.
    std::set<std::string> both;
    std::ranges::set_intersection(*first, *second, std::inserter(both, both.end()));
    return both;
}

Result<> check_address_in_allowed_websites(const std::set<std::string>& allowed, std::string_view address) {
    if (address.size() > k_longest_address)
        return fail("A website address exceeds the supported limit.");
    auto url = support::Url::parse(address);
    if (!url)
        return fail("Use a complete HTTP(S) website address.");
    if ((url->scheme() != "http" && url->scheme() != "https") || url->hostname().empty() ||
        url->has_credentials())
        return fail("The task needs an HTTP(S) website without embedded credentials.");
    if (!allowed.contains(url->origin()))
        return fail(
            "This page is outside this task's allowed websites. Review its website permissions before "
            "continuing.");
    return {};
}

}  // namespace tovik::browser
