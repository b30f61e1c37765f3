// The desktop backend against a real display (run under Xvfb): pages served from the app
// origin under their policy, calls and their answers, events, navigation, website data
// kept per folder, how app pages and websites are painted, a window moved by a press on its
// page, the clipboard, the event loop and the closing work app pages finish before their
// windows go.

#include "platform/shell/gtk/gtk_shell.h"

#include <algorithm>
#include <chrono>
#include <deque>
#include <future>
#include <map>
#include <thread>

#include <gtest/gtest.h>
#include <gtk/gtk.h>
#include <webkit2/webkit2.h>
#include <nlohmann/json.hpp>

#include "platform/shell/event_payload.h"
#include "platform/shell/gtk/gtk_clipboard.h"
#include "platform/shell/main_thread_call.h"
#include "platform/test_environment.h"
#include "platform/gtk/local_http_server.h"
#include "platform/gtk/spin_main_loop.h"
// Xlib's macros come last.
#include "platform/gtk/screen_pointer.h"

namespace tovik::platform::shell::gtk {
namespace {

using nlohmann::json;

constexpr const char* app_page = R"(<!doctype html>
<html><head><meta charset="utf-8">
<script>window.webkit.messageHandlers.tovik.postMessage({cmd: 'inline_ran'});</script>
<script type="module" src="/main.js"></script></head><body>app</body></html>)";

constexpr const char* app_module = R"(
const post = (cmd, args) => window.webkit.messageHandlers.tovik.postMessage({cmd, args});
window.__tovikDispatchEvent = (name, payload) => post('event_seen', {name, payload});
const answer = JSON.parse(await post('page_ready', {href: location.href}));
post('answer_seen', {answer});
)";

// A website page: keeps a value in its origin's storage and reports what it found.
constexpr const char* site_page = R"(<!doctype html>
<html><head><meta charset="utf-8"><script>
const post = (cmd, args) => window.webkit.messageHandlers.tovik.postMessage({cmd, args});
window.__tovikDispatchEvent = (name, payload) => post('site_event', {name});
const before = localStorage.getItem('who');
localStorage.setItem('who', location.hash);
post('site_ready', {before});
</script></head><body>site</body></html>)";

class GtkShellTest : public ::testing::Test {
protected:
    void SetUp() override {
        m_pages["/index.html"] = {"text/html; charset=utf-8", app_page,
                                  "default-src 'self'; script-src 'self'"};
        m_pages["/main.js"] = {"text/javascript; charset=utf-8", app_module, std::nullopt};
        GtkShellOptions options;
        options.serve_app_page = [this](std::string_view path) -> Result<AppPageResponse> {
            m_requests.emplace_back(path);
            auto found = m_pages.find(std::string(path));
            if (found == m_pages.end())
                return fail("No page at " + std::string(path) + ".");
            return found->second;
        };
        auto shell = GtkShell::create(std::move(options));
        ASSERT_TRUE(shell) << shell.error();
        m_shell = std::move(*shell);
        m_shell->set_call_router([this](InvokeCall& call) { m_calls.push_back(std::move(call)); });
    }

    void TearDown() override {
        for (auto& call : m_calls)
            if (!call.responder.answered())
                call.responder.resolve(nullptr);
        m_shell.reset();
    }

    bool spin_until(const std::function<bool()>& done) { return testing::spin_main_loop_until(done); }

    const InvokeCall* find_call(std::string_view command, std::string_view label = {}) {
        for (auto& call : m_calls)
            if (call.command == command && (label.empty() || call.webview_label == label))
                return &call;
        return nullptr;
    }

    InvokeCall& wait_for_call(std::string_view command, std::string_view label = {}) {
        const InvokeCall* found = nullptr;
        bool arrived = spin_until([&] { return (found = find_call(command, label)) != nullptr; });
        EXPECT_TRUE(arrived) << "no call " << command;
        if (!arrived)
            throw std::runtime_error("no call");
        return const_cast<InvokeCall&>(*found);
    }

    WindowOptions window(std::string label, std::string url) {
        WindowOptions options;
        options.label = std::move(label);
        options.url = std::move(url);
        options.title = "Test";
        options.size = {640, 480};
        return options;
    }

    std::map<std::string, AppPageResponse> m_pages;
    std::vector<std::string> m_requests;
    std::deque<InvokeCall> m_calls;
    std::unique_ptr<GtkShell> m_shell;
};

