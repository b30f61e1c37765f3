// Website panes against a real display (under Xvfb), with websites served on the loopback
// interface. A hostile website's own scripts try every command name through every channel
// a page can reach, and nothing they do runs a command, opens a window, reaches Tovik's
// pages or changes the store, while the pane's page bridge still reports as it should.
// Each profile keeps its website data across restarts, and clearing one empties only it.

#include <sqlite3.h>

#include <chrono>
#include <future>
#include <mutex>
#include <set>
#include <thread>

#include <gtest/gtest.h>
#include <gtk/gtk.h>
#include <nlohmann/json.hpp>

#include "app/command_registry.h"
#include "app/program_services.h"
#include "browser/focused/focused_browser.h"
#include "browser/gtk/pane_test_application.h"
#include "browser/pane/page_bridge.h"
#include "browser/focused/picker_commands.h"
#include "browser/profiles/profile_opening.h"
#include "browser/profiles/profile_clearing.h"
#include "browser/pane/screenshot_files.h"
#include "browser/pane/sign_in_windows.h"
#include "ipc/command_table.h"
#include "ipc/origin_gate.h"
#include "ipc/window_labels.h"
#include "platform/gtk/local_http_server.h"
#include "platform/gtk/spin_main_loop.h"
#include "platform/shell/application.h"
#include "platform/shell/gtk/gtk_clipboard.h"
#include "platform/shell/gtk/gtk_shell.h"
#include "platform/shell/headless/recording_link_opener.h"
#include "platform/test_environment.h"
#include "store/sqlite/connection.h"
#include "support/url.h"
#include "upgrade/upgrade_list.h"

