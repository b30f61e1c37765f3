// A live run in a real website pane (under Xvfb), against a shop served on the loopback
// interface: the run opens the worker's own browser profile, opens the shop's list page,
// enters a search, waits for approval before the text entry and before the click, clicks,
// collects the three items the page then shows, saves them, keeps a picture of the page
// and completes.

#include <chrono>
#include <future>
#include <mutex>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "app/command_registry.h"
#include "app/program_services.h"
#include "app/test_lanes.h"
#include "browser/gtk/pane_test_application.h"
#include "browser/gtk/site_states_server.h"
#include "browser/profiles/profile_network.h"
#include "browser/pane/page_bridge.h"
#include "browser/pane/page_step_jobs.h"
#include "ipc/origin_gate.h"
#include "ipc/window_labels.h"
#include "platform/gtk/local_http_server.h"
#include "platform/gtk/spin_main_loop.h"
#include "platform/shell/application.h"
#include "platform/shell/gtk/gtk_clipboard.h"
#include "platform/shell/gtk/gtk_shell.h"
#include "platform/shell/headless/recording_link_opener.h"
#include "platform/test_environment.h"
#include "runs/approval_press.h"
#include "runs/browser/browser_startup.h"
#include "runs/advance/live_run_advance.h"
#include "runs/start/live_run_start.h"
#include "runs/browser/website_action_approval.h"
#include "store/sqlite/connection.h"
#include "store/sqlite/query.h"
#include "upgrade/upgrade_list.h"
#include "workers/editor/plan_editing.h"
#include "workers/plans/plan_activation.h"

namespace tovik::browser {
namespace {

namespace shell = platform::shell;

// One page for every address: a search field, a button that shows the results of the
// search (and tells its server what was searched), and the result list.
constexpr std::string_view k_shop_page = R"html(<!doctype html>
<html><head><meta charset="utf-8"><title>Lamp shop</title></head><body>
<h1>Lamps</h1>
<input id="search" type="search" aria-label="Search">
<button id="show" type="button">Show results</button>
<ul id="results"></ul>
<script>
document.getElementById('show').addEventListener('click', () => {
  const query = document.getElementById('search').value;
  fetch('/clicked?q=' + encodeURIComponent(query));
  const list = document.getElementById('results');
  for (const n of [1, 2, 3]) {
    const item = document.createElement('li');
    item.className = 'result';
    item.innerHTML = '<a href="/item/' + n + '?utm_source=list">' + query + ' ' + n + '</a>';
    list.appendChild(item);
  }
});
</script></body></html>)html";

// Each test gets a temporary home, a store and a pane application of its own. Members are
// destroyed in reverse order of declaration, so m_application goes first, while the flag, the
// mutex and the reports that its command callback reaches through `this` still exist, and before
// the environment is restored and the folder removed. Keep m_application last.
class LiveRunPaneTest : public ::testing::Test {
protected:
    // The order matters: the XDG variables must point below the temporary folder before the store
    // is created, and the store must exist before the application is built. A failed ASSERT here
    // ends SetUp, and GoogleTest then skips the test body, so the tests may use m_shell and
    // m_application without checking them.
    void SetUp() override {
        m_environment.set("XDG_DATA_HOME", m_home.path().string());
        m_environment.set("XDG_STATE_HOME", (m_home.path() / "state").string());
        MUST(test::create_pane_test_store());

        auto built = test::build_pane_test_application([this](shell::InvokeCall& call) {
            // Only while m_take_reports is set does the fixture swallow the page's step reports
            // and answer them with null. In every other case the command takes the ordinary route
            // through the origin check and the command table, which the tests with real runs
            // depend on to get past a step.
            if (call.command == "complete_live_step" && m_take_reports) {
                std::lock_guard lock(m_mutex);
                // A body that is not JSON is kept as a null value, which report_for passes over
                // because it is not an object.
                m_reports.push_back(call.body.is_json() ? call.body.json()["input"] : nlohmann::json());
                return call.responder.resolve(nullptr);
            }
            return ipc::check_command_origin(call, app::command_table(app::start_program_services()));
        });
        ASSERT_TRUE(built) << built.error();
        m_shell = built->shell;
        // The application is moved into the fixture, while m_shell stays a plain pointer that the
        // fixture never deletes. It is meant for use only as long as m_application lives.
        m_application.emplace(std::move(built->application));
        ASSERT_TRUE(m_shell->create_window({.label = "workspace-shell", .url = "tovik://localhost/index.html",
                                            .title = "Tovik", .size = {1440, 940}}));
    }

