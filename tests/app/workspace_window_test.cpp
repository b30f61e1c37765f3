/*
 * Checks the workspace window in two parts: the filter that decides which addresses it may
 * navigate to, and the opening of the window in an application built on a headless shell. The
 * second part keeps a pointer to that shell, so it can send page calls and read the window's
 * options and loads after the application has taken ownership.
 */
#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "app/application.h"
#include "app/program_services.h"
#include "app/embedded_assets.h"
#include "app/workspace_window.h"
#include "platform/shell/gio_link_opener.h"
#include "platform/shell/headless/headless_shell.h"
#include "platform/shell/headless/memory_clipboard.h"

namespace tovik::app {
namespace {

namespace shell = platform::shell;

TEST(WorkspaceWindow, NavigatesOnlyToTheWorkspacePage) {
    struct Case {
        const char* address;
        bool allowed;
    };
    // Query and fragment do not count, but scheme, host and path must match exactly, and a user
    // name or port is refused. A trailing slash makes another path, so index.html/ fails where
    // index.html passes.
    const Case cases[] = {
        {"tovik://localhost/index.html", true},
        {"tovik://localhost/index.html?workspace=local-first&build=0123456789abcdef#top", true},
        {"tovik://localhost/", false},
        {"tovik://localhost/src/browser.html?profile=p&worker=w", false},
        {"tovik://localhost/index.html/", false},
        {"tovik://user:pw@localhost/index.html", false},
        {"tovik://localhost:1/index.html", false},
        {"tovik://example.com/index.html", false},
        {"https://localhost/index.html", false},
        {"https://example.com/index.html", false},
        {"about:blank", false},
        {"", false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.address);
        EXPECT_EQ(workspace_navigation_filter(c.address), c.allowed);
    }
    EXPECT_EQ(workspace_page_address(),
              "tovik://localhost/index.html?workspace=local-first&build=" + std::string(assets_build_id()));
    // The window's own address has to pass its own filter, query included.
    EXPECT_TRUE(workspace_navigation_filter(workspace_page_address()));
}

TEST(WorkspaceWindow, OpensOnceAndDragsOnlyWhenItExists) {
    ApplicationParts parts;
    auto backend = std::make_unique<shell::headless::HeadlessShell>();
    auto* headless = backend.get();
    parts.backend = std::move(backend);
    parts.link_opener = std::make_unique<shell::GioLinkOpener>();
    parts.clipboard = std::make_unique<shell::headless::MemoryClipboard>();
    auto application = MUST(build_application(std::move(parts), start_program_services(), {}));

    auto drag = [&] {
        auto answer = headless->invoke("workspace-shell", "tovik://localhost/index.html",
                                       "start_root_dragging", {});
        EXPECT_TRUE(answer.wait_for(std::chrono::seconds(10)));
        return std::pair(answer.kind(), answer.value());
    };
    // No window is open yet, so the call is answered with an error.
    EXPECT_EQ(drag(), std::pair(shell::AnswerKind::Error, nlohmann::json("overlay window not found")));

    ASSERT_TRUE(open_workspace_window(application.handle()));
    auto built = headless->window_options("workspace-shell");
    ASSERT_TRUE(built);
    EXPECT_EQ(built->visibility, shell::Visibility::Hidden);  // the setup step shows it
    // The new title marks this window: a second opening that built it afresh would lose the mark,
    // and one that loaded the page again would raise the load count above 1.
    ASSERT_TRUE(headless->set_title("workspace-shell", "Renamed"));
    ASSERT_TRUE(open_workspace_window(application.handle()));
    EXPECT_EQ(headless->window_options("workspace-shell")->title, "Renamed");
    EXPECT_EQ(headless->loads().size(), 1u);

    EXPECT_EQ(drag(), std::pair(shell::AnswerKind::Success, nlohmann::json(nullptr)));
}

}  // namespace
}  // namespace tovik::app
