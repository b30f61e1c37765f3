/*
 * Checks which shell commands a page may call, first in the deciding functions alone and then
 * through a whole application. A window label is matched against a pattern, and the decision on a
 * command depends on that label together with the page's address. The first two tests are tables
 * of cases over these functions and share no state. The last builds the application over a
 * headless shell and tells from the wording of the answer whether a call was refused or was let
 * through and found no command.
 */
#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "app/application.h"
#include "app/program_services.h"
#include "app/window_capabilities.h"
#include "platform/shell/gio_link_opener.h"
#include "platform/shell/headless/headless_shell.h"
#include "platform/shell/headless/memory_clipboard.h"

namespace tovik::app {
namespace {

namespace shell = platform::shell;

TEST(WindowCapabilities, WindowPatternsAreGlobs) {
    struct Case {
        const char* pattern;
        const char* label;
        bool matches;
    };
    // A star may stand for nothing, as in the row ending in "focused-shell-", and the pattern must
    // cover the whole label, so an extra "x" in front or "-2" behind fails. In "aXbYbZc" the
    // second star can take "YbZ"; "aXcYb" fails because no "c" ends it.
    const Case cases[] = {
        {"focused-shell-*", "focused-shell-0123456789ab", true},
        {"focused-shell-*", "focused-shell-", true},
        {"focused-shell-*", "focused-site-0123456789ab", false},
        {"focused-shell-*", "xfocused-shell-1", false},
        {"workspace-shell", "workspace-shell", true},
        {"workspace-shell", "workspace-shell-2", false},
        {"a*b*c", "aXbYbZc", true},
        {"a*b*c", "aXcYb", false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.pattern) + " " + c.label);
        EXPECT_EQ(label_matches(c.pattern, c.label), c.matches);
    }
}

TEST(WindowCapabilities, GrantShellCommandsByWindowAndLocalPage) {
    const std::string workspace_page = "tovik://localhost/index.html";
    const std::string controls_page = "tovik://localhost/src/browser.html?profile=p&worker=w";
    struct Case {
        const char* command;
        const char* label;
        // Empty for a web view that has no address to judge by, which must be refused even under a
        // granted label.
        std::optional<std::string> url;
        bool allowed;
    };
    // Most refused rows differ from a granted one in a single part: the command, the label or the
    // page. The last two keep a granted window and page but break the name's form, one without "|"
    // and a command after it, the other without the "plugin:" prefix.
    const Case cases[] = {
        {"plugin:event|listen", "workspace-shell", workspace_page, true},
        {"plugin:window|start_dragging", "focused-shell-0123456789ab", controls_page, true},
        {"plugin:window|internal_toggle_maximize", "workspace-shell", workspace_page, true},
        {"plugin:shell|open", "workspace-shell", workspace_page, true},
        {"plugin:shell|open", "focused-shell-0123456789ab", controls_page, false},
        {"plugin:shell|execute", "workspace-shell", workspace_page, false},
        {"plugin:window|close", "workspace-shell", workspace_page, false},
        {"plugin:webview|clear_all_browsing_data", "workspace-shell", workspace_page, false},
        {"plugin:store|set", "workspace-shell", workspace_page, false},
        {"plugin:clipboard-manager|write_text", "workspace-shell", workspace_page, false},
        {"plugin:updater|check", "workspace-shell", workspace_page, false},
        {"plugin:event|listen", "focused-site-0123456789ab", "https://example.com/", false},
        {"plugin:event|listen", "workspace-shell", "https://example.com/index.html", false},
        {"plugin:event|listen", "workspace-shell", std::nullopt, false},
        {"plugin:event|listen", "somewhere-else", workspace_page, false},
        {"plugin:event", "workspace-shell", workspace_page, false},
        {"listen", "workspace-shell", workspace_page, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.command) + " from " + c.label);
        EXPECT_EQ(shell_command_allowed(c.command, c.label, c.url), c.allowed);
    }
}

TEST(WindowCapabilities, PageCallsOfShellCommandsAreDecidedBeforeTheGate) {
    ApplicationParts parts;
    auto backend = std::make_unique<shell::headless::HeadlessShell>();
    // Taken before the move below, which leaves `backend` empty. The application then owns the
    // shell, so this pointer is good only while `application` lives.
    auto* headless = backend.get();
    parts.backend = std::move(backend);
    parts.link_opener = std::make_unique<shell::GioLinkOpener>();
    parts.clipboard = std::make_unique<shell::headless::MemoryClipboard>();
    auto application = MUST(build_application(std::move(parts), start_program_services(), {}));
    // Label and address are passed with the call, so no window has to be created first. The wait
    // uses EXPECT because gtest's ASSERT macros cannot be used in a function that returns a value.
    auto answer = [&](const char* command) {
        auto pending = headless->invoke("workspace-shell", "tovik://localhost/index.html", command, {});
        EXPECT_TRUE(pending.wait_for(std::chrono::seconds(10)));
        return pending.value();
    };
    EXPECT_EQ(answer("plugin:store|set"),
              nlohmann::json("The shell command plugin:store|set is not allowed in this window."));
    // Granted, but this shell carries no such command of its own.
    EXPECT_EQ(answer("plugin:event|listen"), nlohmann::json("Command plugin:event|listen not found"));
}

}  // namespace
}  // namespace tovik::app