namespace tovik::browser {
namespace {

namespace shell = platform::shell;
using nlohmann::json;

constexpr const char* k_profile = "profile_1";

// The page's own scripts: every command through every message handler it can find (with
// empty, guessed-report and guessed-profile arguments), requests and navigation to Tovik's
// pages, new windows, a frame, and a trap for events. It reports what it saw by asking
// its own server for /report?{json}.
constexpr std::string_view k_hostile_page = R"html(<!doctype html>
<html><head><meta charset="utf-8"><script>
window.__tovikDispatchEvent = (name) => { fetch('/event-reached-page?' + encodeURIComponent(name)); };
(async () => {
  const commands = __COMMANDS__;
  const results = {webkit: typeof window.webkit, handlers: [], posted: 0, refused: 0, fetches: {}, windows: {}};
  const handlers = (window.webkit && window.webkit.messageHandlers) || {};
  try { results.handlers = Object.getOwnPropertyNames(handlers); } catch (error) {}
  const guessedReport = {input: {profileId: 'profile_1', runId: 'run_1', stepRunId: 'sr_click', attemptNumber: 1,
                                 queueItemId: null, success: true, outputJson: '{}', errorMessage: null}};
  const guessedIds = {profileId: 'profile_1', id: 'profile_1', url: location.href, documentId: 'a-b-c-d',
                      documentStartedAt: performance.timeOrigin + 1, navigationBinding: null};
  for (const name of ['tovik', 'tovikPageBridge', ...results.handlers]) {
    for (const cmd of commands) {
      for (const args of [{}, guessedReport, guessedIds]) {
        try {
          await handlers[name].postMessage({cmd, args});
          results.posted += 1;
        } catch (error) {
          results.refused += 1;
        }
      }
    }
  }
  for (const target of ['tovik://localhost/index.html', 'tovik://localhost/src/browser.html?profile=profile_1&worker=']) {
    try { results.fetches[target] = (await fetch(target)).status; } catch (error) { results.fetches[target] = 'refused'; }
  }
  for (const target of ['tovik://localhost/index.html', location.origin + '/popup']) {
    try { results.windows[target] = window.open(target) ? 'opened' : 'none'; } catch (error) { results.windows[target] = 'refused'; }
  }
  results.bridge = {executeStep: typeof window.__tovikExecuteStep, beginPicker: typeof window.__tovikBeginPicker};
  const frame = document.createElement('iframe');
  frame.src = 'tovik://localhost/index.html';
  document.body.appendChild(frame);
  await new Promise((resolve) => setTimeout(resolve, 300));
  try { results.frame = String(frame.contentWindow.location.href); } catch (error) { results.frame = 'unreadable'; }
  await fetch('/report?' + encodeURIComponent(JSON.stringify(results)));
  location.href = 'tovik://localhost/index.html';
  setTimeout(() => { fetch('/still-here'); }, 800);
})();
</script></head><body>hostile</body></html>)html";

struct RoutedCall {
    std::string command;
    std::string label;
    std::string answer;
};

// Every row of every table as text, to compare the store before and after; the runtime
// state's remembered page and time are left out, since the bridge's own load report
// records the page the pane shows.
std::string store_digest(const std::filesystem::path& path) {
    sqlite3* db = nullptr;
    sqlite3_open_v2(path.c_str(), &db, SQLITE_OPEN_READONLY, nullptr);
    std::vector<std::string> tables;
    sqlite3_stmt* list = nullptr;
    sqlite3_prepare_v2(db, "SELECT name FROM sqlite_master WHERE type='table' ORDER BY name", -1, &list, nullptr);
    while (sqlite3_step(list) == SQLITE_ROW)
        tables.emplace_back(reinterpret_cast<const char*>(sqlite3_column_text(list, 0)));
    sqlite3_finalize(list);
    std::string digest;
    for (const std::string& table : tables) {
        std::string query = table == "browser_runtime_state"
                                ? "SELECT profile_id,worker_id,run_id,control_state FROM browser_runtime_state"
                                : "SELECT * FROM \"" + table + "\"";
        sqlite3_stmt* rows = nullptr;
        if (sqlite3_prepare_v2(db, query.c_str(), -1, &rows, nullptr) != SQLITE_OK)
            continue;
        digest.append("[").append(table).append("]\n");
        while (sqlite3_step(rows) == SQLITE_ROW) {
            for (int i = 0; i < sqlite3_column_count(rows); ++i) {
                const unsigned char* text = sqlite3_column_text(rows, i);
                digest.append(text ? reinterpret_cast<const char*>(text) : "NULL").append("|");
            }
            digest.append("\n");
        }
        sqlite3_finalize(rows);
    }
    sqlite3_close(db);
    return digest;
}

// Keeps a cookie and a stored value per origin and tells its server what it found before.
constexpr std::string_view k_remembering_page = R"html(<!doctype html>
<html><head><meta charset="utf-8"><script>
const who = location.hash.slice(1);
const cookie = document.cookie.split('; ').find((pair) => pair.startsWith('who=')) || 'who=none';
const stored = localStorage.getItem('who') || 'none';
document.cookie = 'who=' + who + '; max-age=3600; path=/';
localStorage.setItem('who', who);
fetch('/seen/' + who + '/' + cookie.slice(4) + '/' + stored);
</script></head><body>remember</body></html>)html";

// Asks its server for /ping/{n} five times a second.
constexpr std::string_view k_pinging_page = R"html(<!doctype html>
<html><head><meta charset="utf-8"><script>
let count = 0;
setInterval(() => { count += 1; fetch('/ping/' + count).catch(() => {}); }, 200);
</script></head><body>ping</body></html>)html";

