// Exact-origin website checks of the actions a signed release allows.

#include "task_calls/websites/website_permissions.h"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

namespace tovik::task_calls {
namespace {

const std::set<std::string> k_allowed = {"https://example.com", "http://shop.example.org:8080"};
constexpr const char* k_outside =
    "This page is outside this task's allowed websites. Review its website permissions before continuing.";

TEST(AllowedWebsites, OnlyTheExactOriginPasses) {
    struct Case {
        const char* address;
        const char* message;  // nullptr: accepted
    } cases[] = {
        {"https://example.com/any/path?q=1#top", nullptr},
        {"HTTPS://EXAMPLE.COM:443/", nullptr},
        {"http://shop.example.org:8080/cart", nullptr},
        {"https://www.example.com/", k_outside},
        {"http://example.com/", k_outside},
        {"https://example.com:8443/", k_outside},
        {"http://shop.example.org/", k_outside},
        {"example.com", "Use a complete HTTP(S) website address."},
        {"ftp://example.com/", "The task needs an HTTP(S) website without embedded credentials."},
        {"https://user:secret@example.com/", "The task needs an HTTP(S) website without embedded credentials."},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.address);
        auto checked = check_address_in_allowed_websites(k_allowed, c.address);
        if (c.message)
            EXPECT_EQ(checked.error(), c.message);
        else
            EXPECT_TRUE(checked);
    }
    std::string long_address = "https://example.com/" + std::string(8200, 'a');
    EXPECT_EQ(check_address_in_allowed_websites(k_allowed, long_address).error(),
              "A website address exceeds the supported limit.");
}

nlohmann::json group(nlohmann::json body_config, nlohmann::json origins = {"https://example.com"}) {
    return {{"allowedWebsiteOrigins", std::move(origins)},
            {"bodySteps",
             {{{"id", "read"}, {"stepType", "open_page"}, {"label", "Open item"}, {"config", std::move(body_config)}}}}};
}

TEST(StepWebsites, AddressesOfOneActionAreChecked) {
    struct Case {
        const char* name;
        const char* step_type;
        nlohmann::json settings;
        const char* message;  // nullptr: accepted
    } cases[] = {
        {"allowed url", "open_page", {{"url", "https://example.com/a"}}, nullptr},
        {"empty url and null source", "open_page", {{"url", ""}, {"sourceUrl", nullptr}}, nullptr},
        {"url that is a number", "open_page", {{"url", 5}}, "A configured website address must be text."},
        {"source outside", "extract_text", {{"sourceUrl", "https://other.example/"}}, k_outside},
        {"page origin outside", "click", {{"locators", {{"pageOrigin", "https://other.example"}}}}, k_outside},
        {"templated top-level url", "open_page", {{"url", "{{item.url}}"}}, "Use a complete HTTP(S) website address."},
        {"settings not an object", "open_page", nlohmann::json::array(), "The task action settings are unreadable."},
        {"templated body url", "repeat_items", group({{"url", "{{item.url}}"}}), nullptr},
        {"templated body page origin", "repeat_items",
         group({{"url", "{{item.url}}"}, {"locators", {{"pageOrigin", "{{item.origin}}"}}}}),
         "Use a complete HTTP(S) website address."},
        {"group origins beyond the release", "repeat_items",
         group({{"url", "https://example.com/a"}}, {"https://example.com", "https://more.example.com"}),
         "This repeated group's websites exceed this task's reviewed websites. Review additional website "
         "permissions before running it."},
        {"browser body without declared websites", "repeat_items",
         group({{"url", "https://example.com/a"}}, nlohmann::json::array()),
         "Before sharing this repeated group, declare the exact websites its browser actions may use."},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        auto checked = check_step_websites(k_allowed, c.step_type, c.settings);
        if (c.message)
            EXPECT_EQ(checked.error(), c.message);
        else
            EXPECT_TRUE(checked) << checked.error();
    }
}

}  // namespace
}  // namespace tovik::task_calls
