// The workspace window while another process holds the store for writing: a page's command
// that writes waits for that lock, and meanwhile the window's main loop goes on turning, so
// the window draws and a command that needs the window is answered while the lock is held.
// The real GTK shell on an X server of its own, the program's commands behind its origin
// gate, and the lock held by a separate sqlite3 process.

#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <memory>
#include <mutex>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include <glib.h>
#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "app/application.h"
#include "app/command_registry.h"
#include "app/program_services.h"
#include "app/xvfb_suite.h"
#include "ipc/command_table.h"
#include "ipc/window_labels.h"
#include "browser/gtk/pane_test_application.h"
#include "ipc/blocking_pool.h"
#include "platform/gtk/local_http_server.h"
#include "platform/gtk/spin_main_loop.h"
#include "platform/shell/gtk/gtk_clipboard.h"
#include "platform/shell/gtk/gtk_shell.h"
#include "platform/shell/headless/recording_link_opener.h"
#include "platform/test_environment.h"
#include "store/foreign_store_lock.h"
#include "store/sqlite/connection.h"

namespace tovik::app {
namespace {

using nlohmann::json;
using Clock = std::chrono::steady_clock;
using testing::LockHolder;
using testing::LockKind;
namespace shell = platform::shell;

constexpr auto k_hold = std::chrono::seconds(4);

// Once asked, writes a setting and, without waiting for it, asks for something only the
// window can do (the clipboard); each answer is reported as it comes, with its order.
constexpr const char* probe_page = R"(<!doctype html><html><head><meta charset="utf-8"><script>
const post = (cmd, args) => window.webkit.messageHandlers.tovik.postMessage({cmd, args}).then(a => JSON.parse(a));
window.probe = () => {
  let order = 0;
  const report = (name) => (answer) => post('probe_result', {name, answer, order: ++order});
  post('set_tovik_setting', {key: 'window_probe', value: 'kept'}).then(report('write'));
  post('copy_to_clipboard', {text: 'while the store is held'}).then(report('window'));
};
</script></head><body>probe</body></html>)";

// The longest time the main loop went without turning while it was watched: a timeout that
// should fire every few milliseconds notes each gap between its turns.
class MainLoopWatch {
public:
    MainLoopWatch() { m_source = g_timeout_add(5, &MainLoopWatch::tick, this); }
    MainLoopWatch(const MainLoopWatch&) = delete;
    MainLoopWatch& operator=(const MainLoopWatch&) = delete;
    ~MainLoopWatch() { g_source_remove(m_source); }

    std::chrono::milliseconds longest_gap() const { return m_longest; }

private:
    static gboolean tick(gpointer self) {
        auto* watch = static_cast<MainLoopWatch*>(self);
        const auto now = Clock::now();
        watch->m_longest =
            std::max(watch->m_longest, std::chrono::duration_cast<std::chrono::milliseconds>(now - watch->m_last));
        watch->m_last = now;
        return G_SOURCE_CONTINUE;
    }

    guint m_source = 0;
    Clock::time_point m_last = Clock::now();
    std::chrono::milliseconds m_longest{0};
};

struct ProbeAnswer {
    std::string name;
    json answer;
    bool lock_still_held = false;
};

class WindowStoreWaitTest : public testing::XvfbSuite {
protected:

    void SetUp() override {
        m_environment.set("XDG_DATA_HOME", m_home.path().string());
        m_environment.set("XDG_STATE_HOME", (m_home.path() / "state").string());
        ASSERT_TRUE(test::create_pane_test_store());

        shell::gtk::GtkShellOptions options;
        options.serve_app_page = [](std::string_view) -> Result<shell::gtk::AppPageResponse> {
            return shell::gtk::AppPageResponse{"text/html; charset=utf-8", probe_page, std::nullopt};
        };
        auto backend = MUST(shell::gtk::GtkShell::create(std::move(options)));
        m_shell = backend.get();
        shell::ApplicationBuilder builder(std::move(backend));
        builder.key_value_store(std::make_unique<shell::KeyValueStorePlugin>())
            .link_opener(std::make_unique<shell::headless::RecordingLinkOpener>())
            .clipboard(std::make_unique<shell::gtk::GtkClipboard>())
            .invoke_handler([this](shell::InvokeCall& call) {
                if (call.command == "probe_result") {
                    const json& body = call.body.json();
                    m_answers.push_back({body.at("name"), body.at("answer"), m_holder && m_holder->running()});
                    call.responder.resolve(nullptr);
                    return true;
                }
                return handle_page_call(call, command_table(start_program_services()));
            });
        m_application.emplace(MUST(builder.build()));
    }

