// A called task that works on a website, driven by the engine with the headless browser:
// its own browser is launched under a ticket, waits for its page, runs and hands its result
// back to the parent; a launch overtaken by a newer ticket or by the user's control is
// refused, and a browser that never becomes ready fails the child through the watchdog.

#include <atomic>
#include <functional>
#include <sstream>
#include <thread>

#include "browser/live_run_services.h"
#include "browser/pane/navigation_state.h"
#include "browser/focused/picker_state.h"
#include "browser/pane/time_limits.h"
#include "ipc/window_labels.h"
#include "runs/calls/child_browser_launch.h"
#include "runs/calls/child_browser_startup.h"
#include "runs/calls/child_call_scope.h"
#include "runs/advance/live_step_completion.h"
#include "runs/browser/page_load_resume.h"
#include "runs/calls/task_call_run_control.h"
#include "store/sqlite/query.h"
#include "task_call_run_support.h"
#include "task_calls/callables/callable_action_scope.h"
#include "task_calls/invocations/invocation.h"

namespace tovik::runs {
namespace {

// Drives a parent run r1 whose call step starts a child run of shop-task, and follows the child's
// browser launch through the store and the headless shell. A launch ticket leads to a start-up row
// that waits for its page; an accepted page makes it ready and lets the child's steps run, while a
// timeout or a failed preparation fails the child and settles the call. Launches happen on other
// threads, so the tests poll for a state before they act on it. Generations, tickets and the work
// digest decide whether a launch or start-up is still current.
constexpr const char* k_shop_page = "https://shop.example/list";

// `callable_snapshot` with a third node that opens the shop's list page, declared on the
// shop's website.
records::Snapshot website_snapshot(const std::string& task_id) {
    // The snapshot is changed as JSON and read back at the end, so the added node passes through
    // the same reader as any stored snapshot, and MUST stops the test if the parts do not parse.
    nlohmann::json value = records::to_value(task_calls::testing::callable_snapshot(task_id));
    records::ResponsibilityPlanStep visit = workers::testing::custom_step("visit", "open_page", nlohmann::json{{"url", k_shop_page}});
    visit.order = 2;
    // This id ties the plan step to the action added below. The two must agree, as must the
    // positions: order and position are both 2, counted from 0.
    visit.worker_step_ids = {"a3"};
    value["plan"]["steps"].push_back(records::to_value(visit));
    value["actions"].push_back({{"id", "a3"}, {"position", 2}, {"stepType", "open_page"}, {"label", "Open the shop"},
                                {"config", {{"url", k_shop_page}}}, {"enabled", true}});
    // The new action also needs its permission: the capability of its step type, and below it the
    // origin its address belongs to. The origin has no path, so both /list and /other fall under
    // it, and elsewhere.example does not.
    value["permissions"]["capabilityIds"].push_back(std::string(task_calls::capability_for_step_type("open_page")));
    value["permissions"]["browserOrigins"] = {"https://shop.example"};
    return MUST(records::read_from_value<records::Snapshot>(value));
}

class ChildBrowser : public testing::TaskCallRun {
protected:
    void SetUp() override {
        TaskCallRun::SetUp();
        // Starts from the shared run authorities and replaces two of them: step responses are
        // accepted by the test's own function, while page loads go to the real
        // resume_run_after_page_load, which the tests also call directly.
        browser::LiveRunServices services = testing::with_run_authorities();
        services.accept_live_step_response = testing::accept_pane_report;
        services.resume_run_after_page_load = resume_run_after_page_load;
        browser::install_live_run_services(std::move(services));
        sql("INSERT INTO browser_profiles (id, name, site_name, start_url, data_store_identifier, status, created_at, "
            "updated_at) VALUES ('p-shop', 'Shop', 'Shop', 'https://shop.example/', 'p-shop', 'ready', 1, 1)");
        add_worker({.id = "shop-task", .name = "Shopper", .status = "active", .browser_profile_id = "p-shop"});
        // These are the task's saved steps, b1 to b3. The child's step runs carry the ids of the
        // published snapshot instead, which is why the tests look for the page step as a3.
        add_step("b1", "shop-task", 0, "create_items", R"({"items":[]})", true, "Provide listings");
        add_step("b2", "shop-task", 1, "limit_items", R"({"maximum":10})", true, "Keep the first");
        add_step("b3", "shop-task", 2, "open_page", R"({"url":"https://shop.example/list"})", true, "Open the shop");
        // The pin names the published version the parent's call step will use. It is made once
        // here, so later changes to the workers row, such as removing the profile, leave the pin
        // as it is.
        shop_pin = publish(website_snapshot("shop-task"), "shop-version");
        MUST(headless_shell().create_window({.label = "workspace-shell", .url = "tovik://localhost/index.html"}));
        // The pump thread is the shell's main thread: it runs the window work the engine posts.
        m_pump = std::jthread([this](std::stop_token stop) {
            while (!stop.stop_requested()) {
                headless_shell().run_posted();
                std::this_thread::sleep_for(std::chrono::milliseconds(2));
            }
        });
    }

    // The pump is stopped and joined first, so no posted window work runs on it while the services
    // are taken away. The services and the time limit are set through free functions and outlive
    // the fixture, so both are put back here for the next test.
    void TearDown() override {
        m_pump.request_stop();
        m_pump.join();
        browser::install_live_run_services({});
        set_child_browser_startup_time_limit(std::chrono::seconds(60));
    }

    // The failure behavior decides what a failed child does to its parent: "stop" fails the parent
    // too, "continue" lets it complete.
    nlohmann::json shop_call(const std::string& failure_behavior) {
        nlohmann::json value = task_calls::testing::call_configuration(shop_pin);
        value["failureBehavior"] = failure_behavior;
        return value;
    }

    std::string startup() {
        return text("SELECT s.status||' '||s.target_url||' '||b.control_state FROM task_call_browser_startups s JOIN "
                    "browser_runtime_state b ON b.run_id=s.child_run_id");
    }

    // Finds the call by the p-shop profile, so it suits only tests in which the child keeps that
    // profile and has one call.
    task_calls::TaskCallInvocation current_call() {
        store::Database connection = MUST(store::open_database());
        return MUST(task_calls::load_task_call_invocation(
            connection, text("SELECT id FROM task_call_invocations WHERE child_profile_id='p-shop'")));
    }

    // Each ticket issued starts a new generation for the child, so calling this also makes any
    // earlier ticket stale and supersedes a start-up that is still waiting. A missing ticket is
    // recorded as a failure and answered as an empty one, so the optional is not read while empty.
    ChildLaunchTicket ticket(const task_calls::TaskCallInvocation& call) {
        store::Database connection = MUST(store::open_database());
        auto issued = MUST(issue_child_launch_ticket(connection, call));
        EXPECT_TRUE(issued);
        return issued.value_or(ChildLaunchTicket{});
    }

    // Folds the outcomes into one text: the error of a refused launch, "waiting" with the target
    // address, or "no start-up" when the launch succeeded without one.
    std::string launch(const task_calls::TaskCallInvocation& call, const ChildLaunchTicket& with) {
        store::Database connection = MUST(store::open_database());
        auto launched = launch_child_browser(connection, call, std::nullopt, with);
        if (!launched)
            return launched.error();
        return launched->startup ? "waiting " + launched->startup->target_url : "no start-up";
    }

    // Waits (up to five seconds) until `query` answers `expected`.
    std::string wait_for(const std::string& query, const std::string& expected) {
        // 500 rounds of 10 ms make the five seconds. The query is read once more for the answer,
        // so on a timeout the caller's comparison shows the state actually reached.
        for (int i = 0; i < 500 && text(query) != expected; ++i)
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        return text(query);
    }

    // Waits (up to five seconds) until `probe` answers `expected`, and answers its last answer.
    std::string eventually(const std::function<std::string()>& probe, const std::string& expected) {
        // Unlike wait_for, this answers the very value it compared. A state that moves on right
        // after matching therefore still counts as seen.
        std::string answer = probe();
        for (int i = 0; i < 500 && answer != expected; ++i) {
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
            answer = probe();
        }
        return answer;
    }

    std::string pane_address() {
        return headless_shell().current_url(ipc::focused_site_label("p-shop")).value_or("none");
    }

    // The child's browser is launched on the blocking pool: waits until its start-up waits
    // and its pane shows the start-up's page.
    void wait_for_launch() {
        // The start-up row is awaited before the pane, since they are changed by different
        // threads: the row by the launch, the pane by work posted to the pump. A test that went on
        // after the row alone could still find no page in the pane.
        const std::string waiting = std::string("waiting ") + k_shop_page + " waiting_for_page";
        ASSERT_EQ(eventually([this] { return startup(); }, waiting), waiting);
        ASSERT_EQ(eventually([this] { return pane_address(); }, k_shop_page), k_shop_page);
    }

    // The pane reports the document its step's navigation loaded, as the page bridge would.
    Result<> report_bound_page(const std::string& child) {
        store::Database connection = TRY(store::open_database());
        // The document is dated one second ahead of the clock, so it counts as started after a
        // navigation that was armed just before this call.
        double started = static_cast<double>(store::now_ms()) + 1000;
        auto binding = TRY(browser::bind_navigation_document(connection, "p-shop", "doc-1", started, k_shop_page));
        // An empty binding means that no navigation was waiting for this document. It is turned
        // into an error here because resuming without a binding is a valid call with another
        // meaning: the start-up's page is ready.
        if (!binding)
            return fail("no navigation of " + child + " was armed");
        return resume_run_after_page_load(app(), "p-shop", binding, k_shop_page);
    }

    records::CallableVersionPin shop_pin;

private:
    // Runs the lambda that reads this fixture, so TearDown joins it before the fixture goes away.
    std::jthread m_pump;
};

TEST_F(ChildBrowser, AChildOnAWebsiteOpensItsOwnBrowserRunsAndReturnsItsResult) {
    parent_run(shop_call("stop"));
    ASSERT_EQ(drive("r1"), "ok");
    std::string child = child_id();
    EXPECT_EQ(text("SELECT status FROM worker_step_runs WHERE id='sr-call'"), "waiting_for_child");
    // The child waits for its page in its task's own profile, sent to its first page.
    wait_for_launch();
    EXPECT_EQ(text("SELECT child_profile_id FROM task_call_invocations"), "p-shop");
    EXPECT_EQ(number("SELECT generation FROM task_call_launch_generations WHERE child_run_id=?1", child), 2)
        << "the ticket and the launch each start a generation";

    // The pane's page is ready: the child runs its local steps, then its own page step.
    auto resumed = resume_run_after_page_load(app(), "p-shop", std::nullopt, k_shop_page);
    ASSERT_TRUE(resumed) << resumed.error();
    ASSERT_EQ(text("SELECT status FROM worker_step_runs WHERE worker_run_id=?1 AND worker_step_id='a3'", child),
              "running");
    // The page step is now running and needs a second report, this time bound to the document its
    // own navigation loaded. The first report, without a binding, only ended the start-up.
    auto reported = report_bound_page(child);
    ASSERT_TRUE(reported) << reported.error();
    ASSERT_EQ(settle("completed"), "completed") << invocation();
    EXPECT_EQ(run_state(child), "completed");
    EXPECT_EQ(invocation(), "completed");
    // The name is read from the parent's step after the call, so it proves that the child's result
    // was handed on and not merely saved with the child.
    EXPECT_EQ(text("SELECT json_extract(output_json,'$.items[0].name') FROM worker_step_runs WHERE id='sr-keep'"),
              "Flat");
}

TEST_F(ChildBrowser, AChildRelaunchedIntoItsOpenPaneKeepsAnAllowedPageAndSendsBackAnyOther) {
    struct Case {
        const char* name;
        const char* shown;
        std::string startup;
        std::string pane;
        const char* open_page_step;
    };
    const std::string other = "https://shop.example/other";
    const Case cases[] = {
        {"a page outside the child's websites", "https://elsewhere.example/",
         std::string("waiting ") + k_shop_page + " waiting_for_page", k_shop_page, "queued"},
        // The page is accepted and the child goes on at once: its page step sends the pane on.
        {"an allowed page", "https://shop.example/other", "ready " + other + " running", k_shop_page, "running"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Both cases use the run id r1 and the same profile. The old call is ended, the runs are
        // deleted and the pane is closed, so that the second case gets a new child and a new pane.
        sql("UPDATE task_call_invocations SET status='cancelled'");
        sql("DELETE FROM worker_runs");
        (void)headless_shell().close(ipc::focused_site_label("p-shop"));
        parent_run(shop_call("stop"));
        ASSERT_EQ(drive("r1"), "ok");
        std::string child = child_id();
        wait_for_launch();
        // The child is paused under its own profile before the pane is moved, so the page loaded
        // next is met by the relaunch and not by the waiting start-up. The parent is then
        // continued under its local key, which relaunches the child.
        ASSERT_TRUE(MUST(apply_task_call_run_control(app(), "p-shop", child, "pause")));
        MUST(headless_shell().load_url(ipc::focused_site_label("p-shop"), c.shown));
        // Continuing the call relaunches the child into the pane that is open now.
        ASSERT_TRUE(MUST(apply_task_call_run_control(app(), "local-run:r1", "r1", "continue")));
        EXPECT_EQ(eventually([this] { return startup(); }, c.startup), c.startup);
        EXPECT_EQ(eventually([this] { return pane_address(); }, c.pane), c.pane);
        const std::string step_query =
            "SELECT status FROM worker_step_runs WHERE worker_run_id='" + child + "' AND worker_step_id='a3'";
        EXPECT_EQ(wait_for(step_query, c.open_page_step), c.open_page_step);
        EXPECT_EQ(text("SELECT status FROM worker_step_runs WHERE worker_run_id=?1 AND worker_step_id='a3'", child),
                  c.open_page_step);
    }
}

TEST_F(ChildBrowser, ACalledTaskWithoutAProfileGetsOneAtItsSavedStartingPage) {
    sql("UPDATE workers SET browser_profile_id=NULL WHERE id='shop-task'");
    parent_run(shop_call("stop"));
    ASSERT_EQ(drive("r1"), "ok");
    std::string profile = text("SELECT browser_profile_id FROM workers WHERE id='shop-task'");
    EXPECT_NE(profile, "p-shop");
    EXPECT_EQ(text("SELECT child_profile_id FROM task_call_invocations"), profile);
    // The new profile's starting page is the address of the task's open_page step, /list, and not
    // the p-shop profile's start page.
    EXPECT_EQ(text("SELECT status||' '||start_url FROM browser_profiles WHERE id=?1", profile),
              std::string("ready ") + k_shop_page);
    // wait_for_launch cannot be used here, because it looks at the pane of p-shop and this child
    // has a new profile.
    EXPECT_EQ(wait_for("SELECT status FROM task_call_browser_startups", "waiting"), "waiting");
}

TEST_F(ChildBrowser, OnlyTheLaterOfTwoTicketsLaunches) {
    parent_run(shop_call("stop"));
    ASSERT_EQ(drive("r1"), "ok");
    wait_for_launch();
    task_calls::TaskCallInvocation call = current_call();
    std::string first_launch = text("SELECT launch_id FROM task_call_browser_startups");
    // The first launch left generation 2, so these tickets hold 3 and 4. Ticket 3 is refused
    // because 4 is the current one, and launching with 4 starts generation 5, after which 4 is
    // refused as well.
    ChildLaunchTicket earlier = ticket(call);
    ChildLaunchTicket later = ticket(call);
    EXPECT_EQ(later.generation, earlier.generation + 1);
    EXPECT_EQ(text("SELECT status FROM task_call_browser_startups"), "superseded");
    EXPECT_EQ(launch(call, earlier), k_child_launch_superseded);
    EXPECT_EQ(launch(call, later), std::string("waiting ") + k_shop_page);
    EXPECT_NE(text("SELECT launch_id FROM task_call_browser_startups"), first_launch);
    // The launch made the later ticket stale too: nothing of the child is failed with it.
    store::Database connection = MUST(store::open_database());
    // False means that the ticket was stale and nothing was written. The run state checked next
    // shows that a late failure report cannot end a child that a newer launch has taken over.
    EXPECT_FALSE(MUST(fail_child_launch_preparation(connection, later, "The pane could not open.")));
    EXPECT_EQ(run_state(call.child_run_id), "running");
    EXPECT_EQ(launch(call, later), k_child_launch_superseded);
}

TEST_F(ChildBrowser, AUserControlOnTheChildMakesAnOutstandingTicketStale) {
    parent_run(shop_call("stop"));
    ASSERT_EQ(drive("r1"), "ok");
    wait_for_launch();
    task_calls::TaskCallInvocation call = current_call();
    ChildLaunchTicket outstanding = ticket(call);
    // No second ticket is issued here: the pause alone is enough to make the outstanding one
    // stale.
    ASSERT_TRUE(MUST(apply_task_call_run_control(app(), "p-shop", call.child_run_id, "pause")));
    EXPECT_EQ(invocation(), "paused");
    EXPECT_EQ(launch(call, outstanding), k_child_launch_superseded);
    store::Database connection = MUST(store::open_database());
    EXPECT_FALSE(MUST(is_child_launch_ticket_current(connection, outstanding)));
}

TEST_F(ChildBrowser, AStartUpThatNeverBecomesReadyFailsTheChildByTheCallsChoice) {
    struct Case {
        const char* behavior;
        const char* parent;
        const char* call;
    };
    const Case cases[] = {{"stop", "failed", "failed"}, {"continue", "completed", "continued_failed"}};
    // Must be set before the launches below, which start the watchdog. The expected error still
    // says 60 seconds, because its text is fixed and does not follow this limit.
    set_child_browser_startup_time_limit(std::chrono::milliseconds(50));
    for (const Case& c : cases) {
        SCOPED_TRACE(c.behavior);
        sql("UPDATE task_call_invocations SET status='cancelled'");
        sql("DELETE FROM worker_runs");
        sql("UPDATE workers SET status='running', next_run_at=7000 WHERE id='w1'");
        // No pane is open, so nothing can report the child's page.
        (void)headless_shell().close(ipc::focused_site_label("p-shop"));
        parent_run(shop_call(c.behavior), false);
        ASSERT_EQ(drive("r1"), "ok");
        std::string child = child_id();
        EXPECT_EQ(wait_for("SELECT status FROM task_call_invocations", c.call), c.call);
        EXPECT_EQ(settle(c.parent), c.parent);
        // The label at the end is that of the child's first action, "Provide listings", the work
        // the browser was being opened for. The child reads as failed in both cases; only the
        // parent and the call differ by the chosen behavior.
        EXPECT_EQ(text("SELECT status||' '||error_summary||' '||failed_step_label FROM worker_runs WHERE id=?1", child),
                  "failed The child browser did not become ready within 60 seconds. Review its page, then retry the "
                  "child task. Provide listings");
        EXPECT_EQ(startup(), std::string("failed ") + k_shop_page + " needs_attention");
        // nlohmann::json writes its keys sorted, so comparing the dumped text checks the exact set
        // of keys as well as the values. attemptStarted is false because the failure came before
        // any step was attempted.
        EXPECT_EQ(text("SELECT metadata_json FROM activity_events WHERE event_type='child_browser_startup_failed' "
                       "AND worker_run_id=?1",
                       child),
                  nlohmann::json({{"attemptStarted", false},
                                  {"failurePhase", "browser_startup"},
                                  {"invocationId", text("SELECT id FROM task_call_invocations WHERE child_run_id=?1",
                                                        child)},
                                  {"launchId", text("SELECT launch_id FROM task_call_browser_startups")},
                                  {"stepRunId", child + ":action:0"}})
                      .dump());
    }
}

TEST_F(ChildBrowser, ALaunchThatCannotBePreparedFailsTheChildAndSettlesTheCall) {
    browser::PickerRequest picker;
    {
        // The block releases the state lock before the engine runs. The open picker itself stays,
        // and it is what makes the preparation of p-shop's browser fail.
        auto lock = MUST(browser::lock_element_picker_state());
        picker = lock.state().open_picker("p-shop", "add", store::now_ms());
    }
    parent_run(shop_call("stop"), false);
    ASSERT_EQ(drive("r1"), "ok");
    std::string child = child_id();
    EXPECT_EQ(settle("failed"), "failed");
    {
        auto lock = MUST(browser::lock_element_picker_state());
        // The picker state is not part of the fixture, so the request is taken out again here or
        // it would block p-shop in later tests.
        lock.state().take_cancelled_picker("p-shop", picker.request_id, std::nullopt);
    }
    EXPECT_EQ(invocation().substr(0, 6), "failed");
    EXPECT_EQ(text("SELECT status||' '||error_summary FROM worker_runs WHERE id=?1", child),
              "failed Finish or cancel choosing the page target before starting or continuing this run.");
    // The failure came before a start-up row existed, so the event names the launch by its
    // generation, 1, where a start-up failure carries a launchId.
    EXPECT_EQ(text("SELECT metadata_json FROM activity_events WHERE event_type='child_browser_startup_failed'"),
              nlohmann::json({{"attemptStarted", false},
                              {"failurePhase", "browser_preparation"},
                              {"invocationId", text("SELECT id FROM task_call_invocations")},
                              {"launchGeneration", 1},
                              {"stepRunId", child + ":action:0"}})
                  .dump());
    // The ticket held generation 1 and its failure started 2, so the same ticket cannot launch or
    // fail the child again.
    EXPECT_EQ(number("SELECT generation FROM task_call_launch_generations"), 2);
    EXPECT_EQ(number("SELECT COUNT(*) FROM task_call_browser_startups"), 0);
}

TEST_F(ChildBrowser, AStartUpMovesOnOnlyWhileItIsCurrentAndItsPageIsAllowed) {
    parent_run(shop_call("stop"));
    ASSERT_EQ(drive("r1"), "ok");
    wait_for_launch();
    std::string child = child_id();
    store::Database connection = MUST(store::open_database());
    // The columns are selected in the order in which the struct is filled, and five neighbors of
    // the same text type would not show a swap. Change both lists together.
    auto startup_row = [&] {
        return MUST(store::query_row(
                        connection,
                        "SELECT launch_id,child_run_id,profile_id,invocation_id,work_digest,target_url FROM "
                        "task_call_browser_startups",
                        [](const store::Row& row) -> Result<TaskCallBrowserStartup> {
                            return TaskCallBrowserStartup{TRY(row.text(0)), TRY(row.text(1)), TRY(row.text(2)),
                                                          TRY(row.text(3)), TRY(row.text(4)), TRY(row.text(5))};
                        }))
            .value();
    };
    TaskCallBrowserStartup waiting = startup_row();
    // A page outside the websites is an error, unlike the plain false of a stale start-up. The row
    // stays "waiting", so the allowed page further down can still complete it.
    EXPECT_EQ(complete_child_browser_startup(connection, waiting, "https://elsewhere.example/").error(),
              "This page is outside this task's allowed websites. Review its website permissions before continuing.");
    EXPECT_EQ(text("SELECT status FROM task_call_browser_startups"), "waiting");

    // Any change of the child's work changes its digest: the start-up can neither complete
    // nor fail until a new launch replaces it.
    sql("UPDATE worker_step_runs SET label_snapshot='Renamed' WHERE id=?1", child + ":action:2");
    EXPECT_FALSE(MUST(complete_child_browser_startup(connection, waiting, k_shop_page)));
    EXPECT_FALSE(MUST(fail_child_browser_startup(connection, waiting, "gone")));
    // Restoring the old label brings back the old digest, so the same start-up value is current
    // again and can complete below.
    sql("UPDATE worker_step_runs SET label_snapshot='Open the shop' WHERE id=?1", child + ":action:2");

    EXPECT_TRUE(MUST(complete_child_browser_startup(connection, waiting, k_shop_page)));
    EXPECT_EQ(startup(), std::string("ready ") + k_shop_page + " running");
    // A watchdog firing after the page was accepted changes nothing, and so does a newer
    // generation: a ready start-up is never superseded.
    EXPECT_FALSE(MUST(fail_child_browser_startup(connection, waiting, browser::k_child_browser_startup_timed_out)));
    {
        // The generation is raised inside an immediate transaction and counts only once committed.
        // The same step would supersede a waiting start-up, but this one is already ready.
        auto transaction = MUST(store::Transaction::begin(connection, store::TransactionKind::Immediate));
        MUST(next_child_launch_generation(connection, child));
        MUST(transaction.commit());
    }
    EXPECT_EQ(text("SELECT status FROM task_call_browser_startups"), "ready");
    EXPECT_EQ(run_state(child), "running");
}

TEST_F(ChildBrowser, OnlyAChildWithNothingUnderWayHasLaunchableWork) {
    parent_run(shop_call("stop"));
    ASSERT_EQ(drive("r1"), "ok");
    wait_for_launch();
    std::string child = child_id();
    struct Case {
        const char* name;
        const char* statuses;  // of the child's three step runs, in position order
        bool running_attempt;
        const char* work;  // the work step's position, or "none"
    };
    const Case cases[] = {
        {"all queued", "queued queued queued", false, "0"},
        {"after a completed step", "completed queued queued", false, "1"},
        {"all finished", "completed skipped completed", false, "none"},
        {"a step waiting", "completed waiting queued", false, "none"},
        {"a step failed", "failed queued queued", false, "none"},
        {"a running attempt", "completed queued queued", true, "none"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::istringstream statuses(c.statuses);
        std::string status;
        // The words are dealt out to positions 0, 1 and 2. For "completed queued queued" the first
        // step not yet finished is at position 1, so the expected work is "1"; a skipped step
        // counts as finished.
        for (int position = 0; statuses >> status; ++position)
            sql("UPDATE worker_step_runs SET status=?2 WHERE id=?1", child + ":action:" + std::to_string(position),
                status);
        // Attempts are cleared for each case, since a running one rules out any work. The last
        // case has the same statuses as the second and differs only by its attempt, which turns
        // "1" into "none".
        sql("DELETE FROM worker_step_attempts WHERE worker_run_id=?1", child);
        if (c.running_attempt)
            sql("INSERT INTO task_call_action_charges(step_run_id,attempt_number,run_id,root_run_id) VALUES "
                "(?1,1,?2,'r1')",
                child + ":action:0", child);
        if (c.running_attempt)
            sql("INSERT INTO worker_step_attempts (id, worker_step_run_id, worker_run_id, attempt_number, status, "
                "started_at, created_at) VALUES ('attempt-1', ?1, ?2, 1, 'running', 1, 1)",
                child + ":action:0", child);
        store::Database connection = MUST(store::open_database());
        auto work = MUST(current_child_launch_work(connection, child));
        // Step run ids end in ":action:" and the position, so the last character is the position
        // as long as it has one digit.
        EXPECT_EQ(work ? work->step_run_id.substr(work->step_run_id.size() - 1) : "none", c.work);
    }
}

TEST(ChildLaunchWork, TheDigestTextCoversEveryStepRunInItsCompactForm) {
    std::vector<ChildStepRunRow> rows = {{"a", "completed", 1, "Task step", "not_required"},
                                         {"b", "queued", 0, "Task step", "not_required"}};
    EXPECT_EQ(child_launch_work_json(rows),
              R"([["a","completed",1,"Task step","not_required"],["b","queued",0,"Task step","not_required"]])");
    EXPECT_EQ(child_launch_work_json({}), "[]");
    // The space after \x01 is needed: without it the hex escape would also take in the "ca" of
    // "café". Quote, backslash, tab and control character come out escaped, while é and the slash
    // stay as they are; any change in this form would change the digests.
    EXPECT_EQ(child_launch_work_json({{"c", "queued", -2, "Say \"hi\"\\\t\x01 café/", "pending"}}),
              R"([["c","queued",-2,"Say \"hi\"\\\t\u0001 café/","pending"]])");
}

}  // namespace
}  // namespace tovik::runs
