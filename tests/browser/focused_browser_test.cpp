// The focused browser through the dispatcher: a profile's controls and website panes laid
// over the workspace window, one profile at a time; their layout again after a resize;
// the website pane's visibility, address bar and page buttons; the return to the
// workspace; and opening a saved profile on its own.

#include <future>

#include "browser/focused/focused_browser.h"
#include "browser/live_run_fixture.h"
#include "browser/focused/picker_state.h"
#include "browser/profiles/profiles.h"
#include "store/time_and_ids/clock.h"

namespace tovik::browser {
namespace {

using testing::Answer;
namespace shell = platform::shell;

constexpr const char* k_outside =
    "This page is outside this task's allowed websites. Review its website permissions before continuing.";

// The fixture drives the real commands through call() against a shell whose windows, loads,
// scripts and events can be read back. The run's allowed websites and the announced runs live in
// its own members, so a test can change the first halfway through and read the second at the end.
class FocusedBrowserTest : public testing::LiveRunTest {
protected:
    void SetUp() override {
        LiveRunTest::SetUp();
        // The base SetUp must run first, because this uses m_shell. The panes are laid over this
        // window, and its 1440 by 940 size is what the expected pane sizes in the tests are worked
        // out from.
        MUST(m_shell->create_window({.label = "workspace-shell", .url = testing::workspace_page, .size = {1440, 940}}));
    }

    void customise(LiveRunServices& services) override {
        // The hook reads m_release on each call instead of capturing its value, so a test can open
        // the browser unrestricted, call restrict_run_to_shop(), and have the next command judged
        // by the new scope.
        services.signed_release_authority = [this](store::Database&, std::string_view) { return m_release; };
        services.announce_run_state = [this](const shell::AppHandle&, std::string_view p, std::string_view r) {
            m_announced.push_back(std::string(p) + " " + std::string(r));
        };
    }

    void restrict_run_to_shop() {
        m_release = std::optional<ScopeAuthority>(ScopeAuthority{"release_1", {"https://shop.example.com"}, {}});
    }

    std::string controls_label(const std::string& id = profile) const { return ipc::focused_shell_label(id); }
    // The address names the worker as well as the profile. Commands sent from it are therefore
    // tied to that worker, which is why a return_to_tovik call naming worker_9 is refused further
    // down.
    std::string controls_page(const std::string& id = profile) const {
        return browser_page_address(id, std::string(worker));
    }

    // A call from the profile's own browser-controls page.
    Answer from_controls(const std::string& command, nlohmann::json args) {
        return call(command, std::move(args), controls_label(), controls_page());
    }

    Answer open(const std::string& id = profile) { return call("open_browser_profile", {{"id", id}}); }

    // The focused browser opened for the worker, as opening its task browser does, from a
    // thread of the pool while this one runs the window work.
    bool open_for_worker() {
        auto connection = connect();
        auto record = take_browser_profile_by_id(MUST(list_browser_profiles(connection)), profile).value();
        auto opened = std::async(std::launch::async, [this, record] {
            return open_focused_browser(m_application->handle(), record, std::string(worker));
        });
        // The opening thread needs window work that only run_posted() on this thread carries out.
        // Going straight to get() would leave that work queued while both threads waited, so the
        // loop wakes every 5 ms to run whatever has been posted until the result is ready.
        while (opened.wait_for(std::chrono::milliseconds(5)) != std::future_status::ready)
            m_shell->run_posted();
        auto outcome = opened.get();
        // The streamed part is evaluated only when the check fails, so error() is not read from a
        // successful outcome.
        EXPECT_TRUE(outcome) << outcome.error();
        return outcome.has_value();
    }

    // The options follow later layouts as well as the creation: after a resize and a sync, the
    // sizes read here are the new ones.
    shell::WindowOptions pane(const std::string& label) { return m_shell->window_options(label).value(); }
    // The label must name a window that exists, as the lookup is dereferenced directly. A hidden
    // window still exists, so a false result means hidden and not closed.
    bool visible(const std::string& label) {
        return m_shell->find_window(label)->visibility == shell::Visibility::Visible;
    }