TEST_F(GtkShellTest, PageCallsNameTheirViewAndPageAndGetEitherAnswer) {
    ASSERT_TRUE(m_shell->create_window(window("app", "tovik://localhost/index.html?x=1")));

    InvokeCall& ready = wait_for_call("page_ready");
    EXPECT_EQ(ready.webview_label, "app");
    EXPECT_EQ(ready.page_url, "tovik://localhost/index.html?x=1");
    ASSERT_TRUE(ready.body.is_json());
    EXPECT_EQ(ready.body.json(), json({{"href", "tovik://localhost/index.html?x=1"}}));
    EXPECT_EQ(m_shell->current_url("app"), "tovik://localhost/index.html?x=1");

    // Answered from another thread, as an asynchronous command does.
    std::thread([&] { ready.responder.resolve(json{{"n", 2}}); }).join();
    InvokeCall& seen = wait_for_call("answer_seen");
    EXPECT_EQ(seen.body.json(), json({{"answer", {{"ok", {{"n", 2}}}}}}));

    ASSERT_TRUE(m_shell->evaluate_script(
        "app", "window.webkit.messageHandlers.tovik.postMessage({cmd: 'second'})"
               ".then(answer => window.webkit.messageHandlers.tovik.postMessage("
               "{cmd: 'second_seen', args: {answer: JSON.parse(answer)}}))"));
    InvokeCall& second = wait_for_call("second");
    EXPECT_TRUE(second.body.is_json() && second.body.json().is_null());
    second.responder.reject_with_text("Refused.");
    EXPECT_EQ(wait_for_call("second_seen").body.json(), json({{"answer", {{"error", "Refused."}}}}));

    // A written answer reaches the page as it stands, its keys in the writer's order.
    ASSERT_TRUE(m_shell->evaluate_script(
        "app", "window.webkit.messageHandlers.tovik.postMessage({cmd: 'written'})"
               ".then(answer => window.webkit.messageHandlers.tovik.postMessage("
               "{cmd: 'written_seen', args: {keys: Object.keys(JSON.parse(answer).ok)}}))"));
    wait_for_call("written").responder.resolve(AnswerBody::from_text(R"({"workerId":"w1","id":"v1"})"));
    EXPECT_EQ(wait_for_call("written_seen").body.json(), json({{"keys", {"workerId", "id"}}}));

    // The page's policy header kept its inline script from running.
    EXPECT_EQ(find_call("inline_ran"), nullptr);
    EXPECT_EQ(m_requests, (std::vector<std::string>{"/index.html", "/main.js"}));
}

// A message nested deeper than the JSON reader allows never reaches a command: the page
// receives the reader's refusal as its call's failure, and the shell goes on serving.
TEST_F(GtkShellTest, AMessageNestedTooDeeplyIsRefusedWithTheReadersText) {
    ASSERT_TRUE(m_shell->create_window(window("app", "tovik://localhost/index.html")));
    wait_for_call("page_ready").responder.resolve(nullptr);
    // Depths around the limit: a value 100,000 deep was never delivered to the shell by
    // WebKitGTK 2.50 here (its page got no answer either), so it cannot be sent this way.
    for (int levels : {128, 200}) {
        SCOPED_TRACE(levels);
        const std::string seen = "deep_seen_" + std::to_string(levels);
        ASSERT_TRUE(m_shell->evaluate_script(
            "app", "(() => { let deep = 1; for (let i = 0; i < " + std::to_string(levels) +
                       "; ++i) deep = [deep];"
                       " const post = (cmd, args) => window.webkit.messageHandlers.tovik.postMessage({cmd, args});"
                       " Promise.resolve().then(() => post('deep', deep))"
                       ".then(answer => post('" + seen + "', {answer: JSON.parse(answer)}),"
                       " failure => post('" + seen + "', {failure: String(failure)})); })()"));
        InvokeCall& answered = wait_for_call(seen);
        ASSERT_TRUE(answered.body.is_json());
        SCOPED_TRACE(answered.body.json().dump());
        EXPECT_TRUE(answered.body.json()["answer"]["error"].get<std::string>().starts_with(
            "recursion limit exceeded at line 1 column "));
        EXPECT_EQ(find_call("deep"), nullptr);
    }
    ASSERT_TRUE(m_shell->evaluate_script("app", "window.webkit.messageHandlers.tovik.postMessage({cmd: 'after'})"));
    wait_for_call("after");
}

TEST_F(GtkShellTest, EventsReachAppPagesAndNeverWebsites) {
    testing::LocalHttpServer site(site_page);
    ASSERT_TRUE(m_shell->create_window(window("app", "tovik://localhost/index.html")));
    ASSERT_TRUE(m_shell->create_window(window("site", site.origin() + "/#s")));
    wait_for_call("page_ready").responder.resolve(nullptr);
    wait_for_call("site_ready").responder.resolve(nullptr);

    std::thread([&] { m_shell->emit_event("focused-run-state", json{{"runId", "r1"}}); }).join();
    InvokeCall& seen = wait_for_call("event_seen");
    EXPECT_EQ(seen.webview_label, "app");
    EXPECT_EQ(seen.body.json(), json({{"name", "focused-run-state"}, {"payload", {{"runId", "r1"}}}}));
    // A payload written as text reaches the page as the value it is the text of.
    EventPayloadObject written;
    written.add_integer("position", -1);
    written.add_text("stepLabel", "Caf\u00e9 \"list\"\n\\");
    std::thread([&] { m_shell->emit_event_text("written-state", written.take()); }).join();
    const InvokeCall* written_seen = nullptr;
    ASSERT_TRUE(spin_until([&] {
        for (const auto& call : m_calls)
            if (call.command == "event_seen" && call.body.json().value("name", "") == "written-state")
                written_seen = &call;
        return written_seen != nullptr;
    }));
    EXPECT_EQ(written_seen->webview_label, "app");
    EXPECT_EQ(written_seen->body.json()["payload"], json({{"position", -1}, {"stepLabel", "Caf\u00e9 \"list\"\n\\"}}));

    // Scripts run in a view in the order they are sent, so an event that had gone to the
    // website would have been reported before this probe.
    ASSERT_TRUE(m_shell->evaluate_script("site", "post('site_probe', {})"));
    wait_for_call("site_probe");
    EXPECT_EQ(find_call("site_event"), nullptr);
}

