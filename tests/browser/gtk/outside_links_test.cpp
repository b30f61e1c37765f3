// Links that open in a new window, clicked in the real GTK shell (under Xvfb) with the
// application's own call handler and the profile's real sign-in windows: in the workspace
// window the system's handler is asked to open an outside address, once per click even
// when the page opens the link itself; in the browser controls and in a website pane such
// a click opens nothing at all: no outside program, no window, no navigation.

#include <chrono>
#include <optional>
#include <string>
#include <vector>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "app/application.h"
#include "app/command_registry.h"
#include "app/program_services.h"
#include "browser/gtk/pane_test_application.h"
#include "browser/pane/page_bridge.h"
#include "browser/pane/sign_in_windows.h"
#include "ipc/blocking_pool.h"
#include "ipc/origin_gate.h"
#include "ipc/window_labels.h"
#include "platform/gtk/local_http_server.h"
#include "platform/gtk/spin_main_loop.h"
#include "platform/shell/gtk/gtk_clipboard.h"
#include "platform/shell/gtk/gtk_shell.h"
#include "platform/shell/headless/recording_link_opener.h"
#include "platform/test_environment.h"

namespace tovik::browser {
namespace {

namespace shell = platform::shell;

constexpr const char* k_outside_links_profile = "profile_1";

// Links of every kind; a click on "own" is opened by the page itself through
// open_external, as the workspace page opens its outside links.
std::string links_page(const std::string& web) {
    return R"html(<!doctype html><html><head><meta charset="utf-8"></head><body>
<a id="web" href=")html" + web + R"html(" target="_blank">web</a>
<a id="mail" href="mailto:someone@example.com" target="_blank">mail</a>
<a id="phone" href="tel:+15551234567" target="_blank">phone</a>
<a id="own" href="https://example.com/own" target="_blank">own</a>
<script>
document.addEventListener('click', (event) => {
  const own = event.target.closest('#own');
  if (!own) return;
  event.preventDefault();
  window.webkit.messageHandlers.tovik.postMessage({ cmd: 'open_external', args: { url: own.href } });
});
</script></body></html>)html";
}

struct PageCall {
    std::string command;
    std::string label;
    std::string url;
};

class OutsideLinksTest : public ::testing::Test {
protected:
    void SetUp() override {
        m_environment.set("XDG_DATA_HOME", m_home.path().string());
        m_environment.set("XDG_STATE_HOME", (m_home.path() / "state").string());
        ASSERT_TRUE(test::create_pane_test_store());
        auto connection = MUST(store::open_database());
        MUST(connection.execute_batch(
            "INSERT INTO browser_profiles (id,name,site_name,start_url,data_store_identifier,created_at,updated_at) "
            "VALUES ('profile_1','Shop','127.0.0.1','http://127.0.0.1/','KEY',1,1);"));

        shell::gtk::GtkShellOptions options;
        options.serve_app_page = [](std::string_view) -> Result<shell::gtk::AppPageResponse> {
            return shell::gtk::AppPageResponse{"text/html; charset=utf-8", links_page("https://example.com/story"),
                                               std::nullopt};
        };
        auto backend = MUST(shell::gtk::GtkShell::create(std::move(options)));
        m_shell = backend.get();
        auto opener = std::make_unique<shell::headless::RecordingLinkOpener>();
        m_opener = opener.get();
        shell::ApplicationBuilder builder(std::move(backend));
        builder.key_value_store(std::make_unique<shell::KeyValueStorePlugin>())
            .link_opener(std::move(opener))
            .clipboard(std::make_unique<shell::gtk::GtkClipboard>())
            .invoke_handler([this](shell::InvokeCall& call) {
                std::string url;
                if (call.body.is_json() && call.body.json().is_object())
                    url = call.body.json().value("url", "");
                m_calls.push_back({call.command, call.webview_label, url});
                return app::handle_page_call(call, app::command_table(app::start_program_services()));
            });
        m_application.emplace(MUST(builder.build()));
    }

    void TearDown() override {
        ipc::wait_until_blocking_pool_idle();
        m_application.reset();
    }

    bool spin_until(const std::function<bool()>& done) {
        return ::tovik::testing::spin_main_loop_until(done, std::chrono::seconds(60));
    }

    std::string page_text(const std::string& label, const std::string& script) {
        std::optional<Result<std::string>> answer;
        m_shell->evaluate_script_for_text(label, script, [&](Result<std::string> text) { answer = std::move(text); });
        spin_until([&] { return answer.has_value(); });
        return answer && *answer ? **answer : "(no answer)";
    }

    void wait_until_ready(const std::string& label) {
        ASSERT_TRUE(spin_until([&] {
            return page_text(label, "document.getElementById('web') ? document.readyState : 'loading'") == "complete";
        })) << label;
    }