    // Payloads come from the whole event record, oldest first, and nothing is consumed. Tests that
    // send an event repeatedly therefore look at back() for the latest one, or expect the earlier
    // payloads to be listed again.
    std::vector<std::string> event_payloads(std::string_view name) {
        std::vector<std::string> payloads;
        for (const auto& event : m_shell->events())
            if (event.name == name)
                payloads.push_back(event.payload);
        return payloads;
    }

    // Three answers are possible here: an error, a success with no release, and a success with a
    // scope. The starting value is the middle one, under which any of the http and https addresses
    // used in these tests may be opened.
    Result<std::optional<ScopeAuthority>> m_release = std::optional<ScopeAuthority>{};
    std::vector<std::string> m_announced;
};

TEST_F(FocusedBrowserTest, OpeningAProfileLaysBothPanesOverTheWorkspaceAndRecordsItsUse) {
    // Both columns are put in a state that opening has to change, so "ready" and a fresh time in
    // the answer can only come from the open itself.
    sql("UPDATE browser_profiles SET status='cleared', last_used_at=NULL");
    // A remembered address takes the place of the profile's start address. The site pane must come
    // up on /remembered, not on /start.
    sql("UPDATE browser_runtime_state SET current_url='https://shop.example.com/remembered'");
    const std::int64_t before = store::now_ms();
    Answer answer = open();
    ASSERT_TRUE(answer.ok) << answer.value;
    EXPECT_EQ(answer.value["id"], profile);
    EXPECT_EQ(answer.value["status"], "ready");
    EXPECT_GE(answer.value["lastUsedAt"].get<std::int64_t>(), before);

    auto controls = pane(controls_label());
    // Opening from the workspace names no worker, yet the worker parameter stays in the address
    // with an empty value.
    EXPECT_EQ(controls.url, "tovik://localhost/src/browser.html?profile=profile_1&worker=");
    EXPECT_EQ(controls.parent, "workspace-shell");
    EXPECT_EQ(std::make_pair(controls.position.x, controls.position.y), std::make_pair(0, 0));
    EXPECT_EQ(std::make_pair(controls.size.width, controls.size.height), std::make_pair(1440, 940));
    EXPECT_EQ(controls.extent, platform::shell::PaneExtent::whole_window);
    auto site = pane(site_label());
    EXPECT_EQ(site.extent, platform::shell::PaneExtent::bounds);
    EXPECT_EQ(site.url, "https://shop.example.com/remembered");
    EXPECT_TRUE(site.page_bridge_script.has_value());
    // The site pane leaves 280 units on the left and 64 at the top for the controls that lie
    // beneath it. Its size is what remains of the window: 1440 - 280 = 1160 wide and 940 - 64 =
    // 876 high.
    EXPECT_EQ(std::make_pair(site.position.x, site.position.y), std::make_pair(280, 64));
    EXPECT_EQ(std::make_pair(site.size.width, site.size.height), std::make_pair(1160, 876));
    EXPECT_TRUE(visible(controls_label()));
    EXPECT_TRUE(visible(site_label()));
    // Focus belongs to the workspace window even though two visible panes now cover it.
    EXPECT_EQ(m_shell->focused_window(), "workspace-shell");
    EXPECT_EQ(event_payloads("focused-browser-navigation"),
              std::vector<std::string>{R"({"profileId":"profile_1","url":"https://shop.example.com/remembered"})"});

    EXPECT_EQ(open("profile_missing"), (Answer{false, "Browser session not found"}));
}

TEST_F(FocusedBrowserTest, IdsArePercentEncodedInTheControlsPageAndItsGuardKeepsItThere) {
    // Each special character here would change the query if it were copied in raw: & would end the
    // profile value at "p", the text after it would read as a worker, and # would cut off the
    // rest. Encoded as %26, %3D and %23 they stay inside one value, which decodes back to the full
    // id.
    const std::string odd = "p&worker=w_2#x";
    sql("INSERT INTO browser_profiles (id,name,site_name,start_url,data_store_identifier,created_at,updated_at) "
        "VALUES (?1,'Odd','odd.example.com','https://odd.example.com/',?2,1,1)",
        odd, ipc::browser_profile_key(odd));
    ASSERT_TRUE(open(odd).ok);
    auto controls = pane(ipc::focused_shell_label(odd));
    EXPECT_EQ(controls.url, "tovik://localhost/src/browser.html?profile=p%26worker%3Dw_2%23x&worker=");
    EXPECT_EQ(ipc::profile_query_values(controls.url), std::vector<std::string>{odd});

    const std::string label = ipc::focused_shell_label(profile);
    // The refused cases each break one condition of the first: the profile value, how many there
    // are, the path, the origin with its port, or the pane's label. Two profile values are refused
    // even when both name the right profile, so no reader of the query can pick a different one.
    struct Case {
        const char* name;
        std::string label;
        std::string address;
        bool allowed;
    } cases[] = {
        {"its own page", label, "tovik://localhost/src/browser.html?profile=profile_1&worker=w", true},
        {"another profile's page", label, "tovik://localhost/src/browser.html?profile=profile_2&worker=", false},
        {"two profile values", label, "tovik://localhost/src/browser.html?profile=profile_1&profile=profile_1", false},
        {"no profile value", label, "tovik://localhost/src/browser.html?worker=w", false},
        {"the workspace page", label, "tovik://localhost/index.html?profile=profile_1", false},
        {"a website", label, "https://shop.example.com/src/browser.html?profile=profile_1", false},
        {"a port on the app origin", label, "tovik://localhost:8/src/browser.html?profile=profile_1", false},
        {"another pane's label", ipc::focused_site_label(profile),
         "tovik://localhost/src/browser.html?profile=profile_1", false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(browser_controls_navigation_allowed(c.label, profile, c.address), c.allowed);
    }
    // The pane built for the profile carries the same guard.
    ASSERT_TRUE(open().ok);
    auto guard = pane(label).navigation_filter;
    ASSERT_TRUE(guard);
    EXPECT_TRUE(guard("tovik://localhost/src/browser.html?profile=profile_1&worker="));
    EXPECT_FALSE(guard("https://evil.example.net/"));
}

TEST_F(FocusedBrowserTest, OneProfileAtATimeAndAnotherWorkerReplacesTheControlsPage) {
    const std::string other = "profile_2";
    sql("INSERT INTO browser_profiles (id,name,site_name,start_url,data_store_identifier,created_at,updated_at) "
        "VALUES (?1,'Mail','mail.example.com','https://mail.example.com/',?2,1,1)",
        other, ipc::browser_profile_key(other));
    // These windows are created straight in the shell, so the label prefix from focused_auth_label
    // is the only thing that ties a sign-in window to its profile.
    const std::string other_sign_in = ipc::focused_auth_label(other) + "window_1";
    const std::string own_sign_in = ipc::focused_auth_label(profile) + "window_2";
    ASSERT_TRUE(open(other).ok);
    MUST(m_shell->create_window({.label = other_sign_in, .url = "https://mail.example.com/login"}));
    MUST(m_shell->create_window({.label = own_sign_in, .url = "https://shop.example.com/login"}));

    ASSERT_TRUE(open().ok);
    // The other profile's panes are hidden, not closed: visible() can still look them up.
    EXPECT_FALSE(visible(ipc::focused_site_label(other)));
    EXPECT_FALSE(visible(ipc::focused_shell_label(other)));
    EXPECT_FALSE(visible(other_sign_in));
    EXPECT_TRUE(visible(own_sign_in)) << "a profile without a scoped run keeps its sign-in windows";

    // Opening again: the controls page is asked to move only if it shows another address.
    ASSERT_TRUE(open_for_worker());
    auto scripts = m_shell->scripts();
    ASSERT_FALSE(scripts.empty());
    EXPECT_EQ(scripts.back().label, controls_label());
    // The controls pane already exists with an empty worker, so it is moved by a script instead of
    // being created again. The script compares the page's own path and query first, so a page
    // already at that address is not reloaded, and location.replace adds no history entry.
    EXPECT_EQ(scripts.back().script,
              R"(if (location.pathname + location.search !== "/src/browser.html?profile=profile_1&worker=worker_1") )"
              R"(location.replace("/src/browser.html?profile=profile_1&worker=worker_1"))");
}

TEST_F(FocusedBrowserTest, AScopedRunsPaneOutsideItsWebsitesIsSentBackToTheApprovedPage) {
    ASSERT_TRUE(open().ok);
    restrict_run_to_shop();
    // The pane wanders off only after the scope is set and without any command being called, so it
    // is the next open that has to notice the address and correct it.
    MUST(m_shell->simulate_navigation(site_label(), "https://elsewhere.example.org/"));
    const std::string sign_in = ipc::focused_auth_label(profile) + "window_3";
    MUST(m_shell->create_window({.label = sign_in, .url = "https://shop.example.com/login"}));

    ASSERT_TRUE(open().ok);
    EXPECT_EQ(m_shell->current_url(site_label()), "https://shop.example.com/start");
    EXPECT_EQ(m_shell->loads().back().url, "https://shop.example.com/start");
    EXPECT_TRUE(visible(site_label()));
    // The sign-in window is hidden although its own address is on the allowed website. Under a
    // scoped run, reopening hides the profile's sign-in windows, whereas without a scope they stay
    // visible.
    EXPECT_FALSE(visible(sign_in));
    EXPECT_EQ(text_of("SELECT current_url||' '||control_state FROM browser_runtime_state"),
              "https://shop.example.com/start waiting_for_page");

    // An allowed page stays, and so does the runtime row.
    MUST(m_shell->simulate_navigation(site_label(), "https://shop.example.com/list"));
    // A value the correction would overwrite with waiting_for_page, so finding "running"
    // afterwards shows the row was not touched. The load count is taken after the simulated
    // navigation so that only loads made by open() could change it.
    sql("UPDATE browser_runtime_state SET control_state='running'");
    const std::size_t loads = m_shell->loads().size();
    ASSERT_TRUE(open().ok);
    EXPECT_EQ(m_shell->loads().size(), loads);
    EXPECT_EQ(text_of("SELECT control_state FROM browser_runtime_state"), "running");
}

TEST_F(FocusedBrowserTest, SyncLaysOutAgainAndAnnouncesTheAddressAndTheRun) {
    EXPECT_EQ(from_controls("sync_focused_browser", {{"profileId", profile}}), (Answer{true, nullptr}))
        << "panes never created: nothing to lay out, the events still go";
    EXPECT_FALSE(m_shell->find_window(site_label()));
    EXPECT_EQ(event_payloads("focused-browser-navigation").back(),
              R"({"profileId":"profile_1","url":"https://shop.example.com/start"})");
    EXPECT_EQ(m_announced, std::vector<std::string>{"profile_1 run_1"});

    ASSERT_TRUE(open().ok);
    MUST(m_shell->simulate_resize("workspace-shell", {600, 300}));
    sql("UPDATE browser_runtime_state SET current_url='https://www.google.com/recaptcha/api2/anchor'");
    EXPECT_TRUE(from_controls("sync_focused_browser", {{"profileId", profile}}).ok);
    auto site = pane(site_label());
    // Subtracting the control strips would give 600 - 280 = 320 by 300 - 64 = 236. The pane is 400
    // by 300 instead, so the layout stops at a minimum size, while the controls pane takes the
    // window's exact 600 by 300.
    EXPECT_EQ(std::make_pair(site.size.width, site.size.height), std::make_pair(400, 300));
    auto controls = pane(controls_label());
    EXPECT_EQ(std::make_pair(controls.size.width, controls.size.height), std::make_pair(600, 300));
    EXPECT_EQ(event_payloads("focused-browser-navigation").back(),
              R"({"profileId":"profile_1","url":"https://shop.example.com/start"})")
        << "a challenge page is not announced; the start address is";

    // An open picker is announced again as it stands.
    PickerRequest picker;
    {
        // The block ends the lock before the sync is called, because that command has to read the
        // same picker state.
        auto lock = MUST(lock_element_picker_state());
        picker = lock.state().open_picker(profile, "add", store::now_ms());
    }
    EXPECT_TRUE(from_controls("sync_focused_browser", {{"profileId", profile}}).ok);
    // Payloads are compared as text, so the order of keys counts: they are written alphabetically,
    // from generation to requestId.
    EXPECT_EQ(event_payloads("focused-picker-started").back(),
              R"({"generation":)" + std::to_string(picker.generation) + R"(,"mode":"add","profileId":"profile_1",)" +
                  R"("ready":false,"requestId":")" + picker.request_id + R"("})");
    {
        auto lock = MUST(lock_element_picker_state());
        // The picker state is reached through a free function and not through the fixture, so the
        // open picker is taken out again instead of being left behind for later tests.
        lock.state().take_cancelled_picker(profile, picker.request_id, std::nullopt);
    }

    MUST(m_shell->close("workspace-shell"));
    // Without the workspace window there is nothing to lay the panes over, so the sync fails.
    // Returning to the workspace, by contrast, still succeeds when that window is gone.
    EXPECT_EQ(from_controls("sync_focused_browser", {{"profileId", profile}}),
              (Answer{false, "Tovik window is not open"}));
}

// The pane's page closes with its web process: the controls' page area is told so, and a
// controls page that comes afterwards hears it when it syncs, until a load begins again;
// nothing says a page is opening while none is.
TEST_F(FocusedBrowserTest, APageThatClosedWithItsProcessIsToldToThePageArea) {
    ASSERT_TRUE(open().ok);
    const std::string ended =
        R"({"message":"The page closed with its browser process. Reload to open it again.","profileId":"profile_1"})";
    platform::shell::PageLoadFailure failure;
    failure.url = "https://shop.example.com/start";
    failure.cause = platform::shell::LoadFailureCause::page_process_ended;
    MUST(m_shell->simulate_load_failure(site_label(), failure));
    EXPECT_EQ(event_payloads("focused-browser-page-ended"), std::vector<std::string>{ended});
    EXPECT_TRUE(from_controls("sync_focused_browser", {{"profileId", profile}}).ok);
    // The ended state is kept and not used up by the first event, so the sync sends the same
    // payload a second time.
    EXPECT_EQ(event_payloads("focused-browser-page-ended"), (std::vector<std::string>{ended, ended}));
    // Reload, as the page area says: no page is left to reload itself, so its address loads.
    const std::size_t scripts = m_shell->scripts().size();
    const std::size_t loads = m_shell->loads().size();
    EXPECT_TRUE(from_controls("focused_browser_action", {{"profileId", profile}, {"action", "reload"}}).ok);
    // With a live page, reload runs location.reload() in the pane. Here the script count must not
    // move and the load count must rise by one, since a script would have no page to run in.
    EXPECT_EQ(m_shell->scripts().size(), scripts);
    ASSERT_EQ(m_shell->loads().size(), loads + 1);
    EXPECT_EQ(m_shell->loads().back().url, m_shell->current_url(site_label()));
    // Recording the start of a load clears the ended state. The sync that follows has nothing to
    // repeat, so the count stays at the two events sent before.
    note_page_load_started(profile);
    EXPECT_TRUE(from_controls("sync_focused_browser", {{"profileId", profile}}).ok);
    EXPECT_EQ(event_payloads("focused-browser-page-ended").size(), 2u) << "a load under way: nothing ended";
}

TEST_F(FocusedBrowserTest, TheWebsitePaneIsShownHiddenNavigatedAndMovedOnlyWhenOpen) {
    struct Case {
        const char* command;
        nlohmann::json args;
        Answer answer;
    } closed[] = {
        {"set_focused_site_visible", {{"profileId", profile}, {"visible", false}}, {false, "Focused site is not open"}},
        {"focused_browser_action", {{"profileId", profile}, {"action", "reload"}}, {false, "Focused browser is not open"}},
        {"navigate_focused_browser", {{"profileId", profile}, {"url", "https://shop.example.com/"}},
         {false, "Focused browser is not open"}},
        {"navigate_focused_browser", {{"profileId", profile}, {"url", "shop.example.com"}},
         {false, "Enter a valid web address"}},
        {"navigate_focused_browser", {{"profileId", profile}, {"url", "ftp://shop.example.com/"}},
         {false, "Only http and https pages are supported"}},
        {"navigate_focused_browser", {{"profileId", profile}, {"url", "file:///etc/passwd"}},
         {false, "Only http and https pages are supported"}},
    };
    // The address is checked before the pane: with the pane closed, a good address reports the
    // closed browser, while a bad one reports its own fault. A bare host such as shop.example.com
    // is not completed with a scheme, and ftp and file addresses parse but are refused for their
    // scheme.
    for (const Case& c : closed) {
        SCOPED_TRACE(c.args.dump());
        EXPECT_EQ(from_controls(c.command, c.args), c.answer);
    }

    ASSERT_TRUE(open().ok);
    EXPECT_TRUE(from_controls("set_focused_site_visible", {{"profileId", profile}, {"visible", false}}).ok);
    EXPECT_FALSE(visible(site_label()));
    EXPECT_TRUE(from_controls("set_focused_site_visible", {{"profileId", profile}, {"visible", true}}).ok);
    EXPECT_TRUE(visible(site_label()));

    EXPECT_TRUE(from_controls("navigate_focused_browser", {{"profileId", profile}, {"url", "HTTPS://Other.example.org"}}).ok);
    // The address is normalised before it loads: scheme and host become lower case and the empty
    // path becomes a slash.
    EXPECT_EQ(m_shell->current_url(site_label()), "https://other.example.org/");

    // Action names are matched exactly, so "Back" is unknown although "back" works.
    EXPECT_EQ(from_controls("focused_browser_action", {{"profileId", profile}, {"action", "Back"}}),
              (Answer{false, "Unknown browser action"}));
    for (auto [action, script] : {std::pair{"back", "history.back()"}, std::pair{"forward", "history.forward()"},
                                  std::pair{"reload", "location.reload()"}}) {
        EXPECT_TRUE(from_controls("focused_browser_action", {{"profileId", profile}, {"action", action}}).ok);
        EXPECT_EQ(m_shell->scripts().back().script, script);
        EXPECT_EQ(m_shell->scripts().back().label, site_label());
    }

    // A run with declared websites: an outside address is refused, even with the pane closed.
    restrict_run_to_shop();
    EXPECT_EQ(from_controls("navigate_focused_browser",
                            {{"profileId", profile}, {"url", "https://elsewhere.example.org/"}}),
              (Answer{false, k_outside}));
    // A refused address leaves the pane on the page it was showing, even though that page is
    // itself outside the new scope.
    EXPECT_EQ(m_shell->current_url(site_label()), "https://other.example.org/");
    EXPECT_TRUE(from_controls("navigate_focused_browser", {{"profileId", profile}, {"url", "https://shop.example.com/b"}}).ok);
    MUST(m_shell->close(site_label()));
    // The scope is checked before the pane is looked for. Otherwise this call would answer
    // "Focused browser is not open", as it does for an allowed address with the pane closed.
    EXPECT_EQ(from_controls("navigate_focused_browser",
                            {{"profileId", profile}, {"url", "https://elsewhere.example.org/"}}),
              (Answer{false, k_outside}));
}

TEST_F(FocusedBrowserTest, ReturningHidesTheBrowserEndsItsSelectionAndSaysWhatToShow) {
    ASSERT_TRUE(open().ok);
    const std::string sign_in = ipc::focused_auth_label(profile) + "window_4";
    MUST(m_shell->create_window({.label = sign_in, .url = "https://shop.example.com/login"}));
    PickerRequest picker;
    {
        auto lock = MUST(lock_element_picker_state());
        picker = lock.state().open_picker(profile, "repair", store::now_ms());
    }
    EXPECT_TRUE(from_controls("return_to_tovik", {{"profileId", profile}, {"refresh", true}, {"workerId", nullptr}}).ok);
    for (const std::string& label : {site_label(), controls_label(), sign_in}) {
        SCOPED_TRACE(label);
        EXPECT_FALSE(visible(label));
    }
    EXPECT_EQ(m_shell->focused_window(), "workspace-shell");
    // The selection has to end in two places: in the page, through this script, and in the shared
    // picker state, checked below. The ?. makes the call do nothing on a page that has no such
    // function.
    EXPECT_EQ(m_shell->scripts().back().script, "window.__tovikCancelPicker?.(\"" + picker.request_id + "\")");
    EXPECT_EQ(event_payloads("focused-element-selection-cancelled"),
              std::vector<std::string>{R"({"profileId":"profile_1","reason":null,"requestId":")" + picker.request_id +
                                       R"(","selectionMode":"repair"})"});
    {
        auto lock = MUST(lock_element_picker_state());
        EXPECT_FALSE(lock.state().active_picker_view(profile));
    }

    // A missing refresh counts as true, and only an explicit false keeps the workspace from being
    // told. A draft worker replaces the refresh event instead of adding to it, so at most one
    // event is sent per return.
    struct Case {
        const char* name;
        nlohmann::json args;
        std::vector<std::string> events;  // "name payload"
    } cases[] = {
        {"refresh absent", {{"profileId", profile}}, {R"(tovik-refresh {"workerId":null})"}},
        {"refresh false", {{"profileId", profile}, {"refresh", false}}, {}},
        {"refresh with a worker", {{"profileId", profile}, {"workerId", worker}},
         {R"(tovik-refresh {"workerId":"worker_1"})"}},
        {"a draft wins", {{"profileId", profile}, {"refresh", true}, {"draftWorkerId", worker}, {"workerId", worker}},
         {R"(tovik-review-browser-draft {"workerId":"worker_1"})"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Only events after this point are compared, and the comparison is exact. It therefore
        // also shows that a return with no open picker sends no further cancellation.
        const std::size_t before = m_shell->events().size();
        EXPECT_TRUE(from_controls("return_to_tovik", c.args).ok);
        std::vector<std::string> sent;
        auto events = m_shell->events();
        for (std::size_t i = before; i < events.size(); ++i)
            sent.push_back(events[i].name + " " + events[i].payload);
        EXPECT_EQ(sent, c.events);
    }

    // The gate holds the page to its own worker.
    EXPECT_FALSE(from_controls("return_to_tovik", {{"profileId", profile}, {"draftWorkerId", "worker_9"}}).ok);

    MUST(m_shell->close("workspace-shell"));
    const std::size_t before = m_shell->events().size();
    EXPECT_TRUE(call("return_to_tovik", {{"profileId", profile}}, controls_label(), controls_page()).ok);
    // With the workspace window closed the command still succeeds but sends nothing, not even the
    // refresh that a missing refresh argument would otherwise bring.
    EXPECT_EQ(m_shell->events().size(), before);
}

TEST_F(FocusedBrowserTest, AWindowTheSiteOpensBecomesASignInWindowOfTheProfile) {
    ASSERT_TRUE(open().ok);
    // Only web addresses get a window. A mail link, a blank page and the application's own page
    // each give nullopt, meaning that no window was created.
    for (const char* refused : {"mailto:help@shop.example.com", "about:blank", "tovik://localhost/index.html"}) {
        SCOPED_TRACE(refused);
        EXPECT_EQ(MUST(m_shell->simulate_new_window(site_label(), refused)), std::nullopt);
    }

    // Moving the workspace off the origin makes the expected position depend on it; at (0, 0) a
    // placement that ignored the workspace's offset would go unnoticed.
    MUST(m_shell->move_window("workspace-shell", {100, 50}));
    auto first = MUST(m_shell->simulate_new_window(site_label(), "https://accounts.example.com/login"));
    ASSERT_TRUE(first);
    EXPECT_TRUE(first->starts_with(ipc::focused_auth_label(profile) + "window")) << *first;
    auto options = pane(*first);
    EXPECT_EQ(options.title, "Sign in — Tovik");
    EXPECT_EQ(std::make_pair(options.size.width, options.size.height), std::make_pair(560, 720));
    EXPECT_EQ(std::make_pair(options.min_size->width, options.min_size->height), std::make_pair(420, 560));
    EXPECT_EQ(options.owner, "workspace-shell");
    EXPECT_EQ(options.data_directory, pane(site_label()).data_directory) << "it keeps the profile's sign-in";
    // The site pane carries the bridge script, but a sign-in window does not, so the page it shows
    // gets no bridge.
    EXPECT_FALSE(options.page_bridge_script);
    EXPECT_FALSE(visible(*first)) << "shown once placed";
    // Placing and showing the window are posted work, so it stays hidden until the queue is run
    // here.
    m_shell->run_posted();
    EXPECT_TRUE(visible(*first));
    auto frame = MUST(m_shell->window_frame(*first));
    // Centred across and level with the top: x is 100 + (1440 - 560) / 2 = 540, and y is the
    // workspace's own 50. Centring downwards as well would have given 50 + (940 - 720) / 2 = 160.
    EXPECT_EQ(std::make_pair(frame.position.x, frame.position.y), std::make_pair(540, 50));

    // Its title follows the page; a blank one keeps the title and still places it.
    MUST(m_shell->move_window(*first, {0, 0}));
    // The window was just moved to (0, 0), so finding x at 540 again shows that a title change
    // places it anew. The title is trimmed before the suffix is added, which is why three spaces
    // count as blank.
    MUST(m_shell->simulate_title(*first, "  Accounts  "));
    EXPECT_EQ(m_shell->find_window(*first)->title, "Accounts — Tovik");
    MUST(m_shell->simulate_title(*first, "   "));
    EXPECT_EQ(m_shell->find_window(*first)->title, "Accounts — Tovik");
    EXPECT_EQ(MUST(m_shell->window_frame(*first)).position.x, 540);
    // A sign-in window opens no window of its own.
    EXPECT_EQ(MUST(m_shell->simulate_new_window(*first, "https://accounts.example.com/other")), std::nullopt);

    auto second = MUST(m_shell->simulate_new_window(site_label(), "https://accounts.example.com/again"));
    ASSERT_TRUE(second);
    // Each window gets its own label under the shared prefix, and returning to the workspace finds
    // and hides both.
    EXPECT_NE(*second, *first);
    m_shell->run_posted();
    EXPECT_TRUE(from_controls("return_to_tovik", {{"profileId", profile}}).ok);
    EXPECT_FALSE(visible(*first));
    EXPECT_FALSE(visible(*second));

    // A run with declared websites keeps its sign-in windows inside them too.
    restrict_run_to_shop();
    EXPECT_EQ(MUST(m_shell->simulate_new_window(site_label(), "https://accounts.example.com/login")), std::nullopt);
    // This window was opened before the scope was set, yet its filter now refuses the address. The
    // filter asks for the current scope at each navigation and does not keep the one from its
    // creation.
    EXPECT_FALSE(pane(*first).navigation_filter("https://accounts.example.com/next"));
}

}  // namespace
}  // namespace tovik::browser