TEST_F(GtkShellTest, NavigationFilterDecidesAndCallsAreJudgedByTheCommittedPage) {
    std::vector<std::string> asked;
    std::vector<std::pair<PageLoad, std::string>> loads;
    WindowOptions options = window("app", "tovik://localhost/index.html");
    options.navigation_filter = [&](std::string_view url) {
        asked.emplace_back(url);
        return url == "tovik://localhost/index.html";
    };
    options.page_load_observer = [&](PageLoad event, std::string_view url) {
        loads.emplace_back(event, url);
    };
    ASSERT_TRUE(m_shell->create_window(options));
    wait_for_call("page_ready").responder.resolve(nullptr);
    ASSERT_TRUE(spin_until([&] { return loads.size() == 3; }));
    EXPECT_EQ(loads, (std::vector<std::pair<PageLoad, std::string>>{
                         {PageLoad::Started, "tovik://localhost/index.html"},
                         {PageLoad::Committed, "tovik://localhost/index.html"},
                         {PageLoad::Finished, "tovik://localhost/index.html"}}));

    ASSERT_TRUE(m_shell->evaluate_script("app", "location.href = 'tovik://localhost/other.html'"));
    ASSERT_TRUE(spin_until([&] { return asked.size() == 2; }));
    EXPECT_EQ(asked[1], "tovik://localhost/other.html");
    ASSERT_TRUE(m_shell->evaluate_script(
        "app", "window.webkit.messageHandlers.tovik.postMessage({cmd: 'probe'})"));
    EXPECT_EQ(wait_for_call("probe").page_url, "tovik://localhost/index.html");
    EXPECT_EQ(m_shell->current_url("app"), "tovik://localhost/index.html");
    EXPECT_EQ(std::ranges::count(m_requests, "/other.html"), 0);
}

// From the moment the program's end is asked for, the shell opens no window and starts no
// load, neither for the program nor for a page that sends itself on: WebKit would start a
// web process for it while the end waits for the others and kills those that outlive it.
TEST_F(GtkShellTest, OnceTheEndIsAskedForNoWindowOpensAndNoPageLoads) {
    testing::LocalHttpServer site(site_page);
    std::vector<std::pair<PageLoad, std::string>> loads;
    WindowOptions options = window("site", site.origin() + "/#a");
    options.page_load_observer = [&](PageLoad event, std::string_view url) { loads.emplace_back(event, url); };
    ASSERT_TRUE(m_shell->create_window(options));
    wait_for_call("site_ready").responder.resolve(nullptr);
    // Its first load has begun, replaced the blank document and finished.
    ASSERT_TRUE(spin_until([&] { return loads.size() == 3; }));

    m_shell->exit(0);
    struct Case {
        const char* name;
        std::function<Result<>()> ask;
    };
    const Case cases[] = {
        {"a window", [&] { return m_shell->create_window(window("late", site.origin() + "/late-window")); }},
        {"a load", [&] { return m_shell->load_url("site", site.origin() + "/late-load"); }},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        auto asked = c.ask();
        ASSERT_FALSE(asked);
        EXPECT_EQ(asked.error(), "Tovik is closing its windows.");
        EXPECT_TRUE(asked.error().is(ErrorKind::closing));
    }
    // The page's own navigation is decided long before its later request arrives.
    ASSERT_TRUE(m_shell->evaluate_script(
        "site", "location.href = '/late-page'; setTimeout(() => fetch('/after'), 500);"));
    const auto asked_for = [&](const std::string& line) {
        auto requests = site.requests();
        return std::ranges::any_of(requests, [&](const std::string& request) { return request.starts_with(line); });
    };
    ASSERT_TRUE(spin_until([&] { return asked_for("GET /after"); }));
    EXPECT_FALSE(asked_for("GET /late"));
    EXPECT_EQ(loads.size(), 3u);
    EXPECT_EQ(m_shell->labels(), std::vector<std::string>{"site"});
}

TEST_F(GtkShellTest, APageOnItsWayOutIsStillJudgedByItsOwnAddress) {
    testing::SilentServer elsewhere;
    const std::string target = elsewhere.origin() + "/";
    struct Case {
        const char* label;
        bool by_page;  // the page navigates itself, or the program asks the shell
    };
    for (const Case& c : {Case{"asked", false}, Case{"itself", true}}) {
        SCOPED_TRACE(c.label);
        int starts = 0;
        WindowOptions options = window(c.label, "tovik://localhost/index.html");
        options.page_load_observer = [&](PageLoad event, std::string_view) {
            starts += event == PageLoad::Started ? 1 : 0;
        };
        ASSERT_TRUE(m_shell->create_window(options));
        wait_for_call("page_ready", c.label).responder.resolve(nullptr);

        // The old page runs on until the new one commits, which never happens here; the
        // engine's own address may already name the new one.
        if (c.by_page)
            ASSERT_TRUE(m_shell->evaluate_script(c.label, "location.href = '" + target + "'"));
        else
            ASSERT_TRUE(m_shell->load_url(c.label, target));
        ASSERT_TRUE(spin_until([&] { return starts == 2; }));
        ASSERT_TRUE(m_shell->evaluate_script(
            c.label, "window.webkit.messageHandlers.tovik.postMessage({cmd: 'probe'})"));
        EXPECT_EQ(wait_for_call("probe", c.label).page_url, "tovik://localhost/index.html");
        EXPECT_EQ(m_shell->current_url(c.label), "tovik://localhost/index.html");
    }
}

