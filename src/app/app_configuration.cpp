/*
 * Assembles the start-up description from compiled-in constants, a window icon computed pixel by
 * pixel and a content policy made without any page's additions. The version is parsed early and
 * the workspace page is looked up near the end; a failure of either returns an error instead of a
 * partly filled context. Most texts are views of string literals, so copying the configuration
 * does not copy them.
 */
#include "app/app_configuration.h"

#include <algorithm>
#include <charconv>
#include <cmath>

#include "app/content_security_policy.h"
#include "app/embedded_assets.h"
#include "platform/folders.h"

namespace tovik::app {

namespace {

// Accepts exactly three numbers parted by dots, with nothing after them. "0.1.0" gives 0, 1 and 0;
// "1.2" fails at its second number, where a dot must follow, and "1.2.3-beta" fails at the third,
// which must end the text.
Result<SemanticVersion> parse_version(std::string_view text) {
    SemanticVersion version;
    int* parts[] = {&version.major, &version.minor, &version.patch};
    const char* at = text.data();
    const char* end = text.data() + text.size();
    for (std::size_t i = 0; i < 3; ++i) {
        auto [next, error] = std::from_chars(at, end, *parts[i]);
        // The test against end comes first, because the view need not be followed by a readable
        // character.
        bool separator_ok = i < 2 ? (next != end && *next == '.') : next == end;
        if (error != std::errc() || next == at || !separator_ok)
            return fail("The version " + std::string(text) + " is not a semantic version.");
        // Steps over the dot after the first two numbers; after the third there is none to skip.
        at = next + (i < 2 ? 1 : 0);
    }
    return version;
}

// A round mark in the product's blue with a white bar across its top and down its middle:
// the initial of the name, legible at 32 pixels.
std::string draw_window_icon() {
    constexpr int size = 32;
    std::string pixels(size * size * 4, '\0');
    for (int y = 0; y < size; ++y) {
        for (int x = 0; x < size; ++x) {
            double dx = x + 0.5 - size / 2.0;
            double dy = y + 0.5 - size / 2.0;
            // Distance from the pixel's centre inward to the circle's edge, cut to 0..1, which
            // smooths the rim. At x=0, y=16 the centre lies about 15.51 from the middle, so
            // coverage is 0.49 and alpha 125; the corner pixel gets 0.
            double coverage = std::clamp(size / 2.0 - std::sqrt(dx * dx + dy * dy), 0.0, 1.0);
            bool letter = (y >= 8 && y < 12 && x >= 9 && x < 23) || (y >= 8 && y < 25 && x >= 14 && x < 18);
            // Pixels lie row by row, four bytes each: x=2, y=1 starts at byte (32 + 2) * 4 = 136.
            unsigned char* pixel = reinterpret_cast<unsigned char*>(&pixels[(y * size + x) * 4]);
            pixel[0] = letter ? 255 : 47;
            pixel[1] = letter ? 255 : 91;
            pixel[2] = letter ? 255 : 234;
            pixel[3] = static_cast<unsigned char>(std::lround(coverage * 255));
        }
    }
    return pixels;
}

}  // namespace

Result<ApplicationContext> build_application_context() {
    ApplicationContext context;
    ApplicationConfiguration& configuration = context.configuration;
    configuration.product_name = "Tovik";
    configuration.version = TOVIK_VERSION;
    configuration.parsed_version = TRY(parse_version(configuration.version));
    configuration.identifier = platform::application_identifier;
    configuration.package_name = "tovik";
    configuration.description = "Local-first desktop platform for persistent browser workers";
    configuration.bundle_icons = {"icons/icon.ico"};
    configuration.window_icon_rgba = draw_window_icon();
    configuration.content_security_policy = content_security_policy_text({}, {});
    configuration.plugins = {
        {"clipboard-manager", "null"},
        {"shell", R"({"open":true})"},
        {"store", "null"},
        {"updater", R"({"active":false,"dialog":true,"endpoints":[],"pubkey":""})"},
        {"window-state", "null"},
    };
    context.capabilities = window_capabilities();
    // Decoded only to prove that the page is there; its content is not kept. A decoding error is
    // passed on as it is, while an absent page gets the sentence below.
    auto index = TRY(decode_asset("/index.html"));
    if (!index)
        return fail("The embedded user interface has no workspace page (/index.html).");
    context.asset_count = asset_paths().size();
    return context;
}

}  // namespace tovik::app
