#include "platform/shell/app_origin.h"

#include <gtest/gtest.h>

namespace tovik::platform::shell {
namespace {

TEST(AppOriginTest, OnlyTheExactAppOriginIsAnAppPage) {
    struct Case {
        const char* url;
        bool app_page;
    };
    const Case cases[] = {
        {"tovik://localhost/index.html?workspace=local-first&build=1", true},
        {"tovik://localhost/src/browser.html?profile=p&worker=", true},
        {"tovik://localhost", true},
        {"tovik://localhost?x=1", true},
        {"tovik://localhost#top", true},
        {"tovik://localhost:8080/index.html", false},
        {"tovik://localhost@evil.example/index.html", false},
        {"tovik://localhost.evil.example/index.html", false},
        {"tovik://user@localhost/index.html", false},
        {"tovik://other/index.html", false},
        {"http://tovik.localhost/index.html", false},
        {"https://example.com/tovik://localhost/", false},
        {"file:///index.html", false},
        {"about:blank", false},
        {"", false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.url);
        EXPECT_EQ(is_app_page_url(c.url), c.app_page);
    }
}

}  // namespace
}  // namespace tovik::platform::shell
