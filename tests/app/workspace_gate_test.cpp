// The program's call handling behind the real desktop shell: only the workspace page in
// the workspace window reaches the workspace's commands; every other page, app page or
// website, is refused, judged by the page the shell itself reports.

#include <chrono>
#include <thread>

#include <gtest/gtest.h>
#include <gtk/gtk.h>
#include <nlohmann/json.hpp>

#include "app/application.h"
#include "app/command_registry.h"
#include "app/program_services.h"
#include "app/xvfb_suite.h"
#include "platform/gtk/local_http_server.h"
#include "platform/shell/gtk/gtk_shell.h"
#include "platform/test_environment.h"

namespace tovik::app {
namespace {

using nlohmann::json;
namespace shell = platform::shell;

// Calls a workspace command as soon as it loads and reports the answer it got.
constexpr const char* probe_page = R"(<!doctype html><html><head><meta charset="utf-8"><script>
const post = (cmd, args) => window.webkit.messageHandlers.tovik.postMessage({cmd, args});
post('debug_log', {message: 'probe'}).then(answer => post('probe_result', {answer: JSON.parse(answer)}));
</script></head><body>probe</body></html>)";

// The answers are compared whole, so this must match the program's refusal text character for
// character.
constexpr const char* refusal = "This page cannot use that Tovik command. Use the local Tovik controls.";

// A window opened by answer_for loads the probe page, whose script posts debug_log and then sends
// the answer back as probe_result. The router set in SetUp files that report in m_results under
// the label of the calling window, where answer_for looks for it.
class WorkspaceGateTest : public testing::XvfbSuite {
protected:

    // Each app address gets the same probe page, so cases on the tovik scheme can differ in their
    // answer only through the window label and the address.
    void SetUp() override {
        shell::gtk::GtkShellOptions options;
        options.serve_app_page = [](std::string_view) -> Result<shell::gtk::AppPageResponse> {
            return shell::gtk::AppPageResponse{"text/html; charset=utf-8", probe_page, std::nullopt};
        };
        auto shell = shell::gtk::GtkShell::create(std::move(options));
        ASSERT_TRUE(shell) << shell.error();
        m_shell = shell->get();
        // The probe's report is taken here; everything else goes where the program sends it.
        m_shell->set_call_router([this](shell::InvokeCall& call) {
            // Taken before handle_page_call because this command belongs to the test alone; it has
            // to get through from refused pages too, or a refusal could not be told from a page
            // that never ran.
            if (call.command == "probe_result") {
                m_results.emplace_back(call.webview_label, call.body.json().at("answer"));
                call.responder.resolve(nullptr);
                return;
            }
            if (!handle_page_call(call, command_table(start_program_services())))
                call.responder.reject_with_text(shell::command_not_found_text(call.command));
        });
        // Moving the unique_ptr leaves the shell object where it is, so m_shell, taken earlier,
        // still points to it.
        m_owned = std::move(*shell);
    }

    json answer_for(const std::string& label, const std::string& url) {
        shell::WindowOptions options;
        options.label = label;
        options.url = url;
        options.size = {400, 300};
        EXPECT_TRUE(m_shell->create_window(options));
        auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
        // The shell's events are dispatched on this thread, so the wait has to run the main
        // context itself. The iteration does not block, which keeps the deadline checked, and the
        // loop sleeps only when nothing was dispatched.
        while (std::chrono::steady_clock::now() < deadline) {
            for (const auto& [from, answer] : m_results)
                if (from == label) {
                    // Copied first, since answer refers into m_results and clearing would destroy
                    // it. The emptied list and the closed window let the next case use the same
                    // label without finding this report.
                    json found = answer;
                    m_results.clear();
                    EXPECT_TRUE(m_shell->close(label));
                    return found;
                }
            if (!g_main_context_iteration(nullptr, FALSE))
                std::this_thread::sleep_for(std::chrono::milliseconds(2));
        }
        ADD_FAILURE() << "no probe result from " << label;
        // Null equals none of the expected objects, so the caller's comparison fails as well.
        return nullptr;
    }

    std::unique_ptr<shell::gtk::GtkShell> m_owned;
    shell::gtk::GtkShell* m_shell = nullptr;
    std::vector<std::pair<std::string, json>> m_results;
};

TEST_F(WorkspaceGateTest, OnlyTheWorkspacePageInItsWindowIsAdmitted) {
    testing::LocalHttpServer website(probe_page);
    struct Case {
        const char* name;
        std::string label;
        std::string url;
        json answer;
    };
    // The second and third cases each get one half right, the window or the page, so a check of
    // only one of them would admit a page it must refuse.
    const Case cases[] = {
        {"the workspace page", "workspace-shell",
         "tovik://localhost/index.html?workspace=local-first&build=0123456789abcdef", {{"ok", nullptr}}},
        {"another app page in the workspace window", "workspace-shell",
         "tovik://localhost/src/other.html", {{"error", refusal}}},
        {"the workspace page in another window", "intruder", "tovik://localhost/index.html",
         {{"error", refusal}}},
        {"a website in a profile's pane", "focused-site-0123456789ab", website.origin() + "/index.html",
         {{"error", refusal}}},
        {"a website in the workspace window", "workspace-shell", website.origin() + "/index.html",
         {{"error", refusal}}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(answer_for(c.label, c.url), c.answer);
    }
}

}  // namespace
}  // namespace tovik::app
