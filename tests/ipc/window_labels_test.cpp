/*
 * Pins the window labels to a key hashed from the profile id, and checks that profile values are
 * read out of a page address decoded and in order.
 */
#include <gtest/gtest.h>

#include "ipc/window_labels.h"
#include "support/crypto.h"

namespace tovik::ipc {
namespace {

TEST(WindowLabels, DeriveFromTheKeyOfTheId) {
    // An empty id has a key too, and two ids that differ in one capital letter must stay apart.
    for (std::string_view id : {"", "profile_1", "Profile_1"}) {
        SCOPED_TRACE(id);
        std::string key = browser_profile_key(id);
        ASSERT_EQ(key.size(), 40u);
        EXPECT_EQ(key.find_first_not_of("0123456789abcdef"), std::string::npos);
        EXPECT_EQ(key, support::sha1_hex("tovik-browser-profile:" + std::string(id)));
        // The labels carry the key's first 12 digits, not all 40. The sign-in label ends in a
        // dash.
        EXPECT_EQ(focused_site_label(id), "focused-site-" + key.substr(0, 12));
        EXPECT_EQ(focused_shell_label(id), "focused-shell-" + key.substr(0, 12));
        EXPECT_EQ(focused_auth_label(id), "focused-auth-" + key.substr(0, 12) + "-");
    }
    EXPECT_NE(browser_profile_key("profile_1"), browser_profile_key("Profile_1"));
}

TEST(WindowLabels, ReadsEveryProfileQueryValueInOrder) {
    EXPECT_EQ(profile_query_values("tovik://localhost/src/browser.html?profile=a+b&worker=w&profile=c%2Fd"),
              (std::vector<std::string>{"a b", "c/d"}));
    // No value is an empty list, not an error.
    EXPECT_TRUE(profile_query_values("tovik://localhost/src/browser.html?worker=w").empty());
}

}  // namespace
}  // namespace tovik::ipc