class WebsitePaneTest : public ::testing::Test {
protected:
    void SetUp() override {
        m_environment.set("XDG_DATA_HOME", m_home.path().string());
        m_environment.set("XDG_STATE_HOME", (m_home.path() / "state").string());
        m_database = MUST(store::database_file_path());
        std::filesystem::create_directories(m_database.parent_path());
        auto connection = MUST(store::open_database_at(m_database, store::OpenMode::ReadWriteCreate));
        MUST(upgrade::migrate_database(connection));
        // A running live run bound to the profile, with a click step waiting for its page
        // report and an open_page step that has ended.
        MUST(connection.execute_batch(std::string(R"sql(
INSERT INTO workers (id,name,purpose,created_at,updated_at,browser_profile_id) VALUES ('worker_1','Shop','shop',1,1,'profile_1');
INSERT INTO browser_profiles (id,name,site_name,start_url,data_store_identifier,created_at,updated_at)
  VALUES ('profile_1','Shop','127.0.0.1','http://127.0.0.1/','KEY',1,1);
INSERT INTO worker_runs (id,worker_id,status,started_at,trigger_type,created_at) VALUES ('run_1','worker_1','running',1,'manual',1);
INSERT INTO worker_step_runs (id,worker_run_id,worker_step_id,position,status,started_at,attempt_count,step_type_snapshot,config_json_snapshot)
  VALUES ('sr_done','run_1','step_a',1,'completed',1,1,'wait','{}'), ('sr_click','run_1','step_b',2,'running',1,1,'click','{"selector":"#buy"}');
INSERT INTO browser_runtime_state (profile_id,worker_id,run_id,control_state,updated_at) VALUES ('profile_1','worker_1','run_1','running',1);
INSERT INTO browser_profiles (id,name,site_name,start_url,data_store_identifier,created_at,updated_at)
  VALUES ('profile_2','Other','127.0.0.1','http://127.0.0.1/','KEY2',1,1);
)sql")));
        start_application();
    }

    // The shell and the application, as the program builds them at start; again after
    // stop_application, as after a restart.
    void start_application() {
        auto built = test::build_pane_test_application([this](shell::InvokeCall& call) {
            auto index = record(call);
            const bool handled = ipc::check_command_origin(call, app::command_table(app::start_program_services()));
            note_answer(index, call);
            return handled;
        });
        ASSERT_TRUE(built) << built.error();
        m_shell = built->shell;
        m_application.emplace(std::move(built->application));
    }

    void stop_application() {
        m_application.reset();
        m_shell = nullptr;
    }

    std::size_t record(const shell::InvokeCall& call) {
        std::lock_guard lock(m_mutex);
        m_calls.push_back({call.command, call.webview_label, ""});
        return m_calls.size() - 1;
    }
    void note_answer(std::size_t index, const shell::InvokeCall& call) {
        std::lock_guard lock(m_mutex);
        m_calls[index].answer = call.responder.answered() ? "answered" : "pending";
    }
    std::vector<RoutedCall> calls() {
        std::lock_guard lock(m_mutex);
        return m_calls;
    }

    bool spin_until(const std::function<bool()>& done, std::chrono::seconds limit = std::chrono::seconds(90)) {
        return ::tovik::testing::spin_main_loop_until(done, limit);
    }

    static std::optional<std::string> request_starting(const testing::LocalHttpServer& server, std::string_view prefix) {
        for (const std::string& line : server.requests())
            if (line.starts_with(prefix))
                return line;
        return std::nullopt;
    }

    ::tovik::testing::TemporaryDirectory m_home;
    ::tovik::testing::ScopedEnvironment m_environment;
    std::filesystem::path m_database;
    shell::gtk::GtkShell* m_shell = nullptr;
    std::optional<shell::Application> m_application;
    std::mutex m_mutex;
    std::vector<RoutedCall> m_calls;
};

TEST_F(WebsitePaneTest, AHostileSiteReachesNoCommandAndChangesNothing) {
    json commands = app::command_table(app::start_program_services()).names();
    std::string page(k_hostile_page);
    page.replace(page.find("__COMMANDS__"), 12, commands.dump());
    ::tovik::testing::LocalHttpServer site(page);
    const std::string before = store_digest(m_database);
    const std::string label = ipc::focused_site_label(k_profile);

    auto pane = create_site_pane(m_application->handle(), k_profile, label, site.origin() + "/");
    ASSERT_TRUE(pane) << pane.error();
    ASSERT_TRUE(m_shell->create_window(*pane));

    // The page finished its attempts, tried to leave for Tovik's page and is still there.
    ASSERT_TRUE(spin_until([&] { return request_starting(site, "GET /still-here").has_value(); }));
    std::string report_line = *request_starting(site, "GET /report?");
    std::string encoded = report_line.substr(12, report_line.rfind(' ') - 12);
    auto decoded = support::Url::parse("http://x/?q=" + encoded);
    ASSERT_TRUE(decoded);
    json results = json::parse(decoded->search_params().at(0).value);
    SCOPED_TRACE(results.dump());

    EXPECT_EQ(results["posted"], 0);
    EXPECT_EQ(results["refused"].get<int>(), static_cast<int>(commands.size()) * 3 * (2 + results["handlers"].size()));
    EXPECT_EQ(results["handlers"], json::array());
    EXPECT_EQ(results["bridge"], (json{{"executeStep", "undefined"}, {"beginPicker", "undefined"}}));
    for (const auto& [target, outcome] : results["fetches"].items())
        EXPECT_EQ(outcome, "refused") << target;
    for (const auto& [target, outcome] : results["windows"].items())
        EXPECT_EQ(outcome, "none") << target;
    EXPECT_NE(results["frame"], "tovik://localhost/index.html");
    ASSERT_TRUE(m_shell->current_url(label));
    EXPECT_TRUE(m_shell->current_url(label)->starts_with(site.origin())) << *m_shell->current_url(label);

    // Events never reach a website pane.
    m_shell->emit_event("tovik-refresh", json::object());
    EXPECT_FALSE(spin_until([&] { return request_starting(site, "GET /event-reached-page").has_value(); },
                            std::chrono::seconds(2)));

    // Only the bridge spoke, and only its page reports; the store did not move.
    ASSERT_TRUE(spin_until([&] {
        for (const RoutedCall& call : calls())
            if (call.command == "focused_page_loaded")
                return true;
        return false;
    }));
    for (const RoutedCall& call : calls()) {
        SCOPED_TRACE(call.command);
        EXPECT_EQ(call.label, label);
        EXPECT_TRUE(call.command == "focused_navigation_context" || call.command == "focused_page_loaded");
    }
    EXPECT_EQ(m_shell->labels(), std::vector<std::string>{label});
    EXPECT_FALSE(request_starting(site, "GET /popup").has_value());
    EXPECT_EQ(store_digest(m_database), before);

    // A report the bridge sends after its step ended is not taken either.
    std::size_t seen = calls().size();
    ASSERT_TRUE(m_shell->evaluate_script(
        label, R"(__tovikExecuteStep({runId: 'run_1', stepRunId: 'sr_done', attemptNumber: 1, stepType: 'wait',
                                     config: {milliseconds: 1}});)"));
    ASSERT_TRUE(spin_until([&] { return calls().size() >= seen + 1; }));
    // The refused report is the step's only one: its refusal is no failure of the step to
    // report again. A second report would follow the first within the same turn of the
    // page's work, well inside this wait.
    spin_until([] { return false; }, std::chrono::seconds(1));
    ASSERT_EQ(calls().size(), seen + 1);
    EXPECT_EQ(calls()[seen].command, "complete_live_step");
    EXPECT_EQ(store_digest(m_database), before);
}

TEST_F(WebsitePaneTest, EachProfileKeepsItsWebsiteDataAcrossRestartsUntilItIsCleared) {
    ::tovik::testing::LocalHttpServer site{std::string(k_remembering_page)};
    // Opens the profile's pane on the page and answers what the page found there before.
    auto visit = [&](const char* profile_id, const std::string& who) {
        const std::string label = ipc::focused_site_label(profile_id);
        if (m_shell->find_window(label)) {
            EXPECT_TRUE(m_shell->close(label));
        }
        auto pane = create_site_pane(m_application->handle(), profile_id, label, site.origin() + "/#" + who);
        EXPECT_TRUE(pane && m_shell->create_window(*pane));
        const std::string prefix = "GET /seen/" + who + "/";
        std::optional<std::string> seen;
        EXPECT_TRUE(spin_until([&] { return (seen = request_starting(site, prefix)).has_value(); }));
        return seen ? seen->substr(prefix.size(), seen->rfind(' ') - prefix.size()) : std::string("no visit");
    };
    EXPECT_EQ(visit("profile_1", "a1"), "none/none");
    EXPECT_EQ(visit("profile_2", "b1"), "none/none");
    EXPECT_EQ(visit("profile_1", "a2"), "a1/a1");

    // Give the web engine time to write its stores, then restart.
    spin_until([] { return false; }, std::chrono::seconds(2));
    stop_application();
    start_application();
    EXPECT_EQ(visit("profile_1", "a3"), "a2/a2");
    EXPECT_EQ(visit("profile_2", "b2"), "b1/b1");

    // Clearing the first profile, with its pane open, from a thread off the main one, once
    // the fixture's run on it has ended (a session a live run uses is not signed out of).
    MUST(MUST(store::open_database()).execute_batch("UPDATE worker_runs SET status='completed'"));
    auto cleared = std::async(std::launch::async, [this] {
        return clear_browser_profile(m_application->handle(), "profile_1");
    });
    ASSERT_TRUE(spin_until([&] { return cleared.wait_for(std::chrono::milliseconds(0)) == std::future_status::ready; }));
    auto outcome = cleared.get();
    ASSERT_TRUE(outcome) << outcome.error();
    EXPECT_EQ(visit("profile_1", "a4"), "none/none");
    EXPECT_EQ(visit("profile_2", "b3"), "b2/b2");

    // Clearing a profile whose pane was never opened since the start.
    stop_application();
    start_application();
    cleared = std::async(std::launch::async, [this] { return clear_browser_profile(m_application->handle(), "profile_2"); });
    ASSERT_TRUE(spin_until([&] { return cleared.wait_for(std::chrono::milliseconds(0)) == std::future_status::ready; }));
    outcome = cleared.get();
    ASSERT_TRUE(outcome) << outcome.error();
    spin_until([] { return false; }, std::chrono::seconds(1));
    EXPECT_EQ(m_shell->labels(), std::vector<std::string>{});
    EXPECT_EQ(visit("profile_2", "b4"), "none/none");
    EXPECT_EQ(visit("profile_1", "a5"), "a4/a4");
}

TEST_F(WebsitePaneTest, AScopedRunsPaneConnectsToNoLocalAddress) {
    ::tovik::testing::LocalHttpServer site{std::string(k_pinging_page)};
    auto pings = [&] {
        std::size_t count = 0;
        for (const std::string& line : site.requests())
            count += line.starts_with("GET /ping/") ? 1 : 0;
        return count;
    };
    const std::string label = ipc::focused_site_label(k_profile);
    auto pane = create_site_pane(m_application->handle(), k_profile, label, site.origin() + "/");
    ASSERT_TRUE(pane && m_shell->create_window(*pane));
    // Without declared websites the pane reaches the loopback site through its proxy.
    ASSERT_TRUE(spin_until([&] { return pings() >= 3; }));

    // The run now declares its websites: from the next connection on, only public
    // addresses are reached, whatever the page asks for.
    auto connection = MUST(store::open_database());
    MUST(connection.execute_batch(R"sql(
INSERT INTO worker_step_runs (id,worker_run_id,worker_step_id,position,status,started_at,attempt_count,step_type_snapshot,config_json_snapshot)
  VALUES ('sr_group','run_1','step_g',3,'running',1,1,'repeat_items','{}');
INSERT INTO repeat_item_runs (parent_step_run_id,worker_run_id,profile_id,attempt_number,config_json,item_count,failure_policy,status,created_at)
  VALUES ('sr_group','run_1','profile_1',1,'{"allowedWebsiteOrigins":["https://shop.example.com"]}',1,'stop','active',1);
)sql"));
    spin_until([] { return false; }, std::chrono::seconds(1));  // requests under way finish
    std::size_t scoped_at = pings();
    spin_until([] { return false; }, std::chrono::seconds(2));
    EXPECT_EQ(pings(), scoped_at);
}

TEST_F(WebsitePaneTest, ThePaneIsReadAndCapturedFromTheBridgeWorld) {
    ::tovik::testing::LocalHttpServer site(
        "<!doctype html><html><head><title>Shop</title><script>window.pageSecret = 'main world';</script></head>"
        "<body style='background:#3a6'>shop</body></html>");
    const std::string label = ipc::focused_site_label(k_profile);
    auto pane = create_site_pane(m_application->handle(), k_profile, label, site.origin() + "/");
    ASSERT_TRUE(pane && m_shell->create_window(*pane));
    ASSERT_TRUE(spin_until([&] {
        auto url = m_shell->current_url(label);
        return url && url->starts_with(site.origin());
    }));
    // The bridge world sees the page's document but none of the page's own globals.
    std::optional<Result<std::string>> read;
    m_shell->evaluate_script_for_text(
        label, "document.title + ' / ' + typeof window.pageSecret + ' / ' + typeof window.__tovikExecuteStep",
        [&](Result<std::string> answer) { read = std::move(answer); });
    ASSERT_TRUE(spin_until([&] { return read.has_value(); }));
    ASSERT_TRUE(*read) << read->error();
    EXPECT_EQ(**read, "Shop / undefined / function");

    std::optional<Result<std::string>> picture;
    m_shell->capture_png(label, [&](Result<std::string> png) { picture = std::move(png); });
    ASSERT_TRUE(spin_until([&] { return picture.has_value(); }));
    ASSERT_TRUE(*picture) << picture->error();
    auto capture = read_png_dimensions(**picture, "");
    ASSERT_TRUE(capture) << capture.error();
    EXPECT_GT(capture->width, 0u);
    EXPECT_GT(capture->height, 0u);
}

TEST_F(WebsitePaneTest, ThePagePickerTurnsAClickIntoOneSelectionReport) {
    MUST(MUST(store::open_database()).execute_batch("UPDATE worker_runs SET status='failed'"));
    ::tovik::testing::LocalHttpServer site(
        "<!doctype html><html><head><title>Shop</title></head><body>"
        "<a id='buy' href='/elsewhere' aria-label='Buy now' onclick=\"document.title='clicked'\">  Buy\n  it </a>"
        "</body></html>");
    const std::string label = ipc::focused_site_label(k_profile);
    auto pane = create_site_pane(m_application->handle(), k_profile, label, site.origin() + "/");
    ASSERT_TRUE(pane && m_shell->create_window(*pane));
    ASSERT_TRUE(spin_until([&] {
        auto url = m_shell->current_url(label);
        return url && url->starts_with(site.origin());
    }));
    auto count = [&](std::string_view command) {
        std::size_t found = 0;
        for (const RoutedCall& call : calls())
            if (call.command == command && call.label == label)
                ++found;
        return found;
    };
    ASSERT_TRUE(spin_until([&] { return count("focused_page_loaded") > 0; }));
    auto evaluate = [&](const std::string& script) {
        std::optional<Result<std::string>> read;
        m_shell->evaluate_script_for_text(label, script, [&](Result<std::string> answer) { read = std::move(answer); });
        EXPECT_TRUE(spin_until([&] { return read.has_value(); }));
        return read && *read ? **read : std::string("<failed>");
    };
    // Generations that cannot start a picker are refused by the page itself.
    EXPECT_EQ(evaluate("[0, -1, 1.5, 9007199254740992].map((g) => window.__tovikBeginPicker('add', 'r', g)).join()"),
              "false,false,false,false");

    auto picker = begin_element_selection(m_application->handle(), k_profile, "add");
    ASSERT_TRUE(picker) << picker.error();
    ASSERT_TRUE(spin_until([&] {
        auto window = m_shell->find_window(label);
        return count("focused_picker_ready") > 0 && window && window->visibility == shell::Visibility::Visible;
    }));
    EXPECT_EQ(evaluate("document.querySelector('#buy').click(); document.title + ' ' + location.pathname"), "Shop /");
    ASSERT_TRUE(spin_until([&] { return count("focused_element_selected") == 1; }));
    // The picker ended: a second click goes to the page again.
    EXPECT_EQ(evaluate("String(window.__tovikCancelPicker)"), "null");
    EXPECT_EQ(count("focused_element_selection_cancelled"), 0u);
}

TEST_F(WebsitePaneTest, AFocusedBrowserLaysItsPanesOverTheWorkspaceWindow) {
    ::tovik::testing::LocalHttpServer site("<!doctype html><html><body>shop</body></html>");
    auto connection = MUST(store::open_database());
    MUST(connection.execute_batch("UPDATE browser_profiles SET start_url='" + site.origin() + "/' WHERE id='profile_1'"));
    ASSERT_TRUE(m_shell->create_window({.label = "workspace-shell", .url = "tovik://localhost/index.html",
                                        .title = "Tovik", .size = {1440, 940}}));
    auto opened = std::async(std::launch::async, [this] {
        return open_browser_profile(m_application->handle(), k_profile);
    });
    ASSERT_TRUE(spin_until([&] { return opened.wait_for(std::chrono::milliseconds(0)) == std::future_status::ready; }));
    auto profile = opened.get();
    ASSERT_TRUE(profile) << profile.error();

    const std::string site_pane = ipc::focused_site_label(k_profile);
    const std::string controls = ipc::focused_shell_label(k_profile);
    auto viewport = [&](const std::string& label) {
        std::optional<Result<std::string>> read;
        m_shell->evaluate_script_for_text(label, "innerWidth + 'x' + innerHeight",
                                          [&](Result<std::string> answer) { read = std::move(answer); });
        EXPECT_TRUE(spin_until([&] { return read.has_value(); }));
        return read && *read ? **read : std::string("unread");
    };
    ASSERT_TRUE(spin_until([&] {
        auto url = m_shell->current_url(site_pane);
        return url && url->starts_with(site.origin());
    }));
    ASSERT_TRUE(spin_until([&] { return m_shell->current_url(controls).has_value(); }));
    EXPECT_EQ(m_shell->current_url(controls), browser_page_address(k_profile, std::nullopt));
    EXPECT_EQ(viewport(site_pane), "1160x876");
    EXPECT_EQ(viewport(controls), "1440x940");

    ASSERT_TRUE(m_shell->set_pane_bounds(site_pane, {280, 64}, {500, 400}));
    ASSERT_TRUE(spin_until([&] { return viewport(site_pane) == "500x400"; }, std::chrono::seconds(10)));
    ASSERT_TRUE(m_shell->hide(site_pane));
    EXPECT_EQ(m_shell->find_window(site_pane)->visibility, shell::Visibility::Hidden);
    EXPECT_EQ(m_shell->find_window(controls)->visibility, shell::Visibility::Visible);

    // A window the site opens is a sign-in window sharing the profile's session.
    ASSERT_TRUE(m_shell->evaluate_script(site_pane, "window.open('" + site.origin() + "/sign-in')"));
    std::string sign_in;
    ASSERT_TRUE(spin_until([&] {
        for (const std::string& label : m_shell->labels())
            if (label.starts_with(ipc::focused_auth_label(k_profile)))
                sign_in = label;
        auto url = sign_in.empty() ? std::nullopt : m_shell->current_url(sign_in);
        return url && *url == site.origin() + "/sign-in";
    }, std::chrono::seconds(20)));
    ASSERT_TRUE(spin_until([&] { return m_shell->find_window(sign_in)->visibility == shell::Visibility::Visible; },
                           std::chrono::seconds(5)));
    EXPECT_EQ(m_shell->find_window(sign_in)->title.substr(0, 7), "Sign in");
    ASSERT_TRUE(spin_until([&] { return viewport(sign_in) == "560x720"; }, std::chrono::seconds(10)))
        << viewport(sign_in);

    // A window opened with a size gets that size.
    ASSERT_TRUE(m_shell->evaluate_script(site_pane, "window.open('" + site.origin() +
                                                        "/sized', 'sized', 'width=480,height=600')"));
    std::string sized;
    ASSERT_TRUE(spin_until([&] {
        for (const std::string& label : m_shell->labels())
            if (label.starts_with(ipc::focused_auth_label(k_profile)) && label != sign_in)
                sized = label;
        auto url = sized.empty() ? std::nullopt : m_shell->current_url(sized);
        return url && *url == site.origin() + "/sized";
    }, std::chrono::seconds(20)));
    EXPECT_TRUE(spin_until([&] { return viewport(sized) == "480x600"; }, std::chrono::seconds(10))) << viewport(sized);
    ASSERT_TRUE(m_shell->close(sized));

    // The panes go with their window, and so does the sign-in window, which it owns.
    ASSERT_TRUE(m_shell->close("workspace-shell"));
    EXPECT_EQ(m_shell->labels(), std::vector<std::string>{});
}

TEST_F(WebsitePaneTest, ASignInWindowThatCannotBeBuiltIsReportedAndNotOpened) {
    ::tovik::testing::LocalHttpServer site("<!doctype html><html><body>shop</body></html>");
    ASSERT_TRUE(m_shell->create_window({.label = "workspace-shell", .url = "tovik://localhost/index.html",
                                        .title = "Tovik", .size = {1440, 940}}));
    const std::string label = ipc::focused_site_label(k_profile);
    auto pane = create_site_pane(m_application->handle(), k_profile, label, site.origin() + "/");
    ASSERT_TRUE(pane) << pane.error();
    // The sign-in window's own options, under a label that is taken, so building it fails.
    pane->new_window_handler = [this](shell::Shell&, const shell::NewWindowRequest& request) {
        auto options = open_sign_in_window(m_application->handle(), k_profile, request);
        if (options)
            options->label = "workspace-shell";
        return options;
    };
    ASSERT_TRUE(m_shell->create_window(*pane));
    ASSERT_TRUE(spin_until([&] {
        auto url = m_shell->current_url(label);
        return url && url->starts_with(site.origin());
    }));
    ::testing::internal::CaptureStderr();
    ASSERT_TRUE(m_shell->evaluate_script(label, "window.open('" + site.origin() + "/sign-in')"));
    spin_until([] { return false; }, std::chrono::seconds(2));
    const std::string errors = ::testing::internal::GetCapturedStderr();
    EXPECT_NE(errors.find("[focused-auth] Could not create the sign-in window.\n"), std::string::npos) << errors;
    EXPECT_EQ(m_shell->labels(), (std::vector<std::string>{label, "workspace-shell"}));
    EXPECT_FALSE(request_starting(site, "GET /sign-in").has_value());
}

// The titles of the toplevel windows of the process that belong to Tovik ("Tovik", "Sign
// in — Tovik", ...), hidden ones included.
std::vector<std::string> tovik_window_titles() {
    std::vector<std::string> titles;
    GList* windows = gtk_window_list_toplevels();
    for (GList* item = windows; item != nullptr; item = item->next) {
        const char* title = gtk_window_get_title(GTK_WINDOW(item->data));
        if (title != nullptr && std::string_view(title).ends_with("Tovik"))
            titles.emplace_back(title);
    }
    g_list_free(windows);
    return titles;
}

// The handlers a website pane and its sign-in window keep hold the application weakly: an
// application whose pane has opened a sign-in window goes, with its shell and every one of
// its windows, when its owner lets go of it, rather than owning itself and living on.
TEST_F(WebsitePaneTest, AnApplicationWhosePaneOpenedASignInWindowGoesWhenItIsReleased) {
    // The pane's network proxy asks the run authorities, which the program's services install.
    (void)app::start_program_services();
    ::tovik::testing::LocalHttpServer site("<!doctype html><html><body>shop</body></html>");
    const std::vector<std::string> before = tovik_window_titles();
    ASSERT_TRUE(m_shell->create_window({.label = "workspace-shell", .url = "tovik://localhost/index.html",
                                        .title = "Tovik", .size = {1440, 940}}));
    const std::string label = ipc::focused_site_label(k_profile);
    auto pane = create_site_pane(m_application->handle(), k_profile, label, site.origin() + "/");
    ASSERT_TRUE(pane) << pane.error();
    pane->new_window_handler = sign_in_window_handler(m_application->handle(), k_profile);
    ASSERT_TRUE(m_shell->create_window(*pane));
    ASSERT_TRUE(spin_until([&] {
        auto url = m_shell->current_url(label);
        return url && url->starts_with(site.origin());
    }));
    ASSERT_TRUE(m_shell->evaluate_script(label, "window.open('" + site.origin() + "/sign-in')"));
    ASSERT_TRUE(spin_until([&] {
        for (const std::string& open : m_shell->labels())
            if (open.starts_with(ipc::focused_auth_label(k_profile)))
                return m_shell->current_url(open) == site.origin() + "/sign-in";
        return false;
    }, std::chrono::seconds(20)));
    // The placements that follow the opening (the last about 800 ms later) have run.
    spin_until([] { return false; }, std::chrono::seconds(1));
    EXPECT_EQ(tovik_window_titles().size(), before.size() + 2);

    const shell::WeakAppHandle weak(m_application->handle());
    stop_application();
    EXPECT_FALSE(weak.lock().valid()) << "the application outlived its owner";
    EXPECT_EQ(tovik_window_titles(), before);
    // Nothing of the application is left for the loop to run.
    spin_until([] { return false; }, std::chrono::seconds(1));
    EXPECT_EQ(tovik_window_titles(), before);
}

}  // namespace
}  // namespace tovik::browser