    // The site is an origin without a trailing slash, because "/shop" is appended to it. The
    // selectors match the ids and the class of k_shop_page, and the result links exist only after
    // the button was clicked, so the collecting step has nothing to find unless the click before
    // it worked.
    void add_worker(const std::string& site) {
        add_task("worker_shop", "Lamp finder", {
            {"open_page", nlohmann::json{{"url", site + "/shop"}}.dump()},
            {"enter_text", R"({"selector":"#search","text":"lamp"})"},
            {"click", R"({"selector":"#show"})"},
            {"extract_links", R"({"selector":".result a","canonicalize":true})"},
            {"save_result", "{}"},
            {"capture_screenshot", "{}"},
        });
    }

    // A task of the steps (type, settings) in their order.
    void add_task(const std::string& worker_id, const std::string& name,
                  const std::vector<std::pair<std::string, std::string>>& steps) {
        test::add_pane_test_task(worker_id, name, steps);
    }

    // Starts the task's run as "Run task" does; the run's id.
    std::string start_run(const std::string& worker_id) {
        return test::start_pane_test_run(m_application->handle(), worker_id);
    }

    // The answer is text whatever the column's type, so numbers are compared as strings such as
    // "1" or "0", or converted by the caller.
    std::string text(const std::string& query) { return test::query_text(query); }

    // Returns false when the limit passes first, so callers wrap it in ASSERT_TRUE. The condition
    // is evaluated repeatedly, so whatever it assigns or collects must bear being done more than
    // once.
    bool spin_until(const std::function<bool()>& done, std::chrono::seconds limit = std::chrono::seconds(60)) {
        return ::tovik::testing::spin_main_loop_until(done, limit);
    }

    // Approves the run's pending action as the user saw it, then lets the run go on.
    void approve(const std::string& profile_id, const std::string& run_id, const std::string& step_type) {
        // Call it only once the step shows approval_required. The step run is found by its type
        // alone, so the store must hold a single step run of that type. A failed ASSERT in here
        // leaves only this helper, not the calling test, which then fails at its next wait.
        records::BrowserActionApproval approval;
        approval.step_run_id = text("SELECT id FROM worker_step_runs WHERE step_type_snapshot='" + step_type + "'");
        // An attempt that was never counted reads as 0. The request time below has no such
        // fallback, since std::stoll throws on text that holds no number; that is a further reason
        // to wait for the approval request first.
        approval.attempt_count = std::stoll(text("SELECT COALESCE(attempt_count,0) FROM worker_step_runs WHERE id='" +
                                                 approval.step_run_id + "'"));
        approval.requested_at = std::stoll(text("SELECT approval_requested_at FROM worker_step_runs WHERE id='" +
                                                approval.step_run_id + "'"));
        // The person reads the card once it names its page.
        std::optional<runs::ApprovalPress> press;
        // The lambda stores the press and reports whether there is one in the same expression.
        // When the wait runs out, the ASSERT returns before `*press` is read further down.
        ASSERT_TRUE(spin_until([&] { return (press = runs::testing::read_card_press(approval.step_run_id)).has_value(); }));
        auto app = m_application->handle();
        // The decision is made on a second thread with a database connection of its own. The
        // lambda captures locals by reference, which holds because the result is waited for here,
        // before any of them goes out of scope.
        auto decided = test::wait_off_main(std::async(std::launch::async, [&]() -> Result<> {
            auto connection = TRY(store::open_database());
            TRY(runs::decide_pending_website_action(connection, profile_id, run_id, approval, *press));
            // Reached only after the decision was stored: each TRY above returns early with its
            // error, which then shows up in `decided`, and no new state is published for a
            // decision that failed.
            runs::publish_focused_run_state(app, profile_id, run_id);
            return {};
        }));
        ASSERT_TRUE(decided) << decided.error();
    }

    // Looks in the whole store and not in one run, so it suits tests with one run and one step of
    // each type. The test with many rows uses a query bound to the run's id instead.
    std::string step_status(const std::string& step_type) {
        return text("SELECT status FROM worker_step_runs WHERE step_type_snapshot='" + step_type + "'");
    }

    // The page's report for the step run, once it came.
    std::optional<nlohmann::json> report_for(const std::string& step_run_id) {
        // The command callback appends under the same lock. The report is returned as a copy, so
        // the caller can read it after the lock is released. With several reports for one step run
        // the earliest wins, which is why each job needs an id of its own.
        std::lock_guard lock(m_mutex);
        for (const nlohmann::json& report : m_reports)
            if (report.is_object() && report.value("stepRunId", "") == step_run_id)
                return report;
        return std::nullopt;
    }

    ::tovik::testing::TemporaryDirectory m_home;
    ::tovik::testing::ScopedEnvironment m_environment;
    bool m_take_reports = false;  // the test answers the page's step reports itself
    std::mutex m_mutex;
    std::vector<nlohmann::json> m_reports;  // guarded by m_mutex
    shell::gtk::GtkShell* m_shell = nullptr;
    std::optional<shell::Application> m_application;
};

// Follows the run through its two pauses. At each one the test checks what has happened so far,
// and what has not, before it approves the next action.
TEST_F(LiveRunPaneTest, ARunCollectsItemsFromAListPageAfterApprovalAndCompletes) {
    ::tovik::testing::LocalHttpServer site{std::string(k_shop_page)};
    add_worker(site.origin());
    // Gives the first request line the page's button caused, or an empty string when there was
    // none. The page calls /clicked from its click handler, so the server's log shows whether the
    // button was really pressed, independently of what the run recorded.
    auto clicked = [&] {
        for (const std::string& line : site.requests())
            if (line.starts_with("GET /clicked"))
                return line;
        return std::string();
    };

    auto app = m_application->handle();
    // The run is started on a second thread, with the handle captured by value. The outcome is
    // either a started run or an error text, which the ASSERT prints.
    auto started = test::wait_off_main(std::async(std::launch::async, [app] {
        runs::LiveRunRequest request;
        request.worker_id = "worker_shop";
        return runs::start_live_run(app, request);
    }));
    ASSERT_TRUE(started) << started.error();

    // The worker got a profile of its own, named after it and its site, and its panes,
    // shown over the workspace window.
    const std::string profile_id = text("SELECT browser_profile_id FROM workers WHERE id='worker_shop'");
    ASSERT_FALSE(profile_id.empty());
    EXPECT_EQ(text("SELECT name||' / '||site_name FROM browser_profiles WHERE id='" + profile_id + "'"),
              "Lamp finder browser / 127.0.0.1");
    for (const std::string& pane : {ipc::focused_site_label(profile_id), ipc::focused_shell_label(profile_id)}) {
        auto shown = m_shell->find_window(pane);
        ASSERT_TRUE(shown.has_value()) << pane;
        EXPECT_EQ(shown->visibility, shell::Visibility::Visible) << pane;
    }
    EXPECT_EQ(m_shell->window_frame(ipc::focused_site_label(profile_id)).has_value(), false)
        << "a pane, not a window of its own";
    // The store is fresh for each test and this one starts a single run, so the queries on
    // worker_runs need no WHERE clause.
    const std::string run_id = text("SELECT id FROM worker_runs");
    EXPECT_EQ(text("SELECT runtime_kind FROM worker_runs"), "browser");

    // The page opened, and the run stops before typing into it.
    ASSERT_TRUE(spin_until([&] { return step_status("enter_text") == "approval_required"; }))
        << text("SELECT status||' '||COALESCE(error_summary,'') FROM worker_runs");
    EXPECT_EQ(step_status("open_page"), "completed");
    EXPECT_EQ(text("SELECT json_extract(output_json,'$.url') FROM worker_step_runs WHERE step_type_snapshot='open_page'"),
              site.origin() + "/shop");
    approve(profile_id, run_id, "enter_text");

    // Then before the click: nothing was clicked yet.
    ASSERT_TRUE(spin_until([&] { return step_status("click") == "approval_required"; }))
        << text("SELECT status||' '||COALESCE(error_summary,'') FROM worker_runs");
    // SQLite's json_extract gives a JSON true as the integer 1, so the expected text is "1" and
    // not "true".
    EXPECT_EQ(text("SELECT json_extract(output_json,'$.valueAccepted') FROM worker_step_runs WHERE "
                   "step_type_snapshot='enter_text'"),
              "1");
    // This must be checked before the approval that follows. An empty string here shows that
    // neither the text entry nor the request for approval pressed the button early.
    EXPECT_EQ(clicked(), "");
    approve(profile_id, run_id, "click");

    ASSERT_TRUE(spin_until([&] { return text("SELECT status FROM worker_runs") == "completed"; }))
        << text("SELECT status||' '||COALESCE(error_summary,'') FROM worker_runs");
    // The query in this line was read from the field by the page's own script, so it proves two
    // things: the button was clicked, and the page itself saw the text "lamp" that the earlier
    // step had entered.
    EXPECT_EQ(clicked(), "GET /clicked?q=lamp HTTP/1.1");
    EXPECT_EQ(text("SELECT json_extract(output_json,'$.targetResolution.strategy') FROM worker_step_runs WHERE "
                   "step_type_snapshot='click'"),
              "selector");
    // The titles are the search text and a number, as the page builds them. Its links end in
    // "?utm_source=list", and the step's canonicalize setting drops that:
    // "/item/1?utm_source=list" is saved as the full address ending in "/item/1". The inner SELECT
    // sorts the rows first, so the joined text has a fixed order.
    EXPECT_EQ(text("SELECT group_concat(title||' '||source_url,' | ') FROM (SELECT title,source_url FROM worker_results "
                   "ORDER BY title)"),
              "lamp 1 " + site.origin() + "/item/1 | lamp 2 " + site.origin() + "/item/2 | lamp 3 " + site.origin() +
                  "/item/3");
    EXPECT_EQ(text("SELECT control_state FROM browser_runtime_state WHERE profile_id='" + profile_id + "'"), "idle");

    // The last step kept a picture of the results page in the managed folder.
    const std::filesystem::path picture = text("SELECT screenshot_path FROM worker_runs");
    EXPECT_EQ(picture.extension(), ".png");
    EXPECT_EQ(picture.parent_path().filename(), "screenshots");
    EXPECT_TRUE(std::filesystem::is_regular_file(picture)) << picture;
    // The address is still that of the list page, because the click only added items to it and did
    // not lead to another page.
    EXPECT_EQ(text("SELECT json_extract(screenshot_metadata_json,'$.sourceUrl') FROM worker_step_runs WHERE "
                   "step_type_snapshot='capture_screenshot'"),
              site.origin() + "/shop");
}

// A headline list read from its front page; the page is given another address in the plan
// editor and applied: the collecting step, which checks that the browser is on its source
// page, expects the new address, and the next run reads the new site.
TEST_F(LiveRunPaneTest, AReaderFollowsTheNewPageOfItsOpeningStep) {
    // Both servers give out the same page, so the titles cannot tell which site was read. The
    // saved addresses and the old server's request log do that at the end of the test.
    constexpr std::string_view front = R"html(<!doctype html><html><head><meta charset="utf-8"><title>News</title>
</head><body><ul><li><a class="story" href="/story/1">Story one</a></li><li><a class="story" href="/story/2">Story two</a></li>
</ul></body></html>)html";
    ::tovik::testing::LocalHttpServer old_site{std::string(front)};
    ::tovik::testing::LocalHttpServer new_site{std::string(front)};
    const std::string old_page = old_site.origin() + "/front";
    const std::string new_page = new_site.origin() + "/front";
    // The old address is stored twice, as the opening step's url and as the collecting step's
    // expectedPageUrl. If only the first changed, the collecting step would go on expecting the
    // old page.
    add_task("worker_news", "Headlines", {
        {"open_page", nlohmann::json{{"url", old_page}}.dump()},
        {"extract_links", nlohmann::json{{"selector", "a.story"}, {"expectedPageUrl", old_page}}.dump()},
        {"save_result", "{}"},
    });

    // The plan editor's change: the opening step's address, applied.
    auto connection = MUST(store::open_database());
    records::ResponsibilityPlanVersion draft = MUST(workers::begin_plan_edit(connection, "worker_news"));
    // The draft's steps, workstreams and connections are all handed over together with the draft's
    // id, and just the steps are edited. Leaving one of the others out would apply a plan with
    // that part empty.
    records::SavePlanDraftInput input;
    input.worker_id = "worker_news";
    input.draft_version_id = draft.id;
    input.steps = draft.plan->steps;
    input.workstreams = draft.plan->workstreams;
    input.connections = draft.plan->connections;
    bool changed = false;
    // The loop goes by reference, so it changes the steps in `input` and not copies. Only a
    // configuration with a "url" key is touched. The collecting step has expectedPageUrl instead
    // and is deliberately left with the old address here.
    for (records::ResponsibilityPlanStep& step : input.steps) {
        auto config = step.configuration.find("functionConfig");
        if (config != step.configuration.end() && config->contains("url")) {
            (*config)["url"] = new_page;
            changed = true;
        }
    }
    // Without this check a plan whose settings lie elsewhere would be applied unedited, and the
    // failures further down would not show why. The message prints the plan as it was drafted.
    ASSERT_TRUE(changed) << records::serialize_plan_definition(*draft.plan);
    auto applied = workers::activate_plan_draft(connection, input);
    ASSERT_TRUE(applied) << applied.error();
    // The test never wrote this value: the loop above set the opening step's url only, so the new
    // address in the collecting step comes from applying the draft.
    EXPECT_EQ(text("SELECT json_extract(config_json,'$.expectedPageUrl') FROM worker_steps WHERE step_type='extract_links' "
                   "AND is_enabled=1"),
              new_page);

    const std::string run_id = start_run("worker_news");
    // A failed run also ends the wait, so a failure shows up at once with its error summary in the
    // next check instead of using up the time limit. "completed " ends in a space because the
    // absent error summary reads as an empty string.
    ASSERT_TRUE(spin_until([&] {
        std::string status = text("SELECT status FROM worker_runs");
        return status == "completed" || status == "failed";
    }));
    EXPECT_EQ(text("SELECT status||' '||COALESCE(error_summary,'') FROM worker_runs"), "completed ");
    EXPECT_EQ(text("SELECT group_concat(source_url,' | ') FROM (SELECT source_url FROM worker_results ORDER BY title)"),
              new_site.origin() + "/story/1 | " + new_site.origin() + "/story/2");
    // Requests for other paths are ignored here; what counts is that the old front page was never
    // asked for.
    bool old_site_asked = false;
    for (const std::string& line : old_site.requests())
        old_site_asked = old_site_asked || line.starts_with("GET /front");
    EXPECT_FALSE(old_site_asked);
}

// Covers a start that fails while its window is being made. The error has to reach the caller as
// well as the run, the worker, the browser's state and the activity list, and a second report of
// the failure must change nothing.
TEST_F(LiveRunPaneTest, ARunWhoseWindowCannotOpenFailsBeforeItsFirstStep) {
    auto connection = MUST(store::open_database());
    // The profile's start address does not parse, so its pane cannot be made.
    MUST(connection.execute_batch(R"sql(
INSERT INTO browser_profiles (id,name,site_name,start_url,data_store_identifier,created_at,updated_at)
  VALUES ('profile_bad','Bad','example.com','not an address','KEY',1,1);
INSERT INTO workers (id,name,purpose,status,created_at,updated_at,browser_profile_id)
  VALUES ('worker_bad','Bad','bad','active',1,1,'profile_bad');
INSERT INTO worker_steps (id,worker_id,position,step_type,label,config_json,is_enabled,created_at,updated_at)
  VALUES ('step_open','worker_bad',0,'open_page','Open the shop','{"url":"https://shop.example.com/"}',1,1,1);
)sql"));
    auto app = m_application->handle();
    auto started = test::wait_off_main(std::async(std::launch::async, [app] {
        runs::LiveRunRequest request;
        request.worker_id = "worker_bad";
        return runs::start_live_run(app, request);
    }));
    ASSERT_FALSE(started);
    EXPECT_EQ(started.error(), "Invalid session URL");
    // In SQL, joining text with a NULL gives NULL, so this also requires that both the summary and
    // the step label are filled in. The label is that of the opening step, although the failure
    // came before it could run.
    EXPECT_EQ(text("SELECT status||' '||error_summary||' '||failed_step_label FROM worker_runs"),
              "failed Invalid session URL Open the shop");
    EXPECT_EQ(text("SELECT status FROM workers"), "needs_attention");
    EXPECT_EQ(text("SELECT control_state FROM browser_runtime_state"), "needs_attention");
    EXPECT_EQ(text("SELECT event_type||' '||json_extract(metadata_json,'$.failurePhase') FROM activity_events WHERE "
                   "event_type='worker_failed'"),
              "worker_failed browser_startup");
    // The start-up watchdog, coming later, finds nothing left to fail.
    auto again = test::wait_off_main(std::async(std::launch::async, [&]() -> Result<bool> {
        auto fresh = TRY(store::open_database());
        return runs::fail_run_at_browser_startup(fresh, "profile_bad", text("SELECT id FROM worker_runs"), "late");
    }));
    ASSERT_TRUE(again) << again.error();
    EXPECT_FALSE(*again);
}

// Fields, buttons and texts whose handling each says something: a field that takes text, a
// password, a short field, a number field, two look-alike buttons, a covered and a disabled
// button, paragraphs without links, a sign-in link and a short job posting.
constexpr std::string_view k_form_page = R"html(<!doctype html>
<html><head><meta charset="utf-8"><title>Form</title></head><body>
<input id="name" type="text"><input id="secret" type="password"><input id="short" type="text" maxlength="3">
<input id="count" type="number">
<button class="twin">A</button><button class="twin">B</button>
<div style="position:relative"><button id="covered">Covered</button>
  <div style="position:absolute;inset:0;background:#fff"></div></div>
<button id="off" disabled>Off</button>
<p class="para">First paragraph</p><p class="para">Second paragraph</p>
<a id="signin" href="/login">Sign in</a>
<h1>Lamp fitter</h1><div class="company-name">Acme</div><article>Fit  lamps
 all day.</article>
</body></html>)html";

// Drives the page bridge directly, without a worker or a run in the store: each row sends one job
// into the pane as a script, and the report that the page sends back is caught by the fixture and
// compared.
TEST_F(LiveRunPaneTest, ThePageBridgeCarriesOutAStepOrSaysWhyItCannot) {
    ::tovik::testing::LocalHttpServer site{std::string(k_form_page)};
    // Must be set before the first job is sent, or its report would go on to the command table and
    // report_for would never find it.
    m_take_reports = true;
    const std::string profile = "profile_form";
    const std::string label = ipc::focused_site_label(profile);
    auto pane = create_site_pane(m_application->handle(), profile, label, site.origin() + "/form");
    ASSERT_TRUE(pane) << pane.error();
    ASSERT_TRUE(m_shell->create_window(*pane));
    ASSERT_TRUE(spin_until([&] {
        auto url = m_shell->current_url(label);
        return url && url->starts_with(site.origin());
    }));

    // The first character of an outcome decides how it is checked: text that starts with "{" means
    // success with that output, anything else is the exact error message. The server's port is not
    // known when the table is written, so "__ORIGIN__" stands in its place.
    struct Case {
        const char* step_type;
        const char* config;
        const char* outcome;  // the error message, or the output's JSON
    } cases[] = {
        {"enter_text", R"({"selector":"#name","text":"Ada"})",
         R"({"selector":"#name","targetResolution":{"matchedCount":1,"strategy":"selector"},"valueAccepted":true})"},
        {"enter_text", R"({"selector":"#secret","text":"hunter2"})",
         "Passwords must be entered during user takeover, never stored in a worker."},
        {"enter_text", R"({"selector":"#short","text":"abcd"})",
         "The text exceeds this field\u2019s maximum length. Shorten it before retrying."},
        {"enter_text", R"({"selector":"#count","text":"many"})",
         "This field rejected the supplied value. Review its format before retrying."},
        {"click", R"({"selector":".twin"})",
         "The target matches 2 visible elements. Choose one specific element before retrying."},
        {"click", R"({"selector":"#covered"})",
         "Another element covers this target. Take control to dismiss the dialog or review the page before retrying."},
        {"click", R"({"selector":"#off"})",
         "The selected element is disabled or inactive. Wait for it to become available before retrying."},
        {"click", R"({"selector":"#missing"})",
         "Could not find the selected element. Review the page and choose the target again."},
        {"click", R"({"selector":"##"})", "The selected target has an invalid selector. Choose the target again."},
        {"click", R"({"selector":"#name","locators":{"selector":"#name","pageOrigin":"https://other.example"}})",
         "This target was selected on a different website. Review this page and choose the target again."},
        {"click", R"({"locators":{"tagName":"button","name":"B"}})",
         R"js({"selector":"button:nth-of-type(2)","targetResolution":{"matchedCount":1,"strategy":"exact_name"}})js"},
        {"extract_text", R"({"selector":".para","maxItems":1})",
         "{\"items\":[\"First paragraph\"],\"sourcePageUrl\":\"__ORIGIN__/form\"}"},
        {"extract_links", R"({"selector":".para"})",
         "The selected elements contain no usable web links. Choose the result links or repair the collection target."},
        {"extract_links", R"({"selector":".none","collectionTimeoutMs":300})",
         "Collection could not be verified: no visible results or confirmed empty-results message. The page may still "
         "be loading, require sign-in, or need a repaired target. Review the page, then retry."},
        {"check_session", R"({"signedOutSelector":"#signin"})", "Sign in in the task browser, then check sign-in again."},
        {"check_session", R"({"signedOutSelector":"#nobody"})", R"({"sessionCheck":"no_sign_out_prompt","signedIn":null})"},
        {"check_session", R"({"signedOutSelector":"#nobody","sessionOrigins":"https://shop.example.com"})",
         "Return to the expected website in the task browser, then check sign-in again."},
        {"capture_screenshot", "{}", "Live execution does not support capture_screenshot yet."},
        {"read_job_posting", "{}",
         "Tovik could not find a complete job description on this page. The posting may require sign-in or a repaired "
         "page target."},
        {"read_job_posting", R"({"minimumDescriptionLength":5})",
         R"({"title":"Lamp fitter","company":"Acme","description":"Fit lamps all day.","url":"__ORIGIN__/form"})"},
        {"extract_text", R"({"selector":"p","articleBrief":{"indexUrl":"http://127.0.0.1/form","expectedUrl":"http://127.0.0.1/a"}})",
         "This article must belong to the publisher page that supplied its link. Review the source and retry."},
        {"extract_links", R"({"selector":".para","leverJobRole":"fitter"})",
         "Reopen the selected Lever employer board and retry."},
    };
    // The rows share one page and run in order, so what a row changes stays for those after it.
    // The name field filled by the first row is read again after the loop; a new row must neither
    // overwrite it nor leave the page.
    for (std::size_t i = 0; i < std::size(cases); ++i) {
        const Case& c = cases[i];
        SCOPED_TRACE(std::string(c.step_type) + " " + c.config);
        // Reports of all rows gather in one list, so the ids "sr_0", "sr_1" and so on keep a row
        // from being answered by the report of an earlier one.
        const std::string step_run = "sr_" + std::to_string(i);
        nlohmann::json config = nlohmann::json::parse(c.config);
        // The job holds a pointer to `config`, not a copy, so `config` must live at least until
        // the script is built from the job.
        PageStepJob job{profile, "run_form", step_run, 1, c.step_type, &config, std::nullopt};
        ASSERT_TRUE(m_shell->evaluate_script(label, build_job_dispatch_script(job)));
        ASSERT_TRUE(spin_until([&] { return report_for(step_run).has_value(); }, std::chrono::seconds(30)));
        nlohmann::json report = *report_for(step_run);
        EXPECT_EQ(report["profileId"], profile);
        EXPECT_EQ(report["attemptNumber"], 1);
        std::string expected = c.outcome;
        // The 10 is the length of "__ORIGIN__". Only the first occurrence is replaced, which is
        // enough as no row has more than one: "__ORIGIN__/form" becomes the server's origin
        // followed by "/form".
        if (auto at = expected.find("__ORIGIN__"); at != std::string::npos)
            expected.replace(at, 10, site.origin());
        if (expected.starts_with("{")) {
            // An ASSERT, because a failed step may have no output to read in the next line. That
            // output is a string which itself holds JSON; both sides are parsed so that the order
            // of keys and the spacing do not matter.
            ASSERT_EQ(report["success"], true) << report.dump();
            EXPECT_EQ(nlohmann::json::parse(report["outputJson"].get<std::string>()), nlohmann::json::parse(expected));
        } else {
            EXPECT_EQ(report["success"], false);
            EXPECT_EQ(report["errorMessage"], expected);
        }
    }
    // The text the first step entered is what the page's own scripts read.
    std::optional<Result<std::string>> value;
    // The answer comes through a callback, so the wait below is needed before `value` can be read.
    // The optional tells whether an answer came, the Result inside it whether the script worked; a
    // failed script reads as "unread" and fails the comparison.
    m_shell->evaluate_script_for_text(label, "document.getElementById('name').value",
                                      [&](Result<std::string> answer) { value = std::move(answer); });
    ASSERT_TRUE(spin_until([&] { return value.has_value(); }));
    EXPECT_EQ(value->value_or("unread"), "Ada");
}


// A list page with three result links; the error pages carry such a link too, so that a
// collector run on one of them would find something to save.
constexpr std::string_view k_list_page = R"html(<!doctype html>
<html><head><meta charset="utf-8"><title>Shop</title></head><body>
<ul><li class="result"><a href="/item/1">Lamp 1</a></li><li class="result"><a href="/item/2">Lamp 2</a></li>
<li class="result"><a href="/item/3">Lamp 3</a></li></ul></body></html>)html";
constexpr std::string_view k_error_page = R"html(<!doctype html>
<html><head><meta charset="utf-8"><title>Error</title></head><body>
<h1>Something went wrong</h1><ul><li class="result"><a href="/">Back to home page</a></li></ul></body></html>)html";

// The rows run side by side in two lanes (tests/app/test_lanes.h), each on a store, a
// program and websites of its own, one row in two each.
TEST_F(LiveRunPaneTest, ARunEndsAsItsWebsiteAnsweredAndKeepsNothingOfAPageThatNeverLoaded) {
    constexpr int lanes = 2;
    const std::optional<int> lane = ::tovik::testing::lane_of_this_test(lanes, TOVIK_WITH_PRIVATE_DISPLAY);
    // With no lane to work in, the test ends here without running a row, before any server is
    // started.
    if (!lane)
        return;
    using ::tovik::testing::SiteAnswer;
    ::tovik::testing::LocalHttpServer site(std::map<std::string, SiteAnswer>{
        {"GET /shop", SiteAnswer{"200 OK", std::string(k_list_page), "", {}}},
        {"GET /missing", SiteAnswer{"404 Not Found", std::string(k_error_page), "", {}}},
        {"GET /broken", SiteAnswer{"500 Internal Server Error", std::string(k_error_page), "", {}}},
        {"GET /loop", SiteAnswer{"302 Found", "", "/loop", {}}},
        {"GET /late", SiteAnswer{"200 OK", std::string(k_list_page), "", std::chrono::milliseconds(3000)}},
    });
    ::tovik::testing::SelfSignedTlsServer secure(m_home.path());
    ASSERT_TRUE(secure.made());
    const ::tovik::testing::ClosedLoopbackPort closed_port;
    const std::string closed = closed_port.origin();
    const std::string shop_host = site.origin().substr(std::string("http://").size());

    // The reasons are built at run time because they contain the ports the servers were given. An
    // empty reason marks a row whose page loads, and the checks on the error summary, the picture
    // and the later steps all turn on it.
    struct Case {
        const char* name;
        std::string url;
        bool public_only;          // the task's browser may reach public websites only
        const char* open_status;   // of the open step
        std::string reason;        // what the open step's failure says; empty when it completed
        const char* run_status;
        const char* saved;         // the titles saved, in order
    } cases[] = {
        {"a page that loads", site.origin() + "/shop", false, "completed", "", "completed", "Lamp 1|Lamp 2|Lamp 3"},
        {"a page that loads late", site.origin() + "/late", false, "completed", "", "completed",
         "Lamp 1|Lamp 2|Lamp 3"},
        {"a missing page", site.origin() + "/missing", false, "failed", "The page answered 404 Not Found.", "failed",
         ""},
        {"a broken page", site.origin() + "/broken", false, "failed",
         "The page answered 500 Internal Server Error.", "failed", ""},
        {"a port where nothing listens", closed + "/shop", false, "failed",
         "Tovik could not open " + closed.substr(7) + "/shop: the website refused the connection.", "failed", ""},
        {"a name that does not resolve", "http://lamps.invalid/shop", false, "failed",
         "Tovik could not open lamps.invalid/shop: no website answers to this name.", "failed", ""},
        {"a secure address whose name does not resolve", "https://lamps.invalid/shop", false, "failed",
         "Tovik could not open lamps.invalid/shop: no website answers to this name.", "failed", ""},
        {"a secure port where nothing listens", "https" + closed.substr(4) + "/shop", false, "failed",
         "Tovik could not open " + closed.substr(7) + "/shop: the website refused the connection.", "failed", ""},
        {"a certificate nobody vouches for", secure.origin() + "/shop", false, "failed",
         "Tovik could not open " + secure.origin().substr(8) +
             "/shop: the website's security certificate was not accepted.",
         "failed", ""},
        {"an endless redirect", site.origin() + "/loop", false, "failed",
         "Tovik could not open " + shop_host + "/loop: the website sent the browser round in a loop of redirects.",
         "failed", ""},
        {"a destination the browser may not reach", site.origin() + "/shop", true, "failed",
         "This task may only reach public websites from this browser.", "failed", ""},
    };
    int row = 0;
    for (const Case& c : cases) {
        // The counter moves on for skipped rows too, so both lanes number the rows alike: lane 0
        // takes rows 0, 2, 4 and so on, lane 1 takes 1, 3, 5. After this line `row` is already one
        // higher, so the first row's worker is "worker_1".
        if (row++ % lanes != *lane)
            continue;
        SCOPED_TRACE(c.name);
        const std::string worker = "worker_" + std::to_string(row);
        // The late page takes 3000 ms to answer, longer than the 2000 ms the collector waits for
        // results. That row therefore passes only when collecting starts after the page has loaded
        // and not when the navigation begins.
        add_task(worker, std::string("Watch ") + c.name, {
            {"open_page", nlohmann::json{{"url", c.url}}.dump()},
            {"extract_links", R"({"selector":".result a","collectionTimeoutMs":2000})"},
            {"save_result", "{}"},
            {"capture_screenshot", "{}"},
        });
        // The limit applies to a profile, so the profile is made here by hand, tied to the worker
        // and held to public destinations before the run starts. The address is the same "/shop"
        // that loads in the first row, so the refusal comes from the limit and not from the site.
        if (c.public_only) {
            const std::string profile = "profile_" + worker;
            auto connection = MUST(store::open_database());
            MUST(store::execute(connection,
                                "INSERT INTO browser_profiles (id,name,site_name,start_url,data_store_identifier,"
                                "created_at,updated_at) VALUES (?1,'Held','127.0.0.1',?2,?1,1,1)",
                                profile, c.url));
            MUST(store::execute(connection, "UPDATE workers SET browser_profile_id=?2 WHERE id=?1", worker, profile));
            hold_profile_to_public_destinations(profile);
        }
        const std::string run_id = start_run(worker);
        ASSERT_FALSE(run_id.empty());
        const std::string run_status = "(SELECT status FROM worker_runs WHERE id='" + run_id + "')";
        // The run ends by itself; a pane that never answered would end it after a minute.
        ASSERT_TRUE(spin_until([&] { return text(run_status) != "running" && text(run_status) != "queued"; },
                               std::chrono::seconds(120)))
            << text(run_status);
        // `what` is pasted into the query as it stands, so it can be an expression such as
        // COALESCE(...) as well as a column. The run's id is part of the condition because the
        // rows of a lane share one store.
        auto of_step = [&](const std::string& what, const std::string& type) {
            return text("SELECT " + what + " FROM worker_step_runs WHERE worker_run_id='" + run_id +
                        "' AND step_type_snapshot='" + type + "'");
        };
        EXPECT_EQ(of_step("status", "open_page"), c.open_status);
        EXPECT_EQ(of_step("COALESCE(error_message,'')", "open_page"), c.reason);
        EXPECT_EQ(text(run_status), c.run_status);
        if (!c.reason.empty()) {
            EXPECT_EQ(text("SELECT error_summary FROM worker_runs WHERE id='" + run_id + "'"), c.reason);
        }
        // group_concat over no rows gives NULL, which COALESCE turns into the empty string that
        // the failing rows expect. For them this shows that the link on the error page was not
        // collected.
        EXPECT_EQ(text("SELECT COALESCE(group_concat(title,'|'),'') FROM (SELECT title FROM worker_results WHERE "
                       "worker_run_id='" + run_id + "' ORDER BY title)"),
                  c.saved);
        // A picture is kept of a page that loaded only.
        const std::string picture = text("SELECT COALESCE(screenshot_path,'') FROM worker_runs WHERE id='" + run_id + "'");
        // Checks both directions at once: a row with a reason must have no picture, and a row
        // without one must have it.
        EXPECT_EQ(picture.empty(), !c.reason.empty()) << picture;
        if (!c.reason.empty()) {
            // The later steps may end in any state but "completed"; the exact state is left open
            // here.
            for (const char* later : {"extract_links", "capture_screenshot"})
                EXPECT_NE(of_step("status", later), "completed") << later;
        }
    }
}

// A run whose steps are saved to be skipped when they fail goes on past a site that is
// down, and none of its later steps runs on the page that never loaded: a sign-in check,
// a wait, typing (which asks no approval) and a picture are each refused with the load's
// sentence, and nothing is saved.
TEST_F(LiveRunPaneTest, StepsAfterAFailedLoadAreRefusedWithItsReasonAndAskNoApproval) {
    const ::tovik::testing::ClosedLoopbackPort closed_port;
    const std::string closed = closed_port.origin();
    const std::string reason = "Tovik could not open " + closed.substr(7) + "/shop: the website refused the connection.";
    // Each step carries onFailure "skip", since a single step without it could end the run there
    // and the steps after it would not be tried at all.
    add_task("worker_down", "Down shop", {
        {"open_page", nlohmann::json{{"url", closed + "/shop"}, {"onFailure", "skip"}}.dump()},
        {"check_session", R"({"signedOutSelector":"#signin","onFailure":"skip"})"},
        {"wait", R"({"milliseconds":10,"onFailure":"skip"})"},
        {"enter_text", R"({"selector":"#search","text":"lamp","onFailure":"skip"})"},
        {"capture_screenshot", R"({"onFailure":"skip"})"},
    });
    const std::string run_id = start_run("worker_down");
    bool asked = false;
    ASSERT_TRUE(spin_until([&] {
        // The step's state is looked at on every turn and the flag never falls back to false, so a
        // request for approval that was seen once still counts at the end, even if the step has
        // since moved on.
        asked = asked || step_status("enter_text") == "approval_required";
        const std::string status = text("SELECT status FROM worker_runs");
        return status != "running" && status != "queued";
    }, std::chrono::seconds(120)));
    EXPECT_FALSE(asked);
    // The COALESCE matters: a step without a message would make its whole text NULL, and
    // group_concat would leave that step out silently. Sorting by position in the inner SELECT
    // puts the steps in the order of the plan.
    EXPECT_EQ(text("SELECT group_concat(step_type_snapshot||' '||status||' '||COALESCE(error_message,''),' | ') FROM "
                   "(SELECT step_type_snapshot,status,error_message FROM worker_step_runs ORDER BY position)"),
              "open_page skipped " + reason + " | check_session skipped " + reason + " | wait skipped " + reason +
                  " | enter_text skipped " + reason + " | capture_screenshot skipped " + reason);
    EXPECT_EQ(text("SELECT COALESCE(screenshot_path,'') FROM worker_runs"), "");
    EXPECT_EQ(text("SELECT COUNT(*) FROM worker_results"), "0");
}

// A form whose button posts it: the answer page comes from the server, and the read after
// the click is the answer page's.
constexpr std::string_view k_posting_form = R"html(<!doctype html>
<html><head><meta charset="utf-8"><title>Contact</title></head><body>
<form method="post" action="/thanks"><input id="name" name="name" type="text">
<button id="send" type="submit">Send</button></form><p class="note">Write to us</p></body></html>)html";
// The paragraph has the same class "note" as the one on the form page, so the reading step finds
// something on either page. Its text alone, "Thanks" or "Write to us", tells which page was read.
constexpr std::string_view k_thanks_page = R"html(<!doctype html>
<html><head><meta charset="utf-8"><title>Thanks</title></head><body><p class="note">Thanks</p></body></html>)html";

TEST_F(LiveRunPaneTest, AReadAfterAClickThatPostsAFormReadsTheAnswerPage) {
    using ::tovik::testing::SiteAnswer;
    ::tovik::testing::LocalHttpServer site(std::map<std::string, SiteAnswer>{
        {"GET /contact", SiteAnswer{"200 OK", std::string(k_posting_form), "", {}}},
        {"POST /thanks", SiteAnswer{"200 OK", std::string(k_thanks_page), "", {}}},
    });
    add_task("worker_form", "Contact form", {
        {"open_page", nlohmann::json{{"url", site.origin() + "/contact"}}.dump()},
        {"enter_text", R"({"selector":"#name","text":"Ada"})"},
        {"click", R"({"selector":"#send"})"},
        {"extract_text", R"({"selector":".note"})"},
    });
    const std::string run_id = start_run("worker_form");
    const std::string profile_id = text("SELECT browser_profile_id FROM workers WHERE id='worker_form'");
    // The order is that of the plan: the click does not ask for approval until the text entry was
    // approved and carried out, so swapping the two would wait in vain.
    for (const char* step : {"enter_text", "click"}) {
        ASSERT_TRUE(spin_until([&] { return step_status(step) == "approval_required"; }))
            << text("SELECT status||' '||COALESCE(error_summary,'') FROM worker_runs");
        approve(profile_id, run_id, step);
    }
    // The states "approval_required" and "paused" are waited out along with "running", so that a
    // run still on its way after the last approval is not taken for one that has ended.
    ASSERT_TRUE(spin_until([&] {
        const std::string status = text("SELECT status FROM worker_runs");
        return status != "running" && status != "approval_required" && status != "paused";
    })) << text("SELECT status||' '||COALESCE(error_summary,'') FROM worker_runs");
    EXPECT_EQ(text("SELECT status||' '||COALESCE(error_summary,'') FROM worker_runs"), "completed ");
    // The count of 1 shows that the first attempt already read the answer page, so the right text
    // did not come from a retry after a read that was too early.
    EXPECT_EQ(text("SELECT attempt_count||' '||json_extract(output_json,'$.items') FROM worker_step_runs WHERE "
                   "step_type_snapshot='extract_text'"),
              "1 [\"Thanks\"]");
    // The server's log confirms that the button really posted the form, which the text read from
    // the page does not show by itself.
    bool posted = false;
    for (const std::string& line : site.requests())
        posted = posted || line.starts_with("POST /thanks");
    EXPECT_TRUE(posted);
}

}  // namespace
}  // namespace tovik::browser