    void TearDown() override {
        ipc::wait_until_blocking_pool_idle();
        m_application.reset();
    }

    std::string page_text(const std::string& script) {
        std::optional<Result<std::string>> answer;
        m_shell->evaluate_script_for_text(k_label, script, [&](Result<std::string> text) { answer = std::move(text); });
        testing::spin_main_loop_until([&] { return answer.has_value(); });
        return answer && *answer ? **answer : "(no answer)";
    }

    // The workspace window with the website pane of `profile` over it, once its page is
    // ready; answers the pane's label.
    std::string open_workspace_with_site_pane(const std::string& profile) {
        EXPECT_TRUE(m_shell->create_window({.label = k_label,
                                            .url = "tovik://localhost/index.html?workspace=local-first",
                                            .size = {900, 700}}));
        std::string site = ipc::focused_site_label(profile);
        EXPECT_TRUE(m_shell->create_window(
            {.label = site, .url = "about:blank", .size = {400, 300}, .parent = std::string(k_label)}));
        EXPECT_TRUE(testing::spin_main_loop_until([&] { return page_text("typeof window.probe") == "function"; }));
        return site;
    }

    static constexpr const char* k_label = "workspace-shell";
    testing::TemporaryDirectory m_home;
    testing::ScopedEnvironment m_environment;
    shell::gtk::GtkShell* m_shell = nullptr;
    std::optional<shell::Application> m_application;
    std::optional<LockHolder> m_holder;
    std::vector<ProbeAnswer> m_answers;
};

TEST_F(WindowStoreWaitTest, TheWindowGoesOnWhileAWriteWaitsForAnotherProcessesLock) {
    ASSERT_TRUE(m_shell->create_window({.label = k_label,
                                        .url = "tovik://localhost/index.html?workspace=local-first",
                                        .size = {900, 700}}));
    ASSERT_TRUE(testing::spin_main_loop_until([&] { return page_text("typeof window.probe") == "function"; }));

    m_holder.emplace(MUST(store::database_file_path()), m_home.path(), k_hold);
    ASSERT_TRUE(testing::spin_main_loop_until([&] { return m_holder->settled(); }));
    ASSERT_TRUE(m_holder->holds()) << "sqlite3 did not take the store's write lock";

    std::optional<MainLoopWatch> watch;
    watch.emplace();
    ASSERT_TRUE(m_shell->evaluate_script(k_label, "probe()"));
    ASSERT_TRUE(testing::spin_main_loop_until([&] { return m_answers.size() == 2; }));
    const auto longest_gap = watch->longest_gap();
    watch.reset();
    std::printf("longest main-loop stall while another process held the store for %llds: %lld ms\n",
                static_cast<long long>(k_hold.count()), static_cast<long long>(longest_gap.count()));

    // The window's own command is answered first, while the other process still holds the
    // lock; the write is answered once the lock is free, and is stored.
    ASSERT_EQ(m_answers[0].name, "window");
    EXPECT_EQ(m_answers[0].answer, json({{"ok", nullptr}}));
    EXPECT_TRUE(m_answers[0].lock_still_held);
    ASSERT_EQ(m_answers[1].name, "write");
    EXPECT_EQ(m_answers[1].answer, json({{"ok", nullptr}}));
    EXPECT_EQ(test::query_text("SELECT value_json FROM app_settings WHERE key='window_probe'"), "\"kept\"");
    // The main loop never waited out the lock: it turned many times while the write waited.
    EXPECT_LT(longest_gap, std::chrono::duration_cast<std::chrono::milliseconds>(k_hold) / 2);
}


// One call handed to the program's handler as the shell hands it over, on the main thread,
// and the moment its answer came (on whichever thread it was given).
struct TimedCall {
    std::shared_ptr<std::mutex> mutex = std::make_shared<std::mutex>();
    std::shared_ptr<std::optional<Clock::time_point>> answered_at =
        std::make_shared<std::optional<Clock::time_point>>();
    std::shared_ptr<std::string> answer = std::make_shared<std::string>();