// A website's page that sends itself on: the first document moves when told to, the second a
// second after it loaded, the third stays.
constexpr const char* moving_page = R"(<!doctype html>
<html><head><meta charset="utf-8"><script>
const n = Number(new URLSearchParams(location.search).get('n') || '0');
if (n === 1) setTimeout(() => location.replace('/moving?n=2'), 1000);
</script></head><body>moving</body></html>)";

// A load asked for while the page it leaves has a document of its own move on its way: the
// engine names the asked address from the moment it is asked, and that document commits
// under it. The commit is the move's, not the asked load's: when the document then moves
// again by itself, the asked load is still the one made, and the page ends where it was sent.
TEST_F(GtkShellTest, ADocumentThatCommitsWhileALoadIsAskedIsNotTakenForThatLoad) {
    testing::LocalHttpServer site(std::map<std::string, testing::SiteAnswer>{
        {"GET /moving", testing::SiteAnswer{.body = moving_page}},
        {"GET /asked", testing::SiteAnswer{.body = "<!doctype html><p>asked</p>", .delay = std::chrono::seconds(3)}},
    });
    std::vector<std::pair<PageLoad, std::string>> loads;
    WindowOptions options = window("site", site.origin() + "/moving?n=0");
    options.page_bridge_script = "";
    options.page_load_observer = [&](PageLoad event, std::string_view url) { loads.emplace_back(event, url); };
    std::vector<std::string> failures;
    options.load_failure_observer = [&](const PageLoadFailure& failure) { failures.push_back(failure.url); };
    ASSERT_TRUE(m_shell->create_window(options));
    const auto finished = [&](const std::string& address) {
        return std::ranges::count(loads, std::pair<PageLoad, std::string>{PageLoad::Finished, address}) > 0;
    };
    ASSERT_TRUE(spin_until([&] { return finished(site.origin() + "/moving?n=0"); }));

    // The load is asked once the engine was let take the move's answer and its page's process
    // has committed the document, before the shell has heard of that commit.
    struct Asking {
        GtkShell* shell;
        std::string moved_to;
        std::string asked;
        bool done = false;
    } asking{m_shell.get(), site.origin() + "/moving?n=1", site.origin() + "/asked"};
    const guint signal = g_signal_lookup("decide-policy", WEBKIT_TYPE_WEB_VIEW);
    const gulong hook = g_signal_add_emission_hook(
        signal, 0,
        [](GSignalInvocationHint*, guint, const GValue* values, gpointer data) -> gboolean {
            auto* asking = static_cast<Asking*>(data);
            if (asking->done || g_value_get_enum(&values[2]) != WEBKIT_POLICY_DECISION_TYPE_RESPONSE)
                return TRUE;
            auto* decision = WEBKIT_RESPONSE_POLICY_DECISION(g_value_get_object(&values[1]));
            const char* uri = webkit_uri_response_get_uri(webkit_response_policy_decision_get_response(decision));
            if (uri == nullptr || asking->moved_to != uri)
                return TRUE;
            asking->done = true;
            g_idle_add_full(
                G_PRIORITY_HIGH,
                [](gpointer data) -> gboolean {
                    auto* asking = static_cast<Asking*>(data);
                    // The shell is busy meanwhile: the commit waits for it, the load does not.
                    std::this_thread::sleep_for(std::chrono::milliseconds(300));
                    EXPECT_TRUE(asking->shell->load_url("site", asking->asked));
                    return G_SOURCE_REMOVE;
                },
                asking, nullptr);
            return TRUE;
        },
        &asking, nullptr);
    ASSERT_TRUE(m_shell->evaluate_script("site", "location.replace('/moving?n=1')"));
    // The page itself says where it is, as the shell's own account could be mistaken.
    std::string shown;
    const auto shows = [&](const std::string& address) {
        bool answered = false;
        m_shell->evaluate_script_for_text("site", "location.href", [&](Result<std::string> href) {
            shown = href ? *href : std::string();
            answered = true;
        });
        testing::spin_main_loop_until([&] { return answered; }, std::chrono::seconds(5));
        return shown == address;
    };
    const bool ended = testing::spin_main_loop_until(
        [&] { return asking.done && finished(asking.asked) && shows(asking.asked); }, std::chrono::seconds(20));
    g_signal_remove_emission_hook(signal, hook);
    ASSERT_TRUE(asking.done);
    EXPECT_TRUE(ended) << shown;
    EXPECT_EQ(m_shell->current_url("site"), asking.asked);
    EXPECT_EQ(std::ranges::count_if(site.requests(),
                                    [](const std::string& request) { return request.starts_with("GET /moving?n=2 "); }),
              0);
    EXPECT_EQ(failures, std::vector<std::string>{});
    // Each commit is told under its own document's address.
    std::vector<std::string> commits;
    for (const auto& [event, address] : loads)
        if (event == PageLoad::Committed)
            commits.push_back(address);
    EXPECT_EQ(commits, (std::vector<std::string>{site.origin() + "/moving?n=0", asking.moved_to, asking.asked}));

    // A load of a place within a page commits under the whole address, as the page names it.
    const std::string within = site.origin() + "/moving?n=3#there";
    ASSERT_TRUE(m_shell->load_url("site", within));
    EXPECT_TRUE(testing::spin_main_loop_until([&] { return finished(within) && shows(within); },
                                              std::chrono::seconds(20)))
        << shown;
    EXPECT_EQ(m_shell->current_url("site"), within);
}

