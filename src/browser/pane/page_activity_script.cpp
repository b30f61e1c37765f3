/*
 * Builds the script for the page's own world by calling the embedded function expression with a
 * token and the settling time; the token is drawn once per process, so this script and the bridge
 * agree on event names.
 */
#include "browser/pane/page_activity_script.h"

#include <random>

#include "json/writer.h"

namespace tovik::browser {

namespace {

std::string make_token() {
    std::random_device device;
    std::string token = "tovik-";
    constexpr std::string_view digits = "0123456789abcdef";
    // Each digit adds four bits, 96 in all.
    for (int index = 0; index < 24; ++index)
        token += digits[device() % digits.size()];
    return token;
}

}  // namespace

std::string_view page_activity_token() {
    static const std::string token = make_token();
    return token;
}

std::string build_page_activity_script() {
    std::string token;
    json::write_string(token, page_activity_token());
    return std::string(k_page_activity_source) + "(" + token + ", " + std::to_string(k_click_settling_ms) + ");\n";
}

}  // namespace tovik::browser