    // Clicks the link and waits until the page's call about it has arrived and every
    // opening it asked for on the blocking pool is done.
    void click(const std::string& label, const std::string& link, const std::string& command) {
        const std::size_t before = m_calls.size();
        ASSERT_TRUE(m_shell->evaluate_script(label, "document.getElementById('" + link + "').click()"));
        ASSERT_TRUE(spin_until([&] {
            for (std::size_t i = before; i < m_calls.size(); ++i)
                if (m_calls[i].label == label && m_calls[i].command == command)
                    return true;
            return false;
        })) << "no " << command << " from " << label << " for a click on " << link;
        ipc::wait_until_blocking_pool_idle();
    }

    std::vector<std::string> commands_from(const std::string& label) const {
        std::vector<std::string> commands;
        for (const auto& call : m_calls)
            if (call.label == label)
                commands.push_back(call.command + " " + call.url);
        return commands;
    }

    ::tovik::testing::TemporaryDirectory m_home;
    ::tovik::testing::ScopedEnvironment m_environment;
    shell::gtk::GtkShell* m_shell = nullptr;
    shell::headless::RecordingLinkOpener* m_opener = nullptr;
    std::optional<shell::Application> m_application;
    std::vector<PageCall> m_calls;
};

TEST_F(OutsideLinksTest, TheWorkspaceWindowOpensOutsideAddressesOncePerClick) {
    const std::string label(ipc::workspace_window_label);
    const std::string page = "tovik://localhost/index.html?workspace=local-first";
    ASSERT_TRUE(m_shell->create_window({.label = label, .url = page, .size = {900, 700}}));
    wait_until_ready(label);

    click(label, "web", "plugin:shell|open");
    click(label, "mail", "plugin:shell|open");
    click(label, "phone", "plugin:shell|open");
    // The page opens this one itself; the link opener leaves the click to it.
    click(label, "own", "open_external");
    click(label, "web", "plugin:shell|open");

    EXPECT_EQ(commands_from(label), (std::vector<std::string>{
                                        "plugin:shell|open https://example.com/story",
                                        "plugin:shell|open mailto:someone@example.com",
                                        "plugin:shell|open tel:+15551234567",
                                        "open_external https://example.com/own",
                                        "plugin:shell|open https://example.com/story",
                                    }));
    // Telephone numbers are not handed to the system (only web and email addresses are).
    EXPECT_EQ(m_opener->opened(), (std::vector<std::string>{"https://example.com/story", "mailto:someone@example.com",
                                                            "https://example.com/own", "https://example.com/story"}));
    EXPECT_EQ(m_shell->current_url(label), page);
    EXPECT_EQ(m_shell->labels(), std::vector<std::string>{label});
}

TEST_F(OutsideLinksTest, TheBrowserControlsAndAWebsitePaneOpenNothing) {
    // The site's page links to the site itself, which its sign-in windows may show.
    ::tovik::testing::LocalHttpServer website(links_page("/account"));
    const std::string workspace(ipc::workspace_window_label);
    ASSERT_TRUE(m_shell->create_window(
        {.label = workspace, .url = "tovik://localhost/index.html?workspace=local-first", .size = {900, 700}}));
    wait_until_ready(workspace);

    const std::string controls = ipc::focused_shell_label(k_outside_links_profile);
    const std::string controls_page = "tovik://localhost/src/browser.html?profile=profile_1&worker=";
    ASSERT_TRUE(m_shell->create_window({.label = controls, .url = controls_page, .size = {600, 400}}));

    const std::string pane = ipc::focused_site_label(k_outside_links_profile);
    auto options = create_site_pane(m_application->handle(), k_outside_links_profile, pane, website.origin() + "/");
    ASSERT_TRUE(options) << options.error();
    std::vector<std::string> window_requests;
    auto sign_in = sign_in_window_handler(m_application->handle(), k_outside_links_profile);
    options->new_window_handler = [&](shell::Shell& shell, const shell::NewWindowRequest& request) {
        window_requests.push_back(request.url);
        return sign_in(shell, request);
    };
    ASSERT_TRUE(m_shell->create_window(*options));

    struct Case {
        const char* name;
        std::string label;
        std::string page;
    };
    const Case cases[] = {
        {"the browser controls", controls, controls_page},
        {"a website pane", pane, website.origin() + "/"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        wait_until_ready(c.label);
        const auto labels = m_shell->labels();
        for (const char* link : {"web", "mail", "phone"})
            click(c.label, link, "plugin:shell|open");
        // Whatever the engine would still do for a click it was allowed to follow happens
        // within this while; this waits, it measures nothing.
        const auto settled = std::chrono::steady_clock::now() + std::chrono::milliseconds(700);
        spin_until([&] { return std::chrono::steady_clock::now() > settled; });
        EXPECT_EQ(m_shell->current_url(c.label), c.page);
        EXPECT_EQ(page_text(c.label, "document.getElementById('web') ? 'same page' : 'left'"), "same page");
        EXPECT_EQ(m_shell->labels(), labels);
    }
    EXPECT_EQ(window_requests, std::vector<std::string>{});
    EXPECT_EQ(m_opener->opened(), std::vector<std::string>{});
}

}  // namespace
}  // namespace tovik::browser