    std::optional<Clock::time_point> when() const {
        std::lock_guard lock(*mutex);
        return *answered_at;
    }
    std::string text() const {
        std::lock_guard lock(*mutex);
        return *answer;
    }
};

// Hands `command` to the program's handler as the shell would from the web view `label`
// showing `page_url`, and times its answer.
TimedCall send_timed(shell::Application& application, const ipc::CommandTable& commands, const std::string& command,
                     const json& body, const std::string& label, const std::string& page_url) {
    TimedCall timed;
    shell::InvokeCall call;
    call.command = command;
    call.body = MUST(shell::InvokeBody::from_json_text(body.dump()));
    call.webview_label = label;
    call.page_url = page_url;
    call.app = application.handle();
    call.responder = shell::Responder(command, [timed](shell::AnswerKind kind, shell::AnswerBody&& body) {
        std::lock_guard lock(*timed.mutex);
        *timed.answered_at = Clock::now();
        *timed.answer = (kind == shell::AnswerKind::Success ? "ok:" : "error:") + body.to_value().dump();
    });
    if (!handle_page_call(call, commands))
        ADD_FAILURE() << command << " was not taken";
    return timed;
}

constexpr const char* k_workspace_page = "tovik://localhost/index.html?workspace=local-first";

struct StoreCommand {
    const char* name;
    const char* command;
    json body;
    bool from_site_pane = false;  // a report of the website pane instead of a workspace call
    unsigned copies = 1;          // calls of it sent at once
};

constexpr const char* k_profile = "profile_wait";
constexpr const char* k_site_page = "http://127.0.0.1:9/";
constexpr auto k_command_hold = std::chrono::milliseconds(1500);

// Commands that read the store for the window, each run while another process holds the
// store exclusively: the main loop keeps turning, and the calls that never open the store
// (one on each of the three executions) are answered at once meanwhile.
TEST_F(WindowStoreWaitTest, NoCommandHoldsTheMainLoopOrAStoreFreeCallWhileAnotherProcessHoldsTheStore) {
    {
        auto connection = MUST(store::open_database());
        ASSERT_TRUE(connection.execute(std::string("INSERT INTO browser_profiles (id,name,site_name,start_url,"
                                                   "data_store_identifier,created_at,updated_at) VALUES ('") +
                                       k_profile + "','Shop','127.0.0.1','" + k_site_page + "','KEY',1,1)"));
    }
    const std::string site = open_workspace_with_site_pane(k_profile);
    ASSERT_FALSE(HasFailure());

    const std::vector<StoreCommand> cases = {
        {"address bar", "navigate_focused_browser", {{"profileId", k_profile}, {"url", k_site_page}}},
        {"layout", "sync_focused_browser", {{"profileId", k_profile}}},
        {"return", "return_to_tovik", {{"profileId", k_profile}}},
        {"picker", "begin_element_selection", {{"profileId", k_profile}}},
        {"picker report",
         "focused_picker_ready",
         {{"profileId", k_profile}, {"requestId", "picker_none"}, {"documentId", "doc"}, {"url", k_site_page}},
         true},
        {"profile list", "list_browser_profiles", json::object()},
        // More calls that wait for the store side by side than the pool has threads.
        {"connection removals",
         "remove_ai_provider_configuration",
         {{"id", "connection_missing"}},
         false,
         std::thread::hardware_concurrency() + 4},
    };
    const std::vector<std::pair<const char*, json>> store_free = {
        {"debug_log", {{"message", "while the store is held"}}},
        {"copy_to_clipboard", {{"text", "while the store is held"}}},
        {"get_preference", {{"key", "theme"}}},
    };
    const ipc::CommandTable& commands = command_table(start_program_services());
    auto send = [&](const std::string& command, const json& body, bool from_site_pane) {
        return from_site_pane ? send_timed(*m_application, commands, command, body, site, k_site_page)
                              : send_timed(*m_application, commands, command, body, k_label, k_workspace_page);
    };

    for (const StoreCommand& c : cases) {
        SCOPED_TRACE(c.name);
        m_holder.emplace(MUST(store::database_file_path()), m_home.path(), k_command_hold, LockKind::exclusive);
        ASSERT_TRUE(testing::spin_main_loop_until([&] { return m_holder->settled(); }));
        ASSERT_TRUE(m_holder->holds()) << "sqlite3 did not take the store exclusively";

        std::optional<MainLoopWatch> watch;
        watch.emplace();
        // The calls that never open the store come a moment after the command, as a page's
        // would, and are timed from the moment they were due, so that a main loop that was
        // held counts against them.
        const auto due = Clock::now() + std::chrono::milliseconds(100);
        std::vector<TimedCall> commands_sent;
        for (unsigned copy = 0; copy < c.copies; ++copy)
            commands_sent.push_back(send(c.command, c.body, c.from_site_pane));
        const TimedCall& command = commands_sent.front();
        std::vector<TimedCall> probes;
        ASSERT_TRUE(testing::spin_main_loop_until([&] { return Clock::now() >= due; }));
        for (const auto& [name, body] : store_free)
            probes.push_back(send(name, body, false));
        const auto answered = [](const TimedCall& call) { return call.when().has_value(); };
        ASSERT_TRUE(testing::spin_main_loop_until(
            [&] { return std::ranges::all_of(commands_sent, answered) && std::ranges::all_of(probes, answered); }));
        const auto longest_gap = watch->longest_gap();
        watch.reset();
        m_holder.reset();

        std::printf("%s: longest main-loop stall %lld ms, answered %s\n", c.command,
                    static_cast<long long>(longest_gap.count()), command.text().c_str());
        // A main loop that waited for the store would stall for about the whole hold; on a
        // busy two-core machine an unrelated stall of a few hundred milliseconds happens.
        EXPECT_LT(longest_gap, k_command_hold * 2 / 3);
        for (std::size_t i = 0; i < probes.size(); ++i) {
            const auto waited = std::chrono::duration_cast<std::chrono::milliseconds>(*probes[i].when() - due);
            std::printf("  %s answered after %lld ms\n", store_free[i].first, static_cast<long long>(waited.count()));
            EXPECT_LT(waited, k_command_hold / 3) << store_free[i].first;
            EXPECT_EQ(probes[i].text().substr(0, 3), "ok:") << store_free[i].first << ": " << probes[i].text();
        }
    }
}

// Two addresses entered a moment apart in the address bar while another process holds the
// store, each check of them waiting for it: the website pane ends on the one entered last,
// whichever wait the store lets go of first (and the address bar, which shows what the
// pane reports, with it).
TEST_F(WindowStoreWaitTest, TheLastAddressEnteredIsThePageThatStaysWhileAnotherProcessHoldsTheStore) {
    ::tovik::testing::LocalHttpServer shop("<!doctype html><html><body>shop</body></html>");
    {
        auto connection = MUST(store::open_database());
        ASSERT_TRUE(connection.execute(std::string("INSERT INTO browser_profiles (id,name,site_name,start_url,"
                                                   "data_store_identifier,created_at,updated_at) VALUES ('") +
                                       k_profile + "','Shop','127.0.0.1','" + shop.origin() + "/','KEY',1,1)"));
    }
    const std::string site = open_workspace_with_site_pane(k_profile);
    ASSERT_FALSE(HasFailure());
    const ipc::CommandTable& commands = command_table(start_program_services());
    const std::string controls = ipc::focused_shell_label(k_profile);
    const std::string controls_page = std::string("tovik://localhost/src/browser.html?profile=") + k_profile + "&worker=";
    // A pane opens on its profile's start page before anyone can type an address, as it
    // does here. Left on about:blank, the pane's first loads of the site start a web process
    // of their own, and on a starved machine WebKit lost both of them while that process was
    // starting (it opened a connection and sent no request for a minute; a third load then
    // went through), which says nothing about the order of two entries.
    ASSERT_TRUE(m_shell->load_url(site, shop.origin() + "/"));
    ASSERT_TRUE(testing::spin_main_loop_until([&] { return m_shell->current_url(site) == shop.origin() + "/"; }));

    // SQLite's waits retry every 100 ms by then: holds a quarter of that apart let the store
    // go at moments that fall differently between the two waits' retries, so whichever wait
    // the release favours, some row meets it.
    for (const auto hold : {std::chrono::milliseconds(1500), std::chrono::milliseconds(1525),
                            std::chrono::milliseconds(1550), std::chrono::milliseconds(1575)}) {
        SCOPED_TRACE(hold.count());
        const std::string first = shop.origin() + "/first-" + std::to_string(hold.count());
        const std::string last = shop.origin() + "/last-" + std::to_string(hold.count());
        m_holder.emplace(MUST(store::database_file_path()), m_home.path(), hold, LockKind::exclusive);
        ASSERT_TRUE(testing::spin_main_loop_until([&] { return m_holder->settled(); }));
        ASSERT_TRUE(m_holder->holds()) << "sqlite3 did not take the store exclusively";

        const TimedCall entered_first = send_timed(*m_application, commands, "navigate_focused_browser",
                                                   {{"profileId", k_profile}, {"url", first}}, controls,
                                                   controls_page);
        const auto next_entry = Clock::now() + std::chrono::milliseconds(250);
        ASSERT_TRUE(testing::spin_main_loop_until([&] { return Clock::now() >= next_entry; }));
        const TimedCall entered_last = send_timed(*m_application, commands, "navigate_focused_browser",
                                                  {{"profileId", k_profile}, {"url", last}}, controls,
                                                  controls_page);
        ASSERT_TRUE(
            testing::spin_main_loop_until([&] { return entered_first.when() && entered_last.when(); }));
        m_holder.reset();
        EXPECT_GT(*entered_first.when(), next_entry) << "the first address did not wait for the store";
        EXPECT_EQ(entered_first.text(), "ok:null");
        EXPECT_EQ(entered_last.text(), "ok:null");
        EXPECT_LE(*entered_first.when(), *entered_last.when()) << "the addresses were answered out of order";
        // Both loads were asked for; the pane settles on the page it was asked for last.
        ASSERT_TRUE(testing::spin_main_loop_until([&] {
            const auto shown = m_shell->current_url(site);
            return shown && (*shown == first || *shown == last);
        }));
        const auto settled = Clock::now() + std::chrono::milliseconds(500);
        ASSERT_TRUE(testing::spin_main_loop_until([&] { return Clock::now() >= settled; }));
        EXPECT_EQ(m_shell->current_url(site).value_or("(none)"), last);
    }
}

// A run control of the browser controls that waits for another process's write lock
// keeps the profile's pickers from opening meanwhile, but holds nothing the window needs:
// laying out the panes, which looks at the open picker, goes on at once.
TEST_F(WindowStoreWaitTest, ARunControlWaitingForTheStoreHoldsUpNoWindowWork) {
    {
        auto connection = MUST(store::open_database());
        ASSERT_TRUE(connection.execute_batch(std::string(R"sql(
INSERT INTO browser_profiles (id,name,site_name,start_url,data_store_identifier,created_at,updated_at)
  VALUES ('profile_wait','Shop','127.0.0.1','http://127.0.0.1:9/','KEY',1,1);
INSERT INTO workers (id,name,purpose,status,created_at,updated_at,browser_profile_id)
  VALUES ('w1','Deals','Finds things','running',1,1,'profile_wait');
INSERT INTO worker_runs (id,worker_id,status,started_at,trigger_type,execution_mode,created_at,runtime_kind)
  VALUES ('r1','w1','running',1,'manual','live',1,'browser');
INSERT INTO browser_runtime_state (profile_id,worker_id,run_id,control_state,updated_at)
  VALUES ('profile_wait','w1','r1','running',1);)sql")));
    }
    const std::string site = open_workspace_with_site_pane(k_profile);
    ASSERT_FALSE(HasFailure());
    const ipc::CommandTable& commands = command_table(start_program_services());

    // Held long enough that a main loop held by the control's wait (about the whole hold)
    // stands far apart from one a loaded machine only makes late.
    constexpr auto hold = std::chrono::milliseconds(3000);
    m_holder.emplace(MUST(store::database_file_path()), m_home.path(), hold, LockKind::write);
    ASSERT_TRUE(testing::spin_main_loop_until([&] { return m_holder->settled(); }));
    ASSERT_TRUE(m_holder->holds()) << "sqlite3 did not take the store's write lock";
    std::optional<MainLoopWatch> watch;
    watch.emplace();
    const TimedCall pause = send_timed(*m_application, commands, "control_live_run",
                                       {{"profileId", k_profile}, {"action", "pause"}},
                                       ipc::focused_shell_label(k_profile),
                                       "tovik://localhost/src/browser.html?profile=profile_wait&worker=w1");
    // The control has read the run and waits for the write lock.
    const auto due = Clock::now() + std::chrono::milliseconds(200);
    ASSERT_TRUE(testing::spin_main_loop_until([&] { return Clock::now() >= due; }));
    ASSERT_FALSE(pause.when()) << pause.text();
    const TimedCall layout =
        send_timed(*m_application, commands, "sync_focused_browser", {{"profileId", k_profile}}, k_label,
                   k_workspace_page);
    ASSERT_TRUE(testing::spin_main_loop_until([&] { return layout.when() && pause.when(); }));
    const auto longest_gap = watch->longest_gap();
    watch.reset();
    m_holder.reset();

    std::printf("control_live_run beside sync_focused_browser: longest main-loop stall %lld ms, layout after %lld ms\n",
                static_cast<long long>(longest_gap.count()),
                static_cast<long long>(
                    std::chrono::duration_cast<std::chrono::milliseconds>(*layout.when() - due).count()));
    EXPECT_LT(longest_gap, hold / 2);
    EXPECT_LT(*layout.when(), *pause.when()) << "the layout waited for the control";
    EXPECT_LT(*layout.when() - due, hold / 2);
    EXPECT_EQ(layout.text(), "ok:null");
    EXPECT_EQ(pause.text(), "ok:null");
    EXPECT_EQ(test::query_text("SELECT status FROM worker_runs WHERE id='r1'"), "paused");
}

}  // namespace
}  // namespace tovik::app