TEST_F(GtkShellTest, EachDataFolderKeepsItsOwnWebsiteData) {
    testing::TemporaryDirectory folders;
    testing::LocalHttpServer site(site_page);
    auto open = [&](std::string label, const char* folder) {
        WindowOptions options = window(label, site.origin() + "/#" + label);
        options.data_directory = folders.path() / folder;
        EXPECT_TRUE(m_shell->create_window(options));
        InvokeCall& ready = wait_for_call("site_ready", label);
        ready.responder.resolve(nullptr);
        return ready.body.json().at("before");
    };
    EXPECT_EQ(open("first", "profile-a"), json(nullptr));
    EXPECT_EQ(open("second", "profile-a"), json("#first"));  // same folder: shared
    EXPECT_EQ(open("third", "profile-b"), json(nullptr));    // another folder: apart
}

// The web view of the window titled `title`, found as a person would find the window.
WebKitWebView* web_view_of_window(const char* title) {
    GList* windows = gtk_window_list_toplevels();
    WebKitWebView* found = nullptr;
    for (GList* at = windows; at != nullptr && found == nullptr; at = at->next) {
        GtkWindow* window = GTK_WINDOW(at->data);
        const char* its_title = gtk_window_get_title(window);
        if (its_title == nullptr || std::string_view(its_title) != title)
            continue;
        GtkWidget* overlay = gtk_bin_get_child(GTK_BIN(window));
        GtkWidget* child = overlay != nullptr ? gtk_bin_get_child(GTK_BIN(overlay)) : nullptr;
        if (child != nullptr && WEBKIT_IS_WEB_VIEW(child))
            found = WEBKIT_WEB_VIEW(child);
    }
    g_list_free(windows);
    return found;
}

TEST_F(GtkShellTest, AppPagesPaintOnTheCpuAndWebsitesKeepTheEngineDefault) {
    testing::TemporaryDirectory folders;
    WindowOptions app = window("app", "");
    app.title = "app";
    WindowOptions site = window("site", "");
    site.title = "site";
    site.data_directory = folders.path() / "profile";
    WindowOptions bridged = window("bridged", "");
    bridged.title = "bridged";
    bridged.page_bridge_script = "void 0;";
    for (const auto* options : {&app, &site, &bridged})
        ASSERT_TRUE(m_shell->create_window(*options));

    struct Case {
        const char* title;
        bool cpu_only;
    };
    for (const Case& c : {Case{"app", true}, Case{"site", false}, Case{"bridged", false}}) {
        SCOPED_TRACE(c.title);
        WebKitWebView* view = web_view_of_window(c.title);
        ASSERT_NE(view, nullptr);
        auto policy = webkit_settings_get_hardware_acceleration_policy(webkit_web_view_get_settings(view));
        EXPECT_EQ(policy == WEBKIT_HARDWARE_ACCELERATION_POLICY_NEVER, c.cpu_only);
    }
}

TEST_F(GtkShellTest, APaneOverTheWholeWindowFollowsItsSizeAndItsPageSeesEachChange) {
    WindowOptions host = window("host", "tovik://localhost/index.html");
    host.title = "host";
    host.size = {900, 700};
    ASSERT_TRUE(m_shell->create_window(host));
    WindowOptions whole = window("whole", "tovik://localhost/index.html");
    whole.parent = "host";
    whole.extent = PaneExtent::whole_window;
    WindowOptions placed = window("placed", "tovik://localhost/index.html");
    placed.parent = "host";
    placed.position = {100, 50};
    placed.size = {300, 200};
    for (const auto* options : {&whole, &placed})
        ASSERT_TRUE(m_shell->create_window(*options));
    for (const char* label : {"host", "whole", "placed"})
        wait_for_call("page_ready", label).responder.resolve(nullptr);

    // Each page tells its viewport now and at each resize.
    const std::string report =
        "const tell = () => window.webkit.messageHandlers.tovik.postMessage("
        "{cmd: 'viewport', args: {size: innerWidth + 'x' + innerHeight}});"
        "addEventListener('resize', tell); tell();";
    auto viewport_of = [&](std::string_view label) {
        std::string last;
        for (const auto& call : m_calls)
            if (call.command == "viewport" && call.webview_label == label)
                last = call.body.json().value("size", "");
        return last;
    };
    for (const char* label : {"whole", "placed"})
        ASSERT_TRUE(m_shell->evaluate_script(label, report));
    ASSERT_TRUE(spin_until([&] { return viewport_of("whole") == "900x700" && viewport_of("placed") == "300x200"; }))
        << viewport_of("whole") << " " << viewport_of("placed");

    WebKitWebView* host_view = web_view_of_window("host");
    ASSERT_NE(host_view, nullptr);
    GtkWindow* host_window = GTK_WINDOW(gtk_widget_get_toplevel(GTK_WIDGET(host_view)));
    for (Size size : {Size{700, 500}, Size{1000, 760}}) {
        SCOPED_TRACE(std::to_string(size.width) + "x" + std::to_string(size.height));
        gtk_window_resize(host_window, size.width, size.height);
        const std::string expected = std::to_string(size.width) + "x" + std::to_string(size.height);
        EXPECT_TRUE(spin_until([&] { return viewport_of("whole") == expected; })) << viewport_of("whole");
        EXPECT_EQ(viewport_of("placed"), "300x200");
    }
}

using testing::ScreenPointer;

