// The link opener's shell command through the application's own call handler: granted to
// the workspace page alone, it opens what open_external opens and refuses the rest, from
// every other window and page, before anything reaches the system's handler.

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "app/application.h"
#include "app/program_services.h"
#include "json/parse.h"
#include "platform/shell/headless/headless_shell.h"
#include "platform/shell/headless/memory_clipboard.h"
#include "platform/shell/headless/recording_link_opener.h"

namespace tovik::app {
namespace {

namespace shell = platform::shell;

// Rows of window, page and request body go one after another through a single application on a
// headless shell, and each answer is flattened to one string to compare with the row's. A
// recording opener takes the place of the system's handler. Its list is read once, after the loop,
// so an address that got through shows there even if its answer read as a refusal.
TEST(OutsideLinks, TheLinkOpenerOpensOnlyOutsideAddressesFromTheWorkspacePage) {
    auto backend = std::make_unique<shell::headless::HeadlessShell>();
    // Taken before the move below empties `backend`; it is usable only while the object it points
    // to lives on.
    shell::headless::HeadlessShell* headless = backend.get();
    auto opener = std::make_unique<shell::headless::RecordingLinkOpener>();
    shell::headless::RecordingLinkOpener* opened = opener.get();
    auto application = build_application(
        {std::move(backend), std::move(opener), std::make_unique<shell::headless::MemoryClipboard>()},
        start_program_services(), nullptr);
    ASSERT_TRUE(application) << application.error();

    const std::string workspace_page = "tovik://localhost/index.html?workspace=local-first";
    const std::string refused = "error:The shell command plugin:shell|open is not allowed in this window.";
    const std::string not_outside =
        "error:Tovik opens only web (http or https) and email (mailto) links outside the program.";
    // `body` is JSON text parsed for each row; `expected` carries the "ok:" or "error:" prefix
    // that the loop puts before an answer.
    struct Case {
        const char* name;
        const char* window;
        std::string page;
        const char* body;
        std::string expected;
    };
    // The rows that expect `refused` ask for https addresses, a kind the first row opens, so only
    // the window or page can be the reason. The last keeps the workspace's window name and changes
    // the page alone.
    const Case cases[] = {
        {"a web page from the workspace", "workspace-shell", workspace_page, R"({"url":"https://example.com/story?id=1"})",
         "ok:null"},
        {"an email address from the workspace", "workspace-shell", workspace_page,
         R"({"url":"mailto:someone@example.com"})", "ok:null"},
        {"a telephone number from the workspace", "workspace-shell", workspace_page, R"({"url":"tel:+15551234567"})",
         not_outside},
        {"a file from the workspace", "workspace-shell", workspace_page, R"({"url":"file:///etc/passwd"})", not_outside},
        {"no address", "workspace-shell", workspace_page, R"({})",
         "error:invalid args `url` for command `plugin:shell|open`: command plugin:shell|open missing required key url"},
        {"the browser controls", "focused-shell-0123456789ab", "tovik://localhost/src/browser.html?profile=p&worker=",
         R"({"url":"https://example.com/controls"})", refused},
        {"a website pane", "focused-site-0123456789ab", "https://example.com/", R"({"url":"https://example.com/site"})",
         refused},
        {"a sign-in window", "focused-auth-0123456789abwindow_1", "https://example.com/",
         R"({"url":"https://example.com/sign-in"})", refused},
        {"a website in the workspace window", "workspace-shell", "https://example.com/index.html",
         R"({"url":"https://example.com/away"})", refused},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        auto answer = headless->invoke(c.window, c.page, "plugin:shell|open",
                                       shell::InvokeBody::from_json(json::parse(c.body).value()));
        // Ends the test on a missing answer, before its value is read.
        ASSERT_TRUE(answer.wait_for(std::chrono::seconds(30)));
        const nlohmann::json value = answer.value();
        // A success is dumped as JSON, so a null result reads "ok:null"; an error is taken as a
        // bare string, without quotes.
        EXPECT_EQ(answer.kind() == shell::AnswerKind::Success ? "ok:" + value.dump() : "error:" + value.get<std::string>(),
                  c.expected);
    }
    // Compares order and count too: nine calls leave exactly the first two rows' addresses.
    EXPECT_EQ(opened->opened(),
              (std::vector<std::string>{"https://example.com/story?id=1", "mailto:someone@example.com"}));
}

}  // namespace
}  // namespace tovik::app
