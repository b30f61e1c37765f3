// Website address rules: shareable and public addresses, a group's allowed origins,
// narrowing two restrictions and checking a page against a set.

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "browser/websites/website_origins.h"

namespace tovik::browser {
namespace {

// Runs addresses and group settings through the website rules and compares the exact sentence each
// input gets, so a reworded refusal fails here too. Three entry points have a table each: an
// address to be shared, a group's settings, and a page held against a set of origins. The
// narrowing of two restrictions is compared directly, as optional sets. The tests share no state
// and can run in any order.
constexpr const char* k_private = "Declared website permissions require public addresses, without local or private destinations.";
constexpr const char* k_outside = "This page is outside this task's allowed websites. Review its website permissions before continuing.";

// Folds a Result into one text, so a table needs a single answer column: an accepted address
// becomes "ok", a refused one its sentence. The parsed Url is dropped, so these tables say nothing
// about its parts.
std::string error_of(const Result<support::Url>& result) { return result ? "ok" : result.error(); }

TEST(WebsiteOrigins, PublicAddressesRefuseLocalAndPrivateDestinations) {
    struct Case {
        const char* address;
        std::string answer;
    } cases[] = {
        {"https://shop.example.com/list", "ok"},
        {"http://93.184.216.34/", "ok"},
        {"https://[2606:4700::1]/", "ok"},
        {"http://127.0.0.1:8080/", k_private},
        {"http://10.1.2.3/", k_private},
        {"http://172.31.255.255/", k_private},
        {"http://192.168.1.1/", k_private},
        {"http://169.254.169.254/latest", k_private},
        {"http://100.64.0.1/", k_private},
        {"http://0x7f000001/", k_private},  // the parser reads it as 127.0.0.1
        {"http://224.0.0.1/", k_private},
        {"http://[::1]/", k_private},
        {"http://[::ffff:127.0.0.1]/", k_private},
        {"http://[fd00::1]/", k_private},
        {"http://[2001:db8::1]/", k_private},
        {"http://localhost/", k_private},
        {"http://printer.local./", k_private},
        {"http://router.home/", k_private},
        {"http://intranet/", k_private},
        {"https://user:pw@example.com/", "Shared websites must use HTTP(S) without embedded credentials."},
        {"https://example.com/?access_token=1", "Remove authenticated or signed website addresses before sharing."},
        {"https://example.com/#/page?sig=abc", "Remove authenticated or signed website addresses before sharing."},
        {"ftp://example.com/", "Shared websites must use HTTP(S) without embedded credentials."},
        {"example.com", "Use a complete HTTP(S) website address."},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.address);
        EXPECT_EQ(error_of(require_public_website_address(c.address)), c.answer);
    }
    // The prefix has 20 bytes, so with 8200 letters the address is 8220 bytes long. It is
    // otherwise a plain public address, which leaves its length as the ground for refusal.
    EXPECT_EQ(error_of(require_public_website_address("https://example.com/" + std::string(8200, 'a'))),
              "A website address exceeds the supported limit.");
}

TEST(WebsiteOrigins, GroupOriginsMustBeUniqueExactPublicOrigins) {
    // One sentence answers four rows below: a trailing slash, a capital in the host, the default
    // port 443 written out, and an origin listed twice. The last refuses a list whose entries
    // would each pass alone.
    constexpr const char* inexact =
        "Use unique exact website origins, such as https://example.com, without paths, wildcards or credentials.";
    struct Case {
        const char* settings;
        std::string answer;
    } cases[] = {
        {R"({})", "[]"},
        {R"([1])", "[]"},
        {R"({"allowedWebsiteOrigins":["https://b.example.com","https://a.example.com:8443"]})",
         R"(["https://a.example.com:8443","https://b.example.com"])"},
        {R"({"allowedWebsiteOrigins":null})", "Allowed websites must be a list of exact HTTP(S) origins."},
        {R"({"allowedWebsiteOrigins":[1]})", "Each allowed website must be an HTTP(S) origin."},
        {R"({"allowedWebsiteOrigins":["https://example.com/"]})", inexact},
        {R"({"allowedWebsiteOrigins":["https://Example.com"]})", inexact},
        {R"({"allowedWebsiteOrigins":["https://example.com:443"]})", inexact},
        {R"({"allowedWebsiteOrigins":["https://example.com","https://example.com"]})", inexact},
        {R"({"allowedWebsiteOrigins":["http://192.168.0.10"]})", k_private},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.settings);
        auto read = read_allowed_website_origins(nlohmann::json::parse(c.settings));
        // An accepted list is dumped as JSON to share the answer column with the refusals. Order
        // counts: b.example.com is given first but a.example.com:8443 comes out first, so the
        // origins are sorted. Settings without the key give the empty list, while a null under the
        // key is refused.
        EXPECT_EQ(read ? nlohmann::json(*read).dump() : read.error(), c.answer);
    }
    nlohmann::json many = {{"allowedWebsiteOrigins", nlohmann::json::array()}};
    // 21 numbers are one above the limit of 20, and each would also be refused as an element.
    for (int i = 0; i < 21; ++i)
        many["allowedWebsiteOrigins"].push_back(i);  // the count is judged before the elements
    EXPECT_EQ(read_allowed_website_origins(many).error(), "Declare at most 20 website origins for a repeated group.");
}

TEST(WebsiteOrigins, NarrowingKeepsNoRestrictionApartFromAnEmptySet) {
    AllowedOrigins none;
    AllowedOrigins empty = std::set<std::string>{};
    AllowedOrigins ab = std::set<std::string>{"https://a.com", "https://b.com"};
    AllowedOrigins bc = std::set<std::string>{"https://b.com", "https://c.com"};
    EXPECT_EQ(narrow_allowed_origins(none, none), none);
    EXPECT_EQ(narrow_allowed_origins(none, ab), ab);
    EXPECT_EQ(narrow_allowed_origins(ab, none), ab);
    EXPECT_EQ(narrow_allowed_origins(ab, bc), (std::set<std::string>{"https://b.com"}));
    // Must stay an engaged empty set; if it turned into none, the narrowest restriction would read
    // as no restriction.
    EXPECT_EQ(narrow_allowed_origins(ab, empty), empty);
}

TEST(WebsiteOrigins, PagesAreCheckedByTheirOriginOnly) {
    std::set<std::string> allowed{"https://shop.example.com", "http://127.0.0.1:8080"};
    struct Case {
        const char* address;
        std::string answer;
    } cases[] = {
        {"https://shop.example.com/list?page=2#top", "ok"},
        {"https://SHOP.example.com:443/", "ok"},
        {"http://127.0.0.1:8080/token?access_token=x", "ok"},  // no sharing or public rules here
        {"https://shop.example.com:8443/", k_outside},
        {"http://shop.example.com/", k_outside},
        {"https://evil.example.net/", k_outside},
        {"https://u:p@shop.example.com/", "The task needs an HTTP(S) website without embedded credentials."},
        {"file:///etc/passwd", "The task needs an HTTP(S) website without embedded credentials."},
        {"tovik://localhost/index.html", "The task needs an HTTP(S) website without embedded credentials."},
        {"not an address", "Use a complete HTTP(S) website address."},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.address);
        auto checked = check_address_in_allowed_websites(allowed, c.address);
        // A row passes when scheme, host and port agree after normalising: SHOP.example.com:443
        // equals the https entry without a port, while port 8443 or plain http makes another
        // origin.
        EXPECT_EQ(checked ? "ok" : checked.error(), c.answer);
    }
    // The set is empty, not absent: even an address that the filled set accepts is refused.
    EXPECT_EQ(check_address_in_allowed_websites({}, "https://shop.example.com/").error(), k_outside);
}

}  // namespace
}  // namespace tovik::browser