// A press on the page that asks to move its window (the workspace's drag regions) moves it
// while the button is held, and the window stays where the release left it; a call that
// arrives once the button is up moves nothing, and the window does not follow the pointer
// afterwards. Under an X server without a window manager GTK moves the window itself.
TEST_F(GtkShellTest, AWindowMovesFromThePressHeldOnItsPageUntilTheButtonIsUp) {
    ScreenPointer pointer;
    ASSERT_TRUE(pointer.ready());
    WindowOptions options = window("moved", "tovik://localhost/index.html");
    options.title = "moved";
    ASSERT_TRUE(m_shell->create_window(options));
    wait_for_call("page_ready", "moved").responder.resolve(nullptr);
    ASSERT_TRUE(m_shell->evaluate_script(
        "moved", "for (const kind of ['pointerdown', 'pointerup']) addEventListener(kind, () => "
                 "window.webkit.messageHandlers.tovik.postMessage({cmd: kind}));"));
    WebKitWebView* view = web_view_of_window("moved");
    ASSERT_NE(view, nullptr);
    GdkWindow* shown = gtk_widget_get_window(gtk_widget_get_toplevel(GTK_WIDGET(view)));
    ASSERT_TRUE(spin_until([&] { return shown != nullptr && gdk_window_is_viewable(shown); }));
    auto origin = [&] {
        int x = 0;
        int y = 0;
        gdk_window_get_origin(shown, &x, &y);
        return std::pair(x, y);
    };
    auto count = [&](std::string_view command) {
        return std::ranges::count_if(m_calls, [&](const InvokeCall& call) { return call.command == command; });
    };
    auto spin_a_while = [&] {
        const auto until = std::chrono::steady_clock::now() + std::chrono::milliseconds(300);
        spin_until([&] { return std::chrono::steady_clock::now() > until; });
    };

    // No press is held: nothing moves.
    const std::string refusal = "The window moves only while the button pressed on it is held.";
    auto refused = m_shell->start_dragging("moved");
    ASSERT_FALSE(refused);
    EXPECT_EQ(refused.error(), refusal);

    // Pressed and held: the window follows the pointer until the release, and no further.
    const auto [left, top] = origin();
    pointer.move(left + 60, top + 40);
    pointer.press();
    ASSERT_TRUE(spin_until([&] { return count("pointerdown") == 1; }));
    ASSERT_TRUE(m_shell->start_dragging("moved"));
    for (int step = 1; step <= 5; ++step) {
        pointer.move(left + 60 + 20 * step, top + 40 + 10 * step);
        spin_a_while();
    }
    pointer.release();
    ASSERT_TRUE(spin_until([&] { return origin() == std::pair(left + 100, top + 50); }))
        << origin().first << "," << origin().second;
    pointer.move(left + 400, top + 300);
    spin_a_while();
    EXPECT_EQ(origin(), std::pair(left + 100, top + 50));

    // Pressed and let go before the page's call arrives: the call moves nothing and the
    // window stays where it is as the pointer goes on.
    // (The release that ended the move went to the move, not to the page.)
    const auto ups = count("pointerup");
    pointer.move(left + 160, top + 90);
    pointer.press();
    pointer.release();
    ASSERT_TRUE(spin_until([&] { return count("pointerup") == ups + 1; }));
    refused = m_shell->start_dragging("moved");
    EXPECT_FALSE(refused);
    pointer.move(left + 500, top + 350);
    spin_a_while();
    EXPECT_EQ(origin(), std::pair(left + 100, top + 50));
}

TEST_F(GtkShellTest, WindowsAreFoundTitledHiddenAndClosedByLabel) {
    WindowOptions options = window("one", "");
    options.visibility = Visibility::Hidden;
    ASSERT_TRUE(m_shell->create_window(options));
    EXPECT_EQ(m_shell->create_window(options).error(), "A window labelled one already exists.");
    ASSERT_TRUE(m_shell->create_window(window("two", "")));

    auto one = m_shell->find_window("one");
    ASSERT_TRUE(one);
    EXPECT_EQ(one->visibility, Visibility::Hidden);
    ASSERT_TRUE(m_shell->set_title("one", "Tovik"));
    ASSERT_TRUE(m_shell->show("one"));
    ASSERT_TRUE(m_shell->focus("one"));
    one = m_shell->find_window("one");
    EXPECT_EQ(one->title, "Tovik");
    EXPECT_EQ(one->visibility, Visibility::Visible);
    EXPECT_FALSE(m_shell->current_url("one").has_value());

    ASSERT_TRUE(m_shell->close("one"));
    EXPECT_EQ(m_shell->labels(), std::vector<std::string>{"two"});
    struct Case {
        const char* name;
        Result<> result;
    };
    Case cases[] = {
        {"hide", m_shell->hide("one")},
        {"show", m_shell->show("one")},
        {"close", m_shell->close("one")},
        {"load", m_shell->load_url("one", "tovik://localhost/index.html")},
        {"script", m_shell->evaluate_script("one", "1")},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        ASSERT_FALSE(c.result);
        EXPECT_EQ(c.result.error(), "No window or web view is labelled one.");
    }
}

TEST_F(GtkShellTest, WindowsBelongToTheMainThread) {
    Result<> made;
    std::thread([&] { made = m_shell->create_window(window("elsewhere", "")); }).join();
    ASSERT_FALSE(made);
    EXPECT_EQ(made.error(), "The shell's windows belong to the main thread.");
    EXPECT_TRUE(m_shell->labels().empty());
}

