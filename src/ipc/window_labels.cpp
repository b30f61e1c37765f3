/*
 * Builds a profile's key by hashing its id, and its window labels from the start of that key, so
 * the same id gives the same names wherever they are computed; also reads profile ids out of a
 * page address.
 */
#include "ipc/window_labels.h"

#include "support/crypto.h"
#include "support/url.h"

namespace tovik::ipc {

namespace {

std::string key12(std::string_view profile_id) {
    return browser_profile_key(profile_id).substr(0, 12);
}

}  // namespace

std::string browser_profile_key(std::string_view profile_id) {
    return support::sha1_hex("tovik-browser-profile:" + std::string(profile_id));
}

std::string focused_site_label(std::string_view profile_id) {
    return "focused-site-" + key12(profile_id);
}

std::string focused_shell_label(std::string_view profile_id) {
    return "focused-shell-" + key12(profile_id);
}

std::string focused_auth_label(std::string_view profile_id) {
    return "focused-auth-" + key12(profile_id) + "-";
}

// Keeps repeated values, unlike read_page_query_value. An address that cannot be parsed gives an
// empty list, the same as one without the pair.
std::vector<std::string> profile_query_values(std::string_view page_address) {
    std::vector<std::string> values;
    auto url = support::Url::parse(page_address);
    if (!url)
        return values;
    for (auto& pair : url->search_params())
        if (pair.name == "profile")
            values.push_back(std::move(pair.value));
    return values;
}

}  // namespace tovik::ipc
