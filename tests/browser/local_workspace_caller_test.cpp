/*
 * Runs pairs of window label and page address through require_local_workspace_caller to pin down
 * that both must match, then checks separately that a caller with no address at all fails with its
 * own error.
 */
#include <gtest/gtest.h>

#include "browser/local_workspace_caller.h"

namespace tovik::browser {
namespace {

constexpr const char* refused = "This action is available only from the local Tovik workspace.";

TEST(LocalWorkspaceCaller, AcceptsOnlyTheWorkspacePageInTheWorkspaceWindow) {
    struct Case {
        const char* label;
        const char* url;
        const char* error;  // nullptr: accepted
    };
    // The accepted rows show that a query or fragment does not matter and that "/" counts as the
    // index page. Most refused rows change one part of an accepted pair: ":8080" alone turns the
    // first row into a refusal, and so does the capital W in the last.
    const Case cases[] = {
        {"workspace-shell", "tovik://localhost/index.html", nullptr},
        {"workspace-shell", "tovik://localhost/index.html?workspace=local-first&build=0123456789abcdef#x", nullptr},
        {"workspace-shell", "tovik://localhost/", nullptr},
        {"workspace-shell", "tovik://localhost/src/browser.html?profile=p&worker=w", refused},
        {"workspace-shell", "tovik://localhost:8080/index.html", refused},
        {"workspace-shell", "tovik://user@localhost/index.html", refused},
        {"workspace-shell", "tovik://other/index.html", refused},
        {"workspace-shell", "https://localhost/index.html", refused},
        {"workspace-shell", "not an address", refused},
        {"focused-shell-0123456789ab", "tovik://localhost/index.html", refused},
        {"focused-site-0123456789ab", "https://example.com/index.html", refused},
        {"Workspace-shell", "tovik://localhost/index.html", refused},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.label) + " " + c.url);
        auto checked = require_local_workspace_caller(c.label, std::string(c.url));
        if (c.error == nullptr) {
            // The error is read only when the expectation fails, so an accepted result is never
            // asked for one.
            EXPECT_TRUE(checked) << checked.error();
        } else {
            // Must stop the test here, because the next line reads an error that an accepted
            // result does not have.
            ASSERT_FALSE(checked);
            EXPECT_EQ(checked.error(), c.error);
        }
    }
    // A missing address is distinct from a malformed one: "not an address" above gets the ordinary
    // refusal.
    auto unknown = require_local_workspace_caller("workspace-shell", std::nullopt);
    ASSERT_FALSE(unknown);
    EXPECT_EQ(unknown.error(), "The local workspace caller could not be verified.");
}

}  // namespace
}  // namespace tovik::browser