// Queries that cannot fail are the main thread's to answer, whichever thread asks: the
// scheduler and the blocking pool get what the main thread sees, never "absent" because of
// the thread they ask from. A closing shell answers at once, and says why.
TEST_F(GtkShellTest, QueriesFromAnotherThreadGetTheMainThreadsAnswer) {
    ASSERT_TRUE(m_shell->create_window(window("kept", "tovik://localhost/index.html")));
    ASSERT_TRUE(spin_until([&] { return m_shell->current_url("kept").has_value(); }));
    struct Asked {
        std::optional<WindowInfo> found;
        std::optional<WindowInfo> missing;
        std::vector<std::string> labels;
        std::optional<std::string> address;
    };
    auto ask = [this] {
        return std::async(std::launch::async, [this] {
            return Asked{m_shell->find_window("kept"), m_shell->find_window("gone"), m_shell->labels(),
                         m_shell->current_url("kept")};
        });
    };
    auto asked = ask();
    ASSERT_TRUE(spin_until([&] { return asked.wait_for(std::chrono::milliseconds(0)) == std::future_status::ready; }));
    Asked open = asked.get();
    ASSERT_TRUE(open.found.has_value());
    EXPECT_EQ(open.found->title, "Test");
    EXPECT_EQ(open.found->visibility, Visibility::Visible);
    EXPECT_FALSE(open.missing.has_value());
    EXPECT_EQ(open.labels, std::vector<std::string>{"kept"});
    EXPECT_EQ(open.address, "tovik://localhost/index.html");

    m_shell->exit(0);
    EXPECT_TRUE(m_shell->closing().stop_requested());
    ::testing::internal::CaptureStderr();
    const auto began = std::chrono::steady_clock::now();
    Asked closing = ask().get();  // nothing turns the main loop now
    EXPECT_LT(std::chrono::steady_clock::now() - began, std::chrono::seconds(10));
    const std::string said = ::testing::internal::GetCapturedStderr();
    EXPECT_FALSE(closing.found.has_value());
    EXPECT_NE(said.find("[tovik-shell] find_window could not be answered: Tovik is closing its windows.\n"),
              std::string::npos)
        << said;
}

// Work that must run on the main thread, asked for there, is done at once rather than
// posted behind the caller, which would wait out its deadline for itself.
TEST_F(GtkShellTest, WorkAskedForOnTheMainThreadIsDoneThereAtOnce) {
    ASSERT_TRUE(m_shell->create_window(window("kept", "tovik://localhost/index.html")));
    const auto began = std::chrono::steady_clock::now();
    auto answer = call_on_main<std::string>(
        *m_shell, began + std::chrono::seconds(20),
        [this](MainThreadCompletion<std::string> done) {
            auto found = m_shell->find_window("kept");
            done(found ? Result<std::string>(found->title) : Result<std::string>(fail("no window")));
        },
        {"closing", "timed out"});
    ASSERT_TRUE(answer) << answer.error();
    EXPECT_EQ(*answer, "Test");
    EXPECT_LT(std::chrono::steady_clock::now() - began, std::chrono::seconds(10));
}

// A command ending on a worker thread can hold the last handle on the application; the
// shell it lets go still closes its windows on the main thread, later.
TEST_F(GtkShellTest, AShellLetGoOnAWorkerThreadClosesItsWindowsOnTheMainThread) {
    ASSERT_TRUE(m_shell->create_window(window("kept", "")));
    auto open_windows = [] {
        GList* windows = gtk_window_list_toplevels();
        guint count = g_list_length(windows);
        g_list_free(windows);
        return count;
    };
    const guint before = open_windows();
    std::thread([shell = std::move(m_shell)]() mutable { shell.reset(); }).join();
    EXPECT_EQ(open_windows(), before);
    EXPECT_TRUE(spin_until([&] { return open_windows() == before - 1; }));
}

TEST_F(GtkShellTest, EventLoopRunsReadyThenPostedTasksUntilExit) {
    std::vector<std::string> order;
    int code = m_shell->run_event_loop([&] {
        order.push_back("ready");
        std::thread([&] {
            m_shell->post_to_main([&] {
                order.push_back("posted");
                m_shell->exit(3);
                m_shell->exit(4);  // the first code stands
            });
        }).detach();
    });
    EXPECT_EQ(code, 3);
    EXPECT_EQ(order, (std::vector<std::string>{"ready", "posted"}));
}

// A loop that an exit asked for before it keeps from running never runs `ready`, not even
// once GLib's context is iterated after it (as the program's end does), and lets go of
// what `ready` holds (the application, which owns the shell) at once.
TEST_F(GtkShellTest, ALoopThatNeverRanDropsItsReadyWork) {
    auto held = std::make_shared<int>(0);
    bool ran = false;
    m_shell->exit(2);
    EXPECT_EQ(m_shell->run_event_loop([held, &ran] { ran = true; }), 2);
    EXPECT_EQ(held.use_count(), 1);
    for (int i = 0; i < 50; ++i)
        g_main_context_iteration(nullptr, FALSE);
    EXPECT_FALSE(ran);
}

// An app page whose closing work is named by its address: "save" sends a call and settles
// with its answer, "stuck" never settles.
constexpr const char* closing_page = R"(<!doctype html>
<html><head><meta charset="utf-8"><script type="module" src="/closing.js"></script></head><body>app</body></html>)";

constexpr const char* closing_module = R"(
const post = (cmd, args) => window.webkit.messageHandlers.tovik.postMessage({cmd, args});
window.__tovikFinishClosing = location.hash === '#stuck' ? () => new Promise(() => {}) : () => post('closing_save', {});
post('closing_ready', {});
)";

// A website that offers the same closing work, which the shell must never run.
constexpr const char* closing_site = R"(<!doctype html>
<html><head><meta charset="utf-8"><script>
const post = (cmd, args) => window.webkit.messageHandlers.tovik.postMessage({cmd, args});
window.__tovikFinishClosing = () => post('site_closing', {});
post('site_ready', {});
</script></head><body>site</body></html>)";

class GtkShellClosingTest : public GtkShellTest {
protected:
    void SetUp() override {
        GtkShellTest::SetUp();
        m_pages["/closing.html"] = {"text/html; charset=utf-8", closing_page, "default-src 'self'; script-src 'self'"};
        m_pages["/closing.js"] = {"text/javascript; charset=utf-8", closing_module, std::nullopt};
        // The program answers the page's save; every other call waits for the test.
        m_shell->set_call_router([this](InvokeCall& call) {
            if (call.command == "closing_save")
                call.responder.resolve(nullptr);
            m_calls.push_back(std::move(call));
        });
    }

    // Opens the app pages `works` ("save", "stuck") and the website, each once it is ready.
    void open(std::initializer_list<const char*> works, const testing::LocalHttpServer& site) {
        for (const char* work : works) {
            WindowOptions options = window(work, std::string("tovik://localhost/closing.html#") + work);
            options.title = work;
            ASSERT_TRUE(m_shell->create_window(options));
            wait_for_call("closing_ready", work).responder.resolve(nullptr);
        }
        ASSERT_TRUE(m_shell->create_window(window("site", site.origin() + "/")));
        wait_for_call("site_ready").responder.resolve(nullptr);
    }

    // The window on the screen titled `title`, or none.
    static GtkWindow* shown_window(const char* title) {
        GtkWindow* shown = nullptr;
        GList* toplevels = gtk_window_list_toplevels();
        for (GList* item = toplevels; item != nullptr; item = item->next)
            if (g_strcmp0(gtk_window_get_title(GTK_WINDOW(item->data)), title) == 0)
                shown = GTK_WINDOW(item->data);
        g_list_free(toplevels);
        return shown;
    }

    bool has_label(std::string_view label) const {
        auto labels = m_shell->labels();
        return std::find(labels.begin(), labels.end(), label) != labels.end();
    }
};

// The end of the loop waits for the app pages' closing work, which reaches the program, and
// ends even though a page's work never settles; a website's is never run.
TEST_F(GtkShellClosingTest, TheLoopEndsOnceAppPagesFinishTheirClosingWorkWhateverAPageDoes) {
    testing::LocalHttpServer site(closing_site);
    open({"save", "stuck"}, site);
    int code = m_shell->run_event_loop([&] { m_shell->exit(5); });
    EXPECT_EQ(code, 5);
    ASSERT_NE(find_call("closing_save", "save"), nullptr);
    EXPECT_EQ(find_call("site_closing"), nullptr);
}

// A window closed as the window manager's close button closes it goes once its page has
// finished its closing work.
TEST_F(GtkShellClosingTest, AWindowClosedByHandGoesOnceItsPageFinishedItsClosingWork) {
    testing::LocalHttpServer site(closing_site);
    open({"save"}, site);
    GtkWindow* shown = shown_window("save");
    ASSERT_NE(shown, nullptr);
    gtk_window_close(shown);
    ASSERT_TRUE(spin_until([&] { return !has_label("save"); }));
    EXPECT_NE(find_call("closing_save", "save"), nullptr);
    EXPECT_EQ(m_shell->labels(), std::vector<std::string>{"site"});
}

// A window that another owns closes with it and keeps nothing running: closed by hand
// beside a window of its own, a window leaves the program running; the last one, whose
// owned window is still open, takes that window with it and ends the program.
TEST_F(GtkShellClosingTest, AWindowClosedByHandTakesTheWindowsItOwnsAndTheLastEndsTheProgram) {
    testing::LocalHttpServer site(closing_site);
    open({"save"}, site);
    WindowOptions owned = window("owned", site.origin() + "/");
    owned.title = "owned";
    owned.owner = "save";
    ASSERT_TRUE(m_shell->create_window(owned));
    wait_for_call("site_ready", "owned").responder.resolve(nullptr);

    GtkWindow* other = shown_window("Test");
    ASSERT_NE(other, nullptr);
    gtk_window_close(other);
    ASSERT_TRUE(spin_until([&] { return !has_label("site"); }));
    EXPECT_FALSE(m_shell->closing().stop_requested());
    EXPECT_TRUE(has_label("owned"));

    gtk_window_close(shown_window("save"));
    EXPECT_TRUE(spin_until([&] { return m_shell->labels().empty(); })) << m_shell->labels().size();
    EXPECT_NE(find_call("closing_save", "save"), nullptr);
    EXPECT_TRUE(m_shell->closing().stop_requested());
    EXPECT_EQ(shown_window("owned"), nullptr);
}

TEST_F(GtkShellTest, ClipboardTakesPlainText) {
    GtkClipboard clipboard;
    for (const char* text : {"Tovik \xe2\x9c\x93 copied", ""}) {
        SCOPED_TRACE(text);
        ASSERT_TRUE(clipboard.write_text(text));
        gchar* read = gtk_clipboard_wait_for_text(gtk_clipboard_get(GDK_SELECTION_CLIPBOARD));
        EXPECT_STREQ(read != nullptr ? read : "", text);
        g_free(read);
    }
}

}  // namespace
}  // namespace tovik::platform::shell::gtk
