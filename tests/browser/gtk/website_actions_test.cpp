// Website actions of a run in a real website pane (under Xvfb), against forms served on the
// loopback interface that keep what they were sent: an approved click on a site that went
// down fails where it was made and is made again by a retry; Back and Forward move the
// address the task browser remembers; a pane a scheduled run brings up drops the click
// already on its way, and on a busy machine takes no click made before it stood on the screen
// a moment; and across a restart of the real program, a run that had typed or
// clicked on a page that ended with the process sends nothing on the page shown again.

#include <arpa/inet.h>
#include <netinet/in.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdlib>
#include <mutex>
#include <fstream>
#include <future>
#include <thread>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "app/desktop_program.h"
#include "app/program_services.h"
#include "app/test_lanes.h"
#include "app/test_program_process.h"
#include "browser/focused/focused_browser.h"
#include "browser/focused/focused_navigation.h"
#include "browser/gtk/form_server.h"
#include "browser/gtk/web_processes.h"
#include "browser/gtk/pane_test_application.h"
#include "browser/pane/page_load_state.h"
#include "browser/pane/pane_operations.h"
#include "browser/pane/time_limits.h"
#include "ipc/window_labels.h"
#include "platform/gtk/spin_main_loop.h"
#include "platform/test_environment.h"
#include "runs/approval_press.h"
#include "runs/browser/browser_run_control.h"
#include "runs/browser/website_action_approval.h"
#include "runs/fault_points.h"
#include "runs/browser/worker_browser.h"
#include "runs/control/focused_run_state.h"
#include "runs/scheduler/scheduler_tick.h"
#include "runs/start/live_run_start.h"
#include "store/time_and_ids/clock.h"
#include "store/sqlite/connection.h"
#include "store/sqlite/query.h"
#include "store/foreign_store_lock.h"

// Xlib's macros come last (x_window_properties.h says why).
#include "platform/gtk/screen_pointer.h"

namespace tovik::browser {
namespace {

namespace shell = platform::shell;
using nlohmann::json;
using ::tovik::testing::FormServer;

// A contact form of two fields, and a sign-up form whose only field is hidden: the first
// needs its fields typed before it is sent, the second needs only its button.
constexpr std::string_view k_contact_page = R"html(<!doctype html>
<html><head><meta charset="utf-8"><title>Contact</title></head><body>
<form method="post" action="/contact"><input id="name" name="name" type="text">
<textarea id="message" name="message"></textarea>
<button id="send" type="submit">Send</button></form></body></html>)html";
constexpr std::string_view k_subscribe_page = R"html(<!doctype html>
<html><head><meta charset="utf-8"><title>News</title></head><body>
<form method="post" action="/subscribe"><input type="hidden" name="list" value="news">
<button id="send" type="submit">Subscribe</button></form></body></html>)html";

// The environment of a phase of the restart test, run as a process of its own.
constexpr const char* k_phase = "TOVIK_RESTART_PHASE";
constexpr const char* k_phase_home = "TOVIK_RESTART_HOME";
// Written in a phase's folder once the website has a form posted to it.
constexpr const char* k_site_got_a_form = "site-got-a-form";
constexpr const char* k_phase_site = "TOVIK_RESTART_SITE";
constexpr const char* k_phase_row = "TOVIK_RESTART_ROW";

std::string environment_value(const char* name) {
    const char* value = std::getenv(name);
    return value != nullptr ? value : "";
}

struct RestartRow;

class WebsiteActionsTest : public ::testing::Test {
protected:
    // The end of a restart row's run once its task browser shows its page again: a failed
    // run is retried (or its retry refused, as the row says), then every action it asks for
    // is approved until it ends or waits, the approvals of the retried typing and click read
    // first, and what its read found is checked.
    void retry_and_finish(const RestartRow& row, const std::string& worker, const std::string& run_id,
                          const std::string& profile_id);
    void approve_to_the_end(const RestartRow& row, const std::string& worker, const std::string& run_id,
                            const std::string& profile_id);

    void SetUp() override {
        // A phase of the restart test works in the folders of the test that started it.
        m_folder = environment_value(k_phase_home).empty() ? m_home.path()
                                                            : std::filesystem::path(environment_value(k_phase_home));
        m_environment.set("XDG_DATA_HOME", (m_folder / "data").string());
        m_environment.set("XDG_STATE_HOME", (m_folder / "state").string());
        MUST(test::create_pane_test_store());
        auto built = test::build_program_pane_test_application();
        ASSERT_TRUE(built) << built.error();
        m_shell = built->shell;
        m_application.emplace(std::move(built->application));
        app::start_program_services();
    }

    // A task of the steps (type, settings), in their order, labelled by their positions.
    void add_task(const std::string& worker_id, const std::vector<std::pair<std::string, json>>& steps) {
        auto connection = MUST(store::open_database());
        MUST(store::execute(connection,
                            "INSERT INTO workers (id,name,purpose,status,created_at,updated_at) "
                            "VALUES (?1,?2,'Write to a shop','active',1,1)",
                            worker_id, "Task " + worker_id));
        int position = 0;
        for (const auto& [type, config] : steps) {
            MUST(store::execute(connection,
                                "INSERT INTO worker_steps (id,worker_id,position,step_type,label,config_json,is_enabled,"
                                "created_at,updated_at) VALUES (?1,?2,?3,?4,?5,?6,1,1,1)",
                                worker_id + "_" + std::to_string(position), worker_id, position, type,
                                type + " " + std::to_string(position), config.dump()));
            ++position;
        }
    }

    // Starts the task's run as "Run task" does (trigger "manual") or as its schedule does
    // ("scheduled"); the run's id.
    std::string start_run(const std::string& worker_id, const std::string& trigger = "manual") {
        auto app = m_application->handle();
        auto started = test::wait_off_main(std::async(std::launch::async, [app, worker_id, trigger] {
            runs::LiveRunRequest request;
            request.worker_id = worker_id;
            request.trigger_type = trigger;
            return runs::start_live_run(app, request);
        }));
        EXPECT_TRUE(started) << started.error();
        return text("SELECT id FROM worker_runs WHERE worker_id='" + worker_id + "' ORDER BY started_at DESC LIMIT 1");
    }

    std::string text(const std::string& query) { return test::query_text(query); }
    std::string profile_of(const std::string& worker_id) {
        return text("SELECT browser_profile_id FROM workers WHERE id='" + worker_id + "'");
    }

    bool spin_until(const std::function<bool()>& done, std::chrono::seconds limit = std::chrono::seconds(60)) {
        return ::tovik::testing::spin_main_loop_until(done, limit);
    }

    // The action the run waits to have approved, as its controls page names it.
    records::BrowserActionApproval pending_approval(const std::string& run_id) {
        records::BrowserActionApproval approval;
        approval.step_run_id = text("SELECT id FROM worker_step_runs WHERE worker_run_id='" + run_id +
                                    "' AND status='approval_required'");
        approval.attempt_count = std::stoll(text("SELECT COALESCE(attempt_count,0) FROM worker_step_runs WHERE "
                                                 "id='" + approval.step_run_id + "'"));
        approval.requested_at = std::stoll(text("SELECT approval_requested_at FROM worker_step_runs WHERE id='" +
                                                approval.step_run_id + "'"));
        return approval;
    }

    // A control of the run's browser as its controls page sends it: "approve_step" approves
    // the action waiting for approval, as the person reviewed it.
    // `as_seen`: the approval as a card shown earlier named it, instead of as it stands.
    Result<> control(const std::string& worker_id, const std::string& run_id, const std::string& action,
                     const std::optional<records::BrowserActionApproval>& as_seen = std::nullopt) {
        const std::string profile_id = profile_of(worker_id);
        runs::BrowserRunControl control{profile_id, action, run_id, std::nullopt};
        if (action == "approve_step") {
            control.expected_approval = as_seen ? *as_seen : pending_approval(run_id);
            // The person reads the card, once it names its page, for as long as that takes.
            std::optional<runs::ApprovalPress> press;
            if (!spin_until([&] {
                    press = runs::testing::read_card_press(control.expected_approval->step_run_id);
                    return press && store::now_ms() >= press->received_at;
                }))
                return fail("The approval card named no page.");
            control.approval_card = press->card;
        }
        auto app = m_application->handle();
        const std::string label = ipc::focused_shell_label(profile_id);
        const std::string page = browser_page_address(profile_id, worker_id);
        return test::wait_off_main(std::async(std::launch::async, [app, label, page, control]() -> Result<> {
            TRY(runs::control_live_run(app, label, page, control));
            return {};
        }));
    }

    // The run's status, and its step runs' (type status), in order.
    std::string run_state(const std::string& run_id) {
        return text("SELECT (SELECT status FROM worker_runs WHERE id='" + run_id + "')||' | '||(SELECT "
                    "group_concat(step_type_snapshot||' '||status,', ') FROM (SELECT step_type_snapshot,status FROM "
                    "worker_step_runs WHERE worker_run_id='" + run_id + "' ORDER BY position))");
    }
    std::string waiting_step(const std::string& run_id) {
        return text("SELECT position FROM worker_step_runs WHERE worker_run_id='" + run_id +
                    "' AND status='approval_required'");
    }
    std::string run_status(const std::string& run_id) {
        return text("SELECT status FROM worker_runs WHERE id='" + run_id + "'");
    }

    // Approves every action the run asks for, as the person would, until it ends, waits
    // until later, or the step at position `stop_at` asks; answers the run's state then.
    // `review` is told the text of each approval before it is given.
    std::string approve_until(const std::string& worker_id, const std::string& run_id, const std::string& stop_at,
                              const std::function<void(const std::string& position, const std::string& detail)>&
                                  review = {}) {
        for (;;) {
            if (!spin_until([&] {
                    const std::string status = run_status(run_id);
                    return !waiting_step(run_id).empty() || status == "completed" || status == "failed" ||
                           status == "waiting";
                }))
                return "stuck: " + run_state(run_id);
            const std::string waiting = waiting_step(run_id);
            if (waiting.empty() || waiting == stop_at)
                return run_state(run_id);
            if (review) {
                auto detail = runs::read_browser_action_review(profile_of(worker_id), run_id, pending_approval(run_id));
                review(waiting, detail ? *detail : "unreadable: " + detail.error());
            }
            if (auto approved = control(worker_id, run_id, "approve_step"); !approved)
                return "refused: " + approved.error();
        }
    }

    // The person looked at the task's page at `path` earlier, then went back to the
    // workspace, which hides the task browser: the site pane's label, and the point of the
    // screen at the middle of where it lay.
    struct HiddenPane {
        std::string label;
        int x = 0;
        int y = 0;
    };
    std::optional<HiddenPane> look_then_hide(const std::string& worker_id, const FormServer& site,
                                             const std::string& path) {
        auto app = m_application->handle();
        auto opened = test::wait_off_main(std::async(std::launch::async, [app, worker_id] {
            return runs::open_worker_browser(app, runs::WorkerBrowserRequest{worker_id, std::nullopt, std::nullopt});
        }));
        EXPECT_TRUE(opened) << opened.error();
        if (!opened)
            return std::nullopt;
        const std::string site_pane = ipc::focused_site_label(opened->id);
        if (!spin_until([&] {
                return site.gets_of(path) == 1 && !text("SELECT current_url FROM browser_runtime_state").empty();
            }))
            return std::nullopt;
        if (!m_shell->hide(site_pane) || !m_shell->hide(ipc::focused_shell_label(opened->id)))
            return std::nullopt;
        const auto frame = m_shell->window_frame("workspace-shell");
        EXPECT_TRUE(frame) << frame.error();
        if (!frame)
            return std::nullopt;
        const PaneBounds bounds = site_pane_bounds(MUST(m_shell->inner_size("workspace-shell")));
        return HiddenPane{site_pane, frame->position.x + bounds.position.x + bounds.size.width / 2,
                          frame->position.y + bounds.position.y + bounds.size.height / 2};
    }

    // The task's schedule falls due and the scheduler's tick starts its run, off the main
    // thread; the tick's result.
    auto fall_due(const std::string& worker_id) {
        const std::int64_t now = store::now_ms();
        {
            auto connection = MUST(store::open_database());
            MUST(store::execute(connection,
                                "UPDATE workers SET schedule_type='daily',schedule_config=?2,next_run_at=?3 WHERE id=?1",
                                worker_id, R"({"timezone":"UTC","time":"00:00"})", now - 1000));
        }
        return std::async(std::launch::async, [app = m_application->handle(), now] {
            return runs::run_scheduler_tick(app, now, runs::program_scheduler_passes({}, {}));
        });
    }

    ::tovik::testing::TemporaryDirectory m_home;
    std::filesystem::path m_folder;
    ::tovik::testing::ScopedEnvironment m_environment;
    shell::gtk::GtkShell* m_shell = nullptr;
    std::optional<shell::Application> m_application;
};

// The site goes down after the form's page loaded and before the approved click posts it:
// the click fails with the sentence of the load it began and the read after it never runs;
// with the site back, "Retry unchanged" asks for the click's approval again and the site is
// sent the form.
TEST_F(WebsiteActionsTest, AClickWhoseSiteWentDownFailsItselfAndARetrySendsTheFormAgain) {
    FormServer site({{"/subscribe", std::string(k_subscribe_page)}});
    add_task("worker_down", {{"open_page", {{"url", site.origin() + "/subscribe"}}},
                             {"click", {{"selector", "#send"}}},
                             {"extract_text", {{"selector", ".note"}}}});
    const std::string run_id = start_run("worker_down");
    ASSERT_EQ(approve_until("worker_down", run_id, "1"), "paused | open_page completed, click approval_required, "
                                                         "extract_text queued");
    site.go_down();
    ASSERT_TRUE(control("worker_down", run_id, "approve_step"));
    ASSERT_TRUE(spin_until([&] { return run_status(run_id) == "failed"; })) << run_state(run_id);
    const std::string refused = "Tovik could not open 127.0.0.1:" + std::to_string(site.port()) +
                                "/subscribe: the website refused the connection.";
    EXPECT_EQ(run_state(run_id), "failed | open_page completed, click failed, extract_text queued");
    EXPECT_EQ(text("SELECT error_message FROM worker_step_runs WHERE worker_run_id='" + run_id + "' AND position=1"),
              refused);
    EXPECT_EQ(text("SELECT error_summary FROM worker_runs WHERE id='" + run_id + "'"), refused);
    EXPECT_TRUE(site.posted().empty());
    const int pages_asked = site.gets_of("/subscribe");

    site.come_back();
    ASSERT_TRUE(control("worker_down", run_id, "retry"));
    // The retried click asks again, saying it was made once, and approved, posts the form
    // the page still holds.
    std::vector<std::string> reviews;
    EXPECT_EQ(approve_until("worker_down", run_id, "none",
                            [&](const std::string&, const std::string& detail) { reviews.push_back(detail); }),
              "completed | open_page completed, click completed, extract_text completed")
        << text("SELECT group_concat(position||' '||COALESCE(error_message,''),' | ') FROM worker_step_runs WHERE "
                "worker_run_id='" + run_id + "'");
    EXPECT_EQ(reviews, std::vector<std::string>{"This click was already made once; approving makes it again.\n\n"
                                                "Click #send"});
    EXPECT_EQ(site.posted(), std::vector<std::string>{"list=news"});
    EXPECT_EQ(text("SELECT json_extract(output_json,'$.items') FROM worker_step_runs WHERE worker_run_id='" + run_id +
                   "' AND position=2"),
              "[\"Thanks\"]");
    // Made on the page the failed click left, which still stood: nothing loaded it again.
    EXPECT_EQ(site.gets_of("/subscribe"), pages_asked);
}

// Each page action of a run leaves a record of what left for the website, as the site saw
// it: typing and a click that only changes the page send nothing, a click whose page
// script fetches sends a request, and a click that posts a form sends that form. A request
// the page sends by itself a moment after its actions have reported counts for each of the
// quiet ones on the page, as one it may have set off: typing, a click that changed only the
// page and the click whose timer sent it.
TEST_F(WebsiteActionsTest, EachPageActionsRecordSaysWhatLeftForTheWebsite) {
    FormServer site(std::map<std::string, std::string>{{"/actions", R"html(<!doctype html>
<html><head><meta charset="utf-8"><title>Actions</title></head><body>
<form method="post" action="/actions"><input id="name" name="name" type="text">
<button id="toggle" type="button" onclick="this.classList.toggle('on')">Toggle</button>
<button id="ping" type="button" onclick="fetch('/ping', {method: 'POST', body: 'ping=1'})">Ping</button>
<button id="later" type="button"
  onclick="setTimeout(() => fetch('/later', {method: 'POST', body: 'later=1'}), 900)">Later</button>
<button id="send" type="submit">Send</button></form></body></html>)html"}});
    add_task("worker_records", {{"open_page", {{"url", site.origin() + "/actions"}}},
                                {"enter_text", {{"selector", "#name"}, {"text", "Ada"}}},
                                {"click", {{"selector", "#toggle"}}},
                                {"click", {{"selector", "#ping"}}},
                                {"click", {{"selector", "#later"}}},
                                {"wait", {{"milliseconds", 2000}}},
                                {"click", {{"selector", "#send"}}}});
    const std::string run_id = start_run("worker_records");
    ASSERT_EQ(approve_until("worker_records", run_id, "none"),
              "completed | open_page completed, enter_text completed, click completed, click completed, click "
              "completed, wait completed, click completed");
    EXPECT_EQ(site.posted(), (std::vector<std::string>{"ping=1", "later=1", "name=Ada"}));
    EXPECT_EQ(text("SELECT group_concat(line,' | ') FROM (SELECT step_type||' '||state||' '||COALESCE(reached,'-')||"
                   "' '||replace(COALESCE(page_url,'-'),'" + site.origin() + "','') AS line FROM page_action_records "
                   "WHERE worker_run_id='" + run_id + "' ORDER BY id)"),
              "open_page made navigation /actions | enter_text made possible_request /actions | click made "
              "possible_request /actions | click made request /actions | click made possible_request /actions | click "
              "made form /actions");
}

// A person follows a link in a task browser and comes back with Back, which shows the list
// again from the browser's memory, without asking the site; Forward goes to the item again.
// The address the task browser remembers (what "+ Use this page" and a reopened task browser
// take) follows both.
TEST_F(WebsiteActionsTest, BackAndForwardMoveTheAddressTheTaskBrowserRemembers) {
    FormServer site({{"/list", R"html(<!doctype html><title>List</title>
<ul><li><a id="one" href="/item/1">Item 1</a></li><li><a id="two" href="/item/2">Item 2</a></li></ul>)html"},
                     {"/item/2", R"html(<!doctype html><title>Item 2</title><h1>Item 2</h1>)html"}});
    add_task("worker_list", {{"open_page", {{"url", site.origin() + "/list"}}}});
    auto app = m_application->handle();
    auto opened = test::wait_off_main(std::async(std::launch::async, [app] {
        return runs::open_worker_browser(app, runs::WorkerBrowserRequest{"worker_list", std::nullopt, std::nullopt});
    }));
    ASSERT_TRUE(opened) << opened.error();
    const std::string profile_id = opened->id;
    const std::string site_pane = ipc::focused_site_label(profile_id);
    const std::string remembered = "SELECT current_url FROM browser_runtime_state WHERE profile_id='" + profile_id + "'";
    ASSERT_TRUE(spin_until([&] { return text(remembered) == site.origin() + "/list"; })) << text(remembered);

    ASSERT_TRUE(m_shell->evaluate_script(site_pane, "document.getElementById('two').click()"));
    ASSERT_TRUE(spin_until([&] { return text(remembered) == site.origin() + "/item/2"; })) << text(remembered);

    ASSERT_TRUE(focused_browser_action(*m_shell, profile_id, "back"));
    EXPECT_TRUE(spin_until([&] { return text(remembered) == site.origin() + "/list"; }, std::chrono::seconds(20)))
        << text(remembered);
    EXPECT_EQ(m_shell->current_url(site_pane).value_or(""), site.origin() + "/list");
    // Shown from the browser's memory: the list was asked for once.
    EXPECT_EQ(site.gets_of("/list"), 1);

    ASSERT_TRUE(focused_browser_action(*m_shell, profile_id, "forward"));
    EXPECT_TRUE(spin_until([&] { return text(remembered) == site.origin() + "/item/2"; }, std::chrono::seconds(20)))
        << text(remembered);
    EXPECT_EQ(site.gets_of("/item/2"), 1);
}

using testing::ScreenPointer;

// A person works in the window while a scheduled run brings its task browser up under the
// pointer: the click the person made as the pane appeared reaches no website; a click made
// once the pane has stood for a moment does.
TEST_F(WebsiteActionsTest, APaneAScheduledRunBringsUpDropsTheClickAlreadyOnItsWay) {
    ScreenPointer pointer;
    ASSERT_TRUE(pointer.ready());
    // A button that covers the page, as the site's "Go" lay under the Runs tab.
    FormServer site(std::map<std::string, std::string>{{"/go", R"html(<!doctype html><title>Go</title><style>body{margin:0}
button{position:fixed;inset:0;width:100%;height:100%}</style>
<form method="post" action="/go"><input type="hidden" name="go" value="yes"><button id="go">Go</button></form>)html"}});
    add_task("worker_go", {{"open_page", {{"url", site.origin() + "/go"}}},
                           {"wait_until", {{"waitMode", "duration"}, {"durationMinutes", 5}}}});
    const auto hidden = look_then_hide("worker_go", site, "/go");
    ASSERT_TRUE(hidden);
    const std::string site_pane = hidden->label;
    const int x = hidden->x;
    const int y = hidden->y;

    // The task's schedule falls due and the scheduler's tick starts the run; the person's
    // click comes as the pane appears.
    auto started = fall_due("worker_go");
    ASSERT_TRUE(spin_until([&] {
        auto shown = m_shell->find_window(site_pane);
        return (shown && shown->visibility == shell::Visibility::Visible) ||
               started.wait_for(std::chrono::milliseconds(0)) == std::future_status::ready;
    }));
    ASSERT_NE(started.wait_for(std::chrono::milliseconds(0)), std::future_status::ready)
        << text("SELECT group_concat(event_type||' '||message,' | ') FROM activity_events");
    // The pane is on the screen once the loop has drawn it; the click comes a moment later,
    // well within the hold.
    const auto shown_at = std::chrono::steady_clock::now();
    spin_until([&] { return std::chrono::steady_clock::now() - shown_at > std::chrono::milliseconds(150); });
    pointer.click(x, y);
    auto ticked = test::wait_off_main(std::move(started));
    ASSERT_TRUE(ticked) << ticked.error();
    const std::string run_id = text("SELECT id FROM worker_runs WHERE worker_id='worker_go'");
    ASSERT_TRUE(spin_until([&] { return run_status(run_id) == "waiting"; })) << run_state(run_id);
    // The moment is long past: the run's page has loaded, and nothing was posted.
    spin_until([] { return false; }, std::chrono::seconds(1));
    EXPECT_TRUE(site.posted().empty());

    pointer.click(x, y);
    EXPECT_TRUE(spin_until([&] { return !site.posted().empty(); }, std::chrono::seconds(10)));
    EXPECT_EQ(site.posted(), std::vector<std::string>{"go=yes"});
}

// Another program holds the store for 12 s across the report of a wait carried out in the
// page: the report is kept and written at the scheduler's next tick, after the step's own
// time limit has passed too. The wait completes once, with one attempt, neither failed nor
// repeated by its retry choice, and the run goes on to read the page it stood on.
TEST_F(WebsiteActionsTest, APageStepsReportThatMeetsABusyStoreCompletesTheStepOnce) {
    FormServer site({{"/subscribe", std::string(k_subscribe_page)}});
    add_task("worker_busy", {{"open_page", {{"url", site.origin() + "/subscribe"}}},
                             {"wait", {{"milliseconds", 3000}, {"onFailure", "retry"}}},
                             {"extract_text", {{"selector", "#send"}}}});
    const std::string run_id = start_run("worker_busy");
    const std::string wait_step =
        "SELECT status||' '||attempt_count||' '||COALESCE(error_message,'-') FROM worker_step_runs WHERE "
        "worker_run_id='" + run_id + "' AND position=1";
    ASSERT_TRUE(spin_until([&] { return text(wait_step) == "running 1 -"; })) << run_state(run_id);
    const auto dispatched = std::chrono::steady_clock::now();
    ::tovik::testing::LockHolder holder(m_folder / "data" / "app.tovik.desktop" / "tovik.sqlite", m_home.path(),
                                        std::chrono::seconds(12));
    ASSERT_TRUE(spin_until([&] { return holder.settled(); }));
    ASSERT_TRUE(holder.holds());
    ASSERT_TRUE(spin_until([&] { return !holder.running(); }));
    // The step's time limit (20 s) passes before the next tick: the page answered in time.
    spin_until([&] { return std::chrono::steady_clock::now() - dispatched > std::chrono::seconds(21); },
               std::chrono::seconds(30));
    EXPECT_EQ(text(wait_step), "running 1 -");

    auto app = m_application->handle();
    auto ticked = test::wait_off_main(std::async(std::launch::async, [app] {
        return runs::run_scheduler_tick(app, store::now_ms(), runs::program_scheduler_passes({}, {}));
    }));
    ASSERT_TRUE(ticked) << ticked.error();
    ASSERT_TRUE(spin_until([&] { return run_status(run_id) == "completed" || run_status(run_id) == "failed"; }))
        << run_state(run_id);
    EXPECT_EQ(run_state(run_id), "completed | open_page completed, wait completed, extract_text completed");
    EXPECT_EQ(text("SELECT group_concat(a.attempt_number||' '||a.status||' '||COALESCE(a.error_message,'-'),' | ') "
                   "FROM worker_step_attempts a JOIN worker_step_runs s ON s.id=a.worker_step_run_id WHERE "
                   "s.worker_run_id='" + run_id + "' AND s.position=1"),
              "1 completed -");
    EXPECT_EQ(text("SELECT json_extract(output_json,'$.items') FROM worker_step_runs WHERE worker_run_id='" + run_id +
                   "' AND position=2"),
              "[\"Subscribe\"]");
    EXPECT_EQ(site.gets_of("/subscribe"), 1);
    EXPECT_TRUE(site.posted().empty());
}

// Pages whose answers and requests come while another program holds the store: one that
// the site answers late, a button that asks the site first and then posts its form (its
// handler waits for the answer, a synchronous request, so that the click is under way until
// the site answered), a button that posts its form when the page's own timer says.
constexpr std::string_view k_late_note_page = R"html(<!doctype html>
<html><head><meta charset="utf-8"><title>Late</title></head><body><p class="note">Late note</p></body></html>)html";
constexpr std::string_view k_checking_form_page = R"html(<!doctype html>
<html><head><meta charset="utf-8"><title>Order</title></head><body>
<form id="order" method="post" action="/thanks"><input type="hidden" name="item" value="lamp"></form>
<button id="send" type="button">Send</button>
<script>document.getElementById('send').addEventListener('click', () => {
  const check = new XMLHttpRequest();
  check.open('GET', '/check?answer_after=1500', false);
  check.send();
  document.getElementById('order').submit();
});</script></body></html>)html";
constexpr std::string_view k_timed_form_page = R"html(<!doctype html>
<html><head><meta charset="utf-8"><title>Order</title></head><body>
<form id="order" method="post" action="/thanks"><input type="hidden" name="item" value="lamp"></form>
<button id="send" type="button">Send</button>
<script>document.getElementById('send').addEventListener('click', () => {
  const after = Number(new URLSearchParams(location.search).get('after') || '0');
  setTimeout(() => document.getElementById('order').submit(), after);
});</script></body></html>)html";

// Another program holds the store for 12 seconds (a sqlite3 process in BEGIN IMMEDIATE)
// across one of a page step's writes: the open's load report, a click's report with its
// record's settling, the note of a request the page sent after its click had reported, an
// approval. Each write is kept and made in its pane's order once the store is free (the
// scheduler's next tick), and the step ends as it would have, its record saying what reached
// the website; the approval is kept the same way and taken once the store is free, so that no
// second press is needed. Nothing is asked of the website twice. The rows run side by side in lanes
// (tests/app/test_lanes.h), each on a store, a program and a website of its own: the row held
// 20 seconds alone, the others two by two.
TEST_F(WebsiteActionsTest, PageStepWritesThatMeetAStoreAnotherProgramHoldsAreMadeInOrderOnceItIsFree) {
    constexpr int lanes = 3;
    const std::optional<int> lane = ::tovik::testing::lane_of_this_test(lanes, TOVIK_WITH_PRIVATE_DISPLAY);
    if (!lane)
        return;
    FormServer site({{"/late", std::string(k_late_note_page)},
                     {"/checking", std::string(k_checking_form_page)},
                     {"/timed", std::string(k_timed_form_page)},
                     {"/check", "{}"}});
    const json read_note = {{"selector", ".note"}};
    const json wait_long = {{"waitMode", "duration"}, {"durationMinutes", 2}};
    struct Row {
        const char* name;
        const char* worker;
        std::vector<std::pair<std::string, json>> steps;
        // Where the hold begins: "page asked" (the site holds its answer to the open),
        // "check asked" (the click asked the site and waits for its answer), "click ended"
        // (the click reported that it sent nothing) or "approval" (the click waits for it).
        std::string hold_at;
        std::string run_after;  // the run's state once the kept writes are made
        std::string click;      // the click's record then: state and what reached the website
        std::vector<std::string> posted;
        std::chrono::seconds hold = std::chrono::seconds(12);
    } rows[] = {
        // Held beyond the load report's second try, which binds the document that could not
        // be bound first.
        {"the open's load report", "worker_held_open",
         {{"open_page", {{"url", site.origin() + "/late?answer_after=1500"}}}, {"extract_text", read_note}},
         "page asked", "completed | open_page completed, extract_text completed", "", {}, std::chrono::seconds(20)},
        {"the open's load report, its document bound on its second try", "worker_held_open_briefly",
         {{"open_page", {{"url", site.origin() + "/late?answer_after=1500"}}}, {"extract_text", read_note}},
         "page asked", "completed | open_page completed, extract_text completed", "", {}},
        {"a click's report and its record", "worker_held_click",
         {{"open_page", {{"url", site.origin() + "/checking"}}}, {"click", {{"selector", "#send"}}},
          {"extract_text", read_note}},
         "check asked", "completed | open_page completed, click completed, extract_text completed",
         "made form", {"item=lamp"}},
        {"a request the page sent after its click reported", "worker_held_later",
         {{"open_page", {{"url", site.origin() + "/timed?after=3000"}}}, {"click", {{"selector", "#send"}}},
          {"wait_until", wait_long}},
         "click ended", "waiting | open_page completed, click completed, wait_until waiting", "made form",
         {"item=lamp"}},
        {"an approval", "worker_held_approval",
         {{"open_page", {{"url", site.origin() + "/checking"}}}, {"click", {{"selector", "#send"}}},
          {"extract_text", read_note}},
         "approval", "completed | open_page completed, click completed, extract_text completed", "made form",
         {"item=lamp"}},
    };
    const auto database = m_folder / "data" / "app.tovik.desktop" / "tovik.sqlite";
    int pages_held = 0;
    for (std::size_t n = 0; n < std::size(rows); ++n) {
        const Row& row = rows[n];
        if (static_cast<int>(n == 0 ? 0 : 1 + (n - 1) % (lanes - 1)) != *lane)
            continue;
        SCOPED_TRACE(row.name);
        pages_held += row.hold_at == "page asked" ? 1 : 0;
        const std::size_t posted_before = site.posted().size();
        const int late_asked = site.gets_of("/late");
        const int checks_asked = site.gets_of("/check");
        add_task(row.worker, row.steps);
        const std::string run_id = start_run(row.worker);
        const std::string click_record = "SELECT state||' '||COALESCE(reached,'-') FROM page_action_records WHERE "
                                         "worker_run_id='" + run_id + "' AND step_type='click'";
        if (row.hold_at == "page asked") {
            ASSERT_TRUE(spin_until([&] { return site.gets_of("/late") == late_asked + 1; }));
        } else if (row.hold_at == "click ended") {
            ASSERT_EQ(approve_until(row.worker, run_id, "none"),
                      "waiting | open_page completed, click completed, wait_until waiting");
            ASSERT_EQ(text(click_record), "made nothing");
        } else {
            ASSERT_EQ(approve_until(row.worker, run_id, "1"),
                      "paused | open_page completed, click approval_required, extract_text queued");
            // The card is on screen, naming its page, before the store is held.
            const std::string waiting = pending_approval(run_id).step_run_id;
            ASSERT_TRUE(spin_until([&] { return runs::testing::read_card_press(waiting).has_value(); }));
            if (row.hold_at == "check asked") {
                ASSERT_TRUE(control(row.worker, run_id, "approve_step"));
                ASSERT_TRUE(spin_until([&] { return site.gets_of("/check") == checks_asked + 1; }));
            }
        }
        {
            ::tovik::testing::LockHolder holder(database, m_home.path(), row.hold);
            ASSERT_TRUE(spin_until([&] { return holder.settled(); }));
            ASSERT_TRUE(holder.holds());
            if (row.hold_at == "approval") {
                // The approval is kept until the store is free, not refused for a second press.
                auto kept = control(row.worker, run_id, "approve_step");
                ASSERT_TRUE(kept) << kept.error();
                EXPECT_EQ(waiting_step(run_id), "1");
            }
            ASSERT_TRUE(spin_until([&] { return !holder.running(); }));
        }
        {
            // What met the hold waits for the scheduler's tick, which makes it in order.
            auto app = m_application->handle();
            auto ticked = test::wait_off_main(std::async(std::launch::async, [app] {
                return runs::run_scheduler_tick(app, store::now_ms(), runs::program_scheduler_passes({}, {}));
            }));
            ASSERT_TRUE(ticked) << ticked.error();
        }
        ASSERT_TRUE(spin_until([&] { return run_state(run_id) == row.run_after; })) << run_state(run_id);
        if (!row.click.empty()) {
            EXPECT_TRUE(spin_until([&] { return text(click_record) == row.click; }, std::chrono::seconds(20)))
                << text(click_record);
        }
        const std::vector<std::string> posted = site.posted();
        EXPECT_EQ(std::vector<std::string>(posted.begin() + static_cast<std::ptrdiff_t>(posted_before), posted.end()),
                  row.posted);
        // No step was made twice.
        EXPECT_EQ(text("SELECT COUNT(*) FROM worker_step_runs WHERE worker_run_id='" + run_id +
                       "' AND attempt_count>1"),
                  "0");
    }
    // Each page held across its load report was asked for once.
    EXPECT_EQ(site.gets_of("/late"), pages_held);
}

// Another program holds the store (a sqlite3 process in BEGIN IMMEDIATE) from before a step's
// time limit to well after it: an open of a page the site never answers (limit 60 s, held
// from 50 s to 80 s), a read of a page that stopped answering the engine (20 s), and a
// screenshot of one (the capture's 10 s), whose capture itself first met a hold and was made
// again once the store was free. The limit's failure meets the held store, is kept, and ends
// the step with its sentence once the store is free: no step is left running. The rows run
// in lanes, one each.
TEST_F(WebsiteActionsTest, AStepsTimeLimitThatMeetsAStoreAnotherProgramHoldsEndsTheStepOnceItIsFree) {
    constexpr int lanes = 3;
    const std::optional<int> lane = ::tovik::testing::lane_of_this_test(lanes, TOVIK_WITH_PRIVATE_DISPLAY);
    if (!lane)
        return;
    FormServer site({{"/plain", std::string(k_late_note_page)}});
    // A website that takes the connection and never answers: it listens, and reads nothing.
    const int silent = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    ASSERT_EQ(::bind(silent, reinterpret_cast<sockaddr*>(&address), sizeof address), 0);
    ASSERT_EQ(::listen(silent, 16), 0);
    socklen_t size = sizeof address;
    ::getsockname(silent, reinterpret_cast<sockaddr*>(&address), &size);
    struct Closed {
        int socket;
        ~Closed() { ::close(socket); }
    } const closed{silent};
    const std::string never = "http://127.0.0.1:" + std::to_string(ntohs(address.sin_port)) + "/never";
    const auto database = m_folder / "data" / "app.tovik.desktop" / "tovik.sqlite";
    const std::string worker = "worker_limit_" + std::to_string(*lane);
    const std::vector<std::vector<std::pair<std::string, json>>> tasks = {
        {{"open_page", {{"url", never}}}},
        {{"open_page", {{"url", site.origin() + "/plain"}}},
         {"extract_text", {{"selector", ".late"}, {"collectionTimeoutMs", 15000}}}},
        {{"open_page", {{"url", site.origin() + "/plain"}}}, {"wait", {{"milliseconds", 3000}}},
         {"capture_screenshot", json::object()}},
    };
    add_task(worker, tasks[*lane]);
    const std::string run_id = start_run(worker);
    const std::string position = *lane == 0 ? "0" : *lane == 1 ? "1" : "2";
    const std::string step = "SELECT status||' '||COALESCE(error_message,'-') FROM worker_step_runs WHERE "
                             "worker_run_id='" + run_id + "' AND position=";
    // The page stops answering the engine: its own script never ends from now on.
    auto stop_answering = [&] {
        ASSERT_TRUE(m_shell->evaluate_script(ipc::focused_site_label(profile_of(worker)),
                                             "setTimeout(() => { for (;;) {} }, 0);"));
    };
    auto wait_for = [&](std::chrono::steady_clock::time_point at) {
        spin_until([&] { return std::chrono::steady_clock::now() >= at; }, std::chrono::seconds(120));
    };
    auto hold = [&](std::chrono::seconds length, const std::function<void()>& meanwhile = {}) {
        ::tovik::testing::LockHolder holder(database, m_home.path(), length);
        ASSERT_TRUE(spin_until([&] { return holder.settled(); }));
        ASSERT_TRUE(holder.holds());
        if (meanwhile)
            meanwhile();
        ASSERT_TRUE(spin_until([&] { return !holder.running(); }, std::chrono::seconds(60)));
    };
    // What met a hold is made at the scheduler's next tick.
    auto tick = [&] {
        auto app = m_application->handle();
        auto ticked = test::wait_off_main(std::async(std::launch::async, [app] {
            return runs::run_scheduler_tick(app, store::now_ms(), runs::program_scheduler_passes({}, {}));
        }));
        ASSERT_TRUE(ticked) << ticked.error();
    };
    std::string sentence;
    if (*lane == 0) {
        ASSERT_TRUE(spin_until([&] { return text(step + "0") == "running -"; })) << run_state(run_id);
        const auto began = std::chrono::steady_clock::now();
        wait_for(began + std::chrono::seconds(50));
        hold(std::chrono::seconds(30), [&] {
            wait_for(began + std::chrono::seconds(70));
            EXPECT_EQ(text(step + "0"), "running -") << "the store is held";
        });
        sentence = page_open_timed_out_sentence(never, 60);
    } else if (*lane == 1) {
        ASSERT_TRUE(spin_until([&] { return text(step + "1") == "running -"; })) << run_state(run_id);
        const auto began = std::chrono::steady_clock::now();
        stop_answering();
        wait_for(began + std::chrono::seconds(12));
        hold(std::chrono::seconds(30));
        sentence = k_website_action_timed_out;
    } else {
        // The wait's report meets the first hold and is kept; the page stops answering
        // meanwhile. Once the store is free the wait completes, and the screenshot's
        // capture, itself begun while the store was held, is made again then.
        ASSERT_TRUE(spin_until([&] { return text(step + "1") == "running -"; })) << run_state(run_id);
        hold(std::chrono::seconds(14), [&] {
            wait_for(std::chrono::steady_clock::now() + std::chrono::seconds(9));
            stop_answering();
        });
        const auto freed = std::chrono::steady_clock::now();
        tick();
        ASSERT_TRUE(spin_until([&] { return text(step + "2") == "running -"; })) << run_state(run_id);
        wait_for(freed + std::chrono::seconds(3));
        hold(std::chrono::seconds(20));
        sentence = std::string("Screenshot capture failed: ") + k_pane_timed_out;
    }
    tick();
    ASSERT_TRUE(spin_until([&] { return run_status(run_id) == "failed"; })) << run_state(run_id);
    EXPECT_EQ(text(step + position), "failed " + sentence);
    EXPECT_EQ(text("SELECT COUNT(*) FROM worker_step_runs WHERE worker_run_id='" + run_id + "' AND status='running'"),
              "0");
}

// A form to write to, and another page at the same site that looks alike but closes an
// account: the same field and button ids, other labels.
constexpr std::string_view k_message_page = R"html(<!doctype html>
<html><head><meta charset="utf-8"><title>Write to us</title></head><body>
<form method="post" action="/message"><label for="msg">Message</label><input id="msg" name="msg" type="text">
<button id="send" type="submit">Send</button></form></body></html>)html";
constexpr std::string_view k_close_account_page = R"html(<!doctype html>
<html><head><meta charset="utf-8"><title>Close your account</title></head><body>
<form method="post" action="/close"><label for="msg">Reason</label><input id="msg" name="msg" type="text">
<button id="send" type="submit">Close account now</button></form></body></html>)html";

// While a typing step waits for its approval the pane moves to another page of the site,
// by the person's address bar or by the page itself. The approval names the page it was
// asked on and the field as the page labels it; once the pane moved, the card names the page
// the pane shows, and an approval of the card as it stood before is refused: nothing is typed
// on the new page. Back on the form, each action is approved on the page it names, and the
// site receives that form once.
TEST_F(WebsiteActionsTest, AnApprovalNamesItsPageAndAPageThatMovedUnderItAsksAgain) {
    struct Row {
        const char* name;
        const char* worker;
        bool by_the_page;  // the page moves itself; else the person types the address
    } rows[] = {
        {"the person moves the pane", "worker_moved", false},
        {"the page moves itself", "worker_moving", true},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        FormServer site({{"/write", std::string(k_message_page)}, {"/account", std::string(k_close_account_page)}});
        const std::string write = site.origin() + "/write";
        const std::string account = site.origin() + "/account";
        add_task(row.worker, {{"open_page", {{"url", write}}},
                              {"enter_text", {{"selector", "#msg"}, {"text", "Hello"}}},
                              {"click", {{"selector", "#send"}}}});
        const std::string run_id = start_run(row.worker);
        const std::string profile = profile_of(row.worker);
        const std::string label = ipc::focused_site_label(profile);
        // The approval the person is shown once its page is named: step, page and element.
        auto shown = [&]() -> std::string {
            auto connection = MUST(store::open_database());
            auto state = MUST(runs::load_focused_run_state(connection, profile, run_id));
            if (!state || !(*state)["approvalRequired"].get<bool>() || (*state)["approvalPage"].is_null())
                return "";
            const json& page = (*state)["approvalPage"];
            return (*state)["stepType"].get<std::string>() + " on " + page["url"].get<std::string>() + " " +
                   (page["kind"].is_null() ? "-" : page["kind"].get<std::string>()) + " " +
                   (page["element"].is_null() ? "-" : page["element"].get<std::string>());
        };
        auto shown_becomes = [&](const std::string& expected) {
            spin_until([&] { return shown() == expected; });
            return shown();
        };
        auto move_to = [&](const std::string& address, bool by_the_page) {
            if (by_the_page)
                ASSERT_TRUE(m_shell->evaluate_script(label, "setTimeout(() => location.assign(" + json(address).dump() +
                                                                "), 0);"));
            else
                ASSERT_TRUE(load_in_focused_site(*m_shell, profile, address));
            ASSERT_TRUE(spin_until([&] {
                return text("SELECT current_url FROM browser_runtime_state WHERE profile_id='" + profile + "'") ==
                       address;
            }));
        };

        ASSERT_EQ(shown_becomes("enter_text on " + write + " field Message"),
                  "enter_text on " + write + " field Message");
        const records::BrowserActionApproval seen = pending_approval(run_id);
        move_to(account, row.by_the_page);
        EXPECT_EQ(shown_becomes("enter_text on " + account + " field Reason"),
                  "enter_text on " + account + " field Reason");
        auto stale = control(row.worker, run_id, "approve_step", seen);
        ASSERT_FALSE(stale);
        EXPECT_EQ(stale.error(), "The website action has changed. Review the current step before approving it.");
        EXPECT_EQ(waiting_step(run_id), "1");
        std::optional<Result<std::string>> typed;
        m_shell->evaluate_script_for_text(label, "document.getElementById('msg').value",
                                          [&](Result<std::string> value) { typed = std::move(value); });
        ASSERT_TRUE(spin_until([&] { return typed.has_value(); }));
        EXPECT_EQ(typed->value_or("unreadable"), "") << "nothing was typed on the page the approval did not name";

        // Back on the form the card follows the pane again, and each action is approved where
        // it is shown.
        move_to(write, false);
        EXPECT_EQ(shown_becomes("enter_text on " + write + " field Message"),
                  "enter_text on " + write + " field Message");
        ASSERT_TRUE(control(row.worker, run_id, "approve_step"));
        EXPECT_EQ(shown_becomes("click on " + write + " button Send"), "click on " + write + " button Send");
        EXPECT_EQ(approve_until(row.worker, run_id, "none"),
                  "completed | open_page completed, enter_text completed, click completed");
        EXPECT_EQ(site.posted(), std::vector<std::string>{"msg=Hello"});
        EXPECT_EQ(site.gets_of("/account"), 1);
    }
}

// Two cores kept busy for as long as it lives, as a machine busy with other work is.
class BusyCores {
public:
    BusyCores() {
        for (int core = 0; core < 2; ++core)
            m_threads.emplace_back([this] {
                volatile std::uint64_t spun = 0;
                while (!m_stop.load(std::memory_order_relaxed))
                    spun = spun + 1;
            });
    }
    ~BusyCores() {
        m_stop = true;
        for (std::thread& thread : m_threads)
            thread.join();
    }
    BusyCores(const BusyCores&) = delete;
    BusyCores& operator=(const BusyCores&) = delete;

private:
    std::atomic<bool> m_stop{false};
    std::vector<std::thread> m_threads;
};

// A person clicking at one point of the screen every 160 ms, on a thread and a display
// connection of its own, until it is stopped; when each click was made.
class SteadyClicker {
public:
    SteadyClicker(int x, int y)
        : m_thread([this, x, y] {
              ScreenPointer pointer;
              while (!m_stop.load()) {
                  if (pointer.ready()) {
                      pointer.click(x, y);
                      std::lock_guard lock(m_mutex);
                      m_clicks.push_back(std::chrono::steady_clock::now());
                  }
                  std::this_thread::sleep_for(std::chrono::milliseconds(160));
              }
          }) {}
    ~SteadyClicker() { stop(); }
    SteadyClicker(const SteadyClicker&) = delete;
    SteadyClicker& operator=(const SteadyClicker&) = delete;

    void stop() {
        m_stop = true;
        if (m_thread.joinable())
            m_thread.join();
    }
    // How many clicks were made at or after `since`.
    int made_since(std::chrono::steady_clock::time_point since) const {
        std::lock_guard lock(m_mutex);
        return static_cast<int>(std::count_if(m_clicks.begin(), m_clicks.end(), [&](auto at) { return at >= since; }));
    }
    int made() const {
        std::lock_guard lock(m_mutex);
        return static_cast<int>(m_clicks.size());
    }

private:
    std::atomic<bool> m_stop{false};
    mutable std::mutex m_mutex;
    std::vector<std::chrono::steady_clock::time_point> m_clicks;  // guarded by m_mutex
    std::thread m_thread;
};

// A person clicks on and on at one point of the window, on a machine whose cores are busy,
// while a scheduled run brings its task browser up there: a page-wide button tells the
// website of every press it takes. No click made before the pane stood on the screen, nor
// in the moment after, reaches the website, however late the busy program takes it; the
// clicks made once the pane has stood a while do.
TEST_F(WebsiteActionsTest, UnderLoadNoClickMadeBeforeARunsPaneStoodOnTheScreenReachesTheWebsite) {
    FormServer site(std::map<std::string, std::string>{{"/press", R"html(<!doctype html><title>Press</title>
<style>body{margin:0}button{position:fixed;inset:0;width:100%;height:100%}</style><button id="press">Press</button>
<script>document.getElementById('press').addEventListener('mousedown', () => {
  fetch('/beacon?at=' + Date.now(), {keepalive: true});
});</script>)html"}});
    add_task("worker_press", {{"open_page", {{"url", site.origin() + "/press"}}},
                              {"wait_until", {{"waitMode", "duration"}, {"durationMinutes", 5}}}});
    const auto hidden = look_then_hide("worker_press", site, "/press");
    ASSERT_TRUE(hidden);
    const std::string site_pane = hidden->label;

    BusyCores busy;
    SteadyClicker clicker(hidden->x, hidden->y);
    // The person clicks in the workspace a while before the schedule falls due.
    spin_until([&] { return clicker.made() >= 3; }, std::chrono::seconds(10));
    auto started = fall_due("worker_press");
    // The last moment the pane was seen off the screen: it appeared after that.
    auto hidden_at = std::chrono::steady_clock::now();
    ASSERT_TRUE(spin_until([&] {
        auto shown = m_shell->find_window(site_pane);
        if (shown && shown->visibility == shell::Visibility::Visible)
            return true;
        hidden_at = std::chrono::steady_clock::now();
        return false;
    }));
    // The program is slow to take its next turn as the pane appears, as on a busy machine:
    // the clicks made meanwhile wait in the display's queue, and the pane draws its first
    // frame only after them.
    std::this_thread::sleep_for(std::chrono::milliseconds(700));
    // No frame of the pane can have been drawn before the program took its turn again.
    const auto turn_taken_at = std::chrono::steady_clock::now();
    // The clicks go on until the pane has stood on the screen well past its hold.
    spin_until([&] { return std::chrono::steady_clock::now() - hidden_at > std::chrono::milliseconds(2500); });
    clicker.stop();
    auto ticked = test::wait_off_main(std::move(started));
    ASSERT_TRUE(ticked) << ticked.error();
    // The presses the page took are told to the website a moment later.
    spin_until([] { return false; }, std::chrono::seconds(1));
    const int presses = site.gets_of("/beacon");
    // Clicks made before the pane was on the screen, or within the hold after its first
    // frame, reach no website: at most those made after most of the hold can have.
    EXPECT_LE(presses, clicker.made_since(turn_taken_at + std::chrono::milliseconds(400)));
    EXPECT_GE(presses, 1) << "the clicks made once the pane stood a while reach the page";
    // Clicks were made on the workspace before the pane appeared, and while it appeared.
    EXPECT_GT(clicker.made() - clicker.made_since(hidden_at), 0);
    EXPECT_GT(clicker.made_since(hidden_at) - clicker.made_since(turn_taken_at), 0);
}

// One row of the restart test: the task, and the step whose approval is pending when the
// program ends.
// One row of the restart test: the task, where its run stands when the program ends, and
// what the next start and a retry make of it.
struct RestartRow {
    const char* name;
    std::vector<const char*> steps;  // after "open:{path}" steps: "type", "click", "open:{path}", "page_wait", "wait"
    // Where the run stands when the program is asked to end: "approval:{position}" (that
    // step waits for its approval), "running:{position}" (that step is under way in the
    // page), "boundary:{position}" (the steps before it ended, and the process ended as that
    // one was about to begin), "finish" (every step ended, and the process ended as the run's
    // end was about to be written), "waiting" (a timed wait), "posted" (a timed wait, once the
    // page's own timer has posted the form its click left) or "completed" (the run ended).
    const char* stands;
    // The page the pane shows when the task browser opens again; empty for a failed run that
    // does not go on past a form it sent, whose pane opens no page.
    const char* shown_again;
    std::string after_start;  // the run's state once the program has started again
    std::string reason;       // the run's reason then, empty when none
    std::string typed;        // what its typing steps then say, in order
    std::vector<std::string> sent_before;  // what the site had been sent before the restart
    std::vector<std::string> posted;       // what the site was sent in the end, after approving every action
    std::string click_notice;              // what the approval of the retried click says first, if anything
    bool click_asked_again = true;         // whether the retry asks for the click again
    // How the process ends: asked to (SIGTERM), killed (SIGKILL), or only the web process of
    // the run's page is killed, the program going on (the row then runs in one phase).
    enum class Ending { asked, killed, page_process } ending = Ending::asked;
    // The retry's refusal: the run does not go on past a form it sent; empty when it goes on.
    std::string refusal;
    // What the task's read of the page ("read") found in the end, empty when it has none.
    std::string read;
    // What the approval of the retried typing says first, if anything.
    std::string typing_notice;
};

std::vector<std::pair<std::string, json>> restart_task(const RestartRow& row, const std::string& site) {
    std::vector<std::pair<std::string, json>> steps;
    for (const std::string step : row.steps) {
        if (step.starts_with("open:"))
            steps.push_back({"open_page", {{"url", site + step.substr(5)}}});
        else if (step == "type")
            steps.push_back({"enter_text", steps.size() == 1 ? json{{"selector", "#name"}, {"text", "Ada"}}
                                                             : json{{"selector", "#message"}, {"text", "Hello"}}});
        else if (step == "click")
            steps.push_back({"click", {{"selector", "#send"}}});
        else if (step == "next" || step == "confirm" || step == "one" || step == "two")
            steps.push_back({"click", {{"selector", "#" + step}}});
        else if (step == "read")
            steps.push_back({"extract_text", {{"selector", ".note"}}});
        else if (step == "page_wait")
            steps.push_back({"wait", {{"milliseconds", 4000}}});
        else if (step == "wait")
            steps.push_back({"wait_until", {{"waitMode", "duration"}, {"durationMinutes", 1}}});
    }
    return steps;
}

constexpr std::string_view k_page_reloaded =
    "Tovik closed after this run had typed or clicked on the page, and that page closed with it: the page the run "
    "opens again holds none of those changes, so nothing more was sent to the website.";
// The opening of a run that does not go on past what it kept: it promises no page opened again.
constexpr std::string_view k_page_closed =
    "Tovik closed after this run had typed or clicked on the page, and that page closed with it, so nothing more "
    "was sent to the website.";
constexpr std::string_view k_go_on = "Retry to go on from the step where the run stopped.";
constexpr std::string_view k_click_made_once =
    "This click was already made once, before Tovik closed; approving makes it again.";
// The refusal of a retry past a click that sent a form, whose answer went with its page.
std::string form_stop(const std::string& label) {
    return "The page the website answered can only be opened again by sending the form again, so the run does not go "
           "on past \u201c" + label + "\u201d: run the task again to start it from its first step.";
}
// After the words of how the page's own web process ended.
constexpr std::string_view k_page_changes_ended =
    ", and the changes the run had typed or clicked on the page ended with it: the page a retry opens again holds "
    "none of them, so nothing more was sent to the website.";
constexpr std::string_view k_changes_ended =
    ", and the changes the run had typed or clicked on the page ended with it, so nothing more was sent to the "
    "website.";

// A form that posts to its own address, and one that posts to another page.
constexpr std::string_view k_self_posting_page = R"html(<!doctype html>
<html><head><meta charset="utf-8"><title>Order</title></head><body>
<form method="post" action="/selfpost"><input type="hidden" name="order" value="1">
<button id="send" type="submit">Send</button></form></body></html>)html";
constexpr std::string_view k_posting_elsewhere_page = R"html(<!doctype html>
<html><head><meta charset="utf-8"><title>Order</title></head><body>
<form method="post" action="/thanks"><input type="hidden" name="item" value="book">
<button id="send" type="submit">Send</button></form></body></html>)html";

// A form whose answer the website holds 3 s; one of a field whose answer it holds 8 s; a
// field that asks the website for suggestions as it is typed in, as an autocomplete does; and
// the first page of a form of two pages, whose answer is the second page.
constexpr std::string_view k_slow_order_page = R"html(<!doctype html>
<html><head><meta charset="utf-8"><title>Slow order</title></head><body>
<form method="post" action="/thanks?answer_after=3000"><input type="hidden" name="item" value="book">
<button id="send" type="submit">Send</button></form></body></html>)html";
constexpr std::string_view k_slow_contact_page = R"html(<!doctype html>
<html><head><meta charset="utf-8"><title>Slow contact</title></head><body>
<form method="post" action="/contact?answer_after=8000"><input id="name" name="name" type="text">
<button id="send" type="submit">Send</button></form></body></html>)html";
constexpr std::string_view k_suggesting_page = R"html(<!doctype html>
<html><head><meta charset="utf-8"><title>Suggest</title></head><body>
<form method="post" action="/sent"><input id="name" name="name" type="text">
<button id="send" type="submit">Send</button></form>
<script>document.getElementById('name').addEventListener('input', (event) => {
  fetch('/lookup?q=' + encodeURIComponent(event.target.value));
});</script></body></html>)html";
constexpr std::string_view k_first_form_page = R"html(<!doctype html>
<html><head><meta charset="utf-8"><title>Order, page one</title></head><body>
<form method="post" action="/step2"><input type="hidden" name="page" value="one">
<button id="next" type="submit">Next</button></form></body></html>)html";
// A link to a page of its own; and two buttons, the first of which posts by its own timer 4 s
// after it is pressed while the second only changes the title.
constexpr std::string_view k_link_page = R"html(<!doctype html>
<html><head><meta charset="utf-8"><title>Links</title></head><body>
<a id="send" href="/next-page">Next page</a></body></html>)html";
constexpr std::string_view k_next_page = R"html(<!doctype html>
<html><head><meta charset="utf-8"><title>Next</title></head><body><p class="note">Next page</p></body></html>)html";
constexpr std::string_view k_two_buttons_page = R"html(<!doctype html>
<html><head><meta charset="utf-8"><title>Buttons</title></head><body>
<button id="one" type="button"
  onclick="setTimeout(() => fetch('/by', {method: 'POST', body: 'by=one'}), 4000)">One</button>
<button id="two" type="button" onclick="document.title = 'Two'">Two</button></body></html>)html";
constexpr std::string_view k_second_form_page = R"html(<!doctype html>
<html><head><meta charset="utf-8"><title>Order, page two</title></head><body>
<form method="post" action="/placed"><input type="hidden" name="order" value="placed">
<button id="confirm" type="submit">Confirm order</button></form></body></html>)html";

const std::vector<RestartRow>& restart_rows() {
    const std::string head(k_page_reloaded);
    const std::string both_typed =
        head + " Retry to make \u201center_text 1\u201d and \u201center_text 2\u201d again, approving each one.";
    const std::string first_typed = head + " Retry to make \u201center_text 1\u201d again, approving it.";
    const auto kept = [](const std::string& label, const std::string& until) {
        return "\u201c" + label + "\u201d had already reached the website before " + until + " and is kept as done. " +
               form_stop(label);
    };
    const std::string stopped(k_page_closed);
    const std::string click_sent = stopped + " " + kept("click 1", "Tovik closed");
    const std::string typing_sent = " \u201center_text 1\u201d had already reached the website before Tovik closed. "
                                    "Retry to make \u201center_text 1\u201d again, approving it.";
    const std::string typing_ended = "\u201center_text 1\u201d had already reached the website before the page "
                                     "ended. Retry to make \u201center_text 1\u201d again, approving it.";
    const std::string link_followed =
        head + " \u201cclick 1\u201d had already reached the website before Tovik closed and is kept as done. " +
        std::string(k_go_on);
    const std::string both_maybe = " \u201cclick 1\u201d and \u201cclick 2\u201d may have reached the website "
                                   "before Tovik closed and are kept as done.";
    using Ending = RestartRow::Ending;
    static const std::vector<RestartRow> rows = {
        {"a click after two typing steps", {"open:/contact", "type", "type", "click"}, "approval:3", "/contact",
         "failed | open_page completed, enter_text completed, enter_text completed, click failed", both_typed, "", {},
         {"name=Ada&message=Hello"}, ""},
        {"a second typing step", {"open:/contact", "type", "type", "click"}, "approval:2", "/contact",
         "failed | open_page completed, enter_text completed, enter_text failed, click queued", first_typed,
         first_typed, {}, {"name=Ada&message=Hello"}, ""},
        {"a click with no earlier page action", {"open:/subscribe", "click"}, "approval:1", "/subscribe",
         "paused | open_page completed, click approval_required", "", "", {}, {"list=news"}, ""},
        {"a made click, then a wait", {"open:/selfpost", "click", "wait"}, "waiting", "",
         "failed | open_page completed, click completed, wait_until failed", click_sent, "", {"order=1"}, {"order=1"},
         "", false, Ending::asked, form_stop("click 1")},
        {"a form posting elsewhere, then a wait", {"open:/order", "click", "wait"}, "waiting", "",
         "failed | open_page completed, click completed, wait_until failed", click_sent, "", {"item=book"},
         {"item=book"}, "", false, Ending::asked, form_stop("click 1")},
        {"a run closed while a step ran in the page", {"open:/contact", "type", "type", "page_wait", "click"},
         "running:3", "/contact",
         "failed | open_page completed, enter_text completed, enter_text completed, wait failed, click queued",
         both_typed, "", {}, {"name=Ada&message=Hello"}, ""},
        {"a run closed at a step boundary", {"open:/contact", "type", "type", "click"}, "boundary:3", "/contact",
         "failed | open_page completed, enter_text completed, enter_text completed, click failed", both_typed, "", {},
         {"name=Ada&message=Hello"}, ""},
        {"a form posted elsewhere by a run that completed", {"open:/order", "click"}, "completed", "/order",
         "completed | open_page completed, click completed", "", "", {"item=book"}, {"item=book"}, ""},
        {"an approved click whose run's end the close cut off", {"open:/contact", "type", "type", "click"}, "finish",
         "/contact", "completed | open_page completed, enter_text completed, enter_text completed, click completed",
         "", "", {"name=Ada&message=Hello"}, {"name=Ada&message=Hello"}, ""},
        // The page's timer posts the form long after the click reported that it sent nothing,
        // while the run waits on that page: the post was the click's.
        {"a click whose page posted its form 25 seconds later, then a wait", {"open:/timed?after=25000", "click", "wait"},
         "posted", "", "failed | open_page completed, click completed, wait_until failed", click_sent,
         "", {"item=lamp"}, {"item=lamp"}, "", false, Ending::asked, form_stop("click 1")},
        {"typing, then an open, then a click", {"open:/contact", "type", "open:/subscribe", "click"}, "approval:3",
         "/subscribe", "paused | open_page completed, enter_text completed, open_page completed, click "
         "approval_required", "", "", {}, {"list=news"}, ""},
        // A kept page action, then the window killed, or only the web process of the run's
        // page: the run goes on only on the page the action led to, and not past a form whose
        // answer went with the page. A page-process row's reason is what follows the words of
        // the end.
        {"window killed in the wait after a click that posted", {"open:/slow-order", "click", "wait", "read"},
         "waiting", "", "failed | open_page completed, click completed, wait_until failed, extract_text queued",
         click_sent, "", {"item=book"}, {"item=book"}, "", false, Ending::killed, form_stop("click 1")},
        {"page process killed in the wait after a click that posted", {"open:/slow-order", "click", "wait", "read"},
         "waiting", "", "failed | open_page completed, click completed, wait_until failed, extract_text queued",
         kept("click 1", "the page ended"), "", {"item=book"}, {"item=book"}, "", false, Ending::page_process,
         form_stop("click 1")},
        {"window killed in a click's settling, its answer held", {"open:/slow-contact", "type", "click", "read"},
         "settling:2", "",
         "failed | open_page completed, enter_text completed, click failed, extract_text queued",
         stopped + " " + kept("click 2", "Tovik closed"), "", {"name=Ada"}, {"name=Ada"}, "", false, Ending::killed,
         form_stop("click 2")},
        {"page process killed in a click's settling, its answer held", {"open:/slow-contact", "type", "click", "read"},
         "settling:2", "", "failed | open_page completed, enter_text completed, click failed, extract_text queued",
         kept("click 2", "the page ended"), "", {"name=Ada"}, {"name=Ada"}, "", false, Ending::page_process,
         form_stop("click 2")},
        {"window killed after typing that sent a request", {"open:/suggest", "type", "click", "read"}, "approval:2",
         "/suggest", "failed | open_page completed, enter_text completed, click failed, extract_text queued",
         head + typing_sent, "", {}, {"name=Ada"}, "", true, Ending::killed, "", R"(["Thanks"])",
         "This text entry was already made once, before Tovik closed; approving makes it again."},
        {"page process killed after typing that sent a request", {"open:/suggest", "type", "click", "read"},
         "approval:2", "", "failed | open_page completed, enter_text completed, click failed, extract_text queued",
         typing_ended, "", {}, {"name=Ada"}, "", true, Ending::page_process, "", R"(["Thanks"])",
         "This text entry was already made once; approving makes it again."},
        {"window killed between the pages of a two-page form", {"open:/step1", "next", "confirm", "read"},
         "approval:2", "", "failed | open_page completed, click completed, click failed, extract_text queued",
         click_sent, "", {"page=one"}, {"page=one"}, "", false, Ending::killed, form_stop("click 1")},
        {"page process killed between the pages of a two-page form", {"open:/step1", "next", "confirm", "read"},
         "approval:2", "", "failed | open_page completed, click completed, click failed, extract_text queued",
         kept("click 1", "the page ended"), "", {"page=one"}, {"page=one"}, "", false, Ending::page_process,
         form_stop("click 1")},
        // A kept click that followed a link: the run goes on on the page it led to.
        {"window killed in a wait on the page a link led to", {"open:/links", "click", "page_wait", "read"},
         "running:2", "/next-page", "failed | open_page completed, click completed, wait failed, extract_text queued",
         link_followed, "", {}, {}, "", false, Ending::killed, "", R"(["Next page"])"},
        {"page process killed in a wait on the page a link led to", {"open:/links", "click", "page_wait", "read"},
         "running:2", "", "failed | open_page completed, click completed, wait failed, extract_text queued",
         "\u201cclick 1\u201d had already reached the website before the page ended and is kept as done. Retry to "
         "open the page again.",
         "", {}, {}, "", false, Ending::page_process, "", R"(["Next page"])"},
        // Two quiet clicks, the first of whose timers posts once both have reported: each may
        // have sent it, and neither is made again.
        {"window killed after a page's own later post", {"open:/buttons", "one", "two", "wait"}, "possible",
         "/buttons", "failed | open_page completed, click completed, click completed, wait_until failed",
         head + both_maybe + " " + std::string(k_go_on), "", {"by=one"}, {"by=one"}, "", false, Ending::killed},
        {"page process killed after a page's own later post", {"open:/buttons", "one", "two", "wait"}, "possible",
         "", "failed | open_page completed, click completed, click completed, wait_until failed",
         "\u201cclick 1\u201d and \u201cclick 2\u201d may have reached the website before the page ended and are "
         "kept as done. Retry to open the page again.",
         "", {"by=one"}, {"by=one"}, "", false,
         Ending::page_process},
    };
    return rows;
}

const RestartRow* restart_row(const std::string& name) {
    for (const RestartRow& row : restart_rows())
        if (name == row.name)
            return &row;
    return nullptr;
}

// The boundary row's end: its ready file, the position of the step whose admission ends the
// process, and the fault point observer that ends it there.
std::string g_boundary_ready;
int g_boundary_step = -1;
// Says the process is ready and ends it with code 0. The test sends its SIGTERM as soon as
// the file is there, which may be before this thread has ended the process: the signal is
// ignored from here on, so that it cannot end the process by its default action first.
[[noreturn]] void end_as_ready(std::string_view text) {
    ::signal(SIGTERM, SIG_IGN);
    std::ofstream(g_boundary_ready) << text;
    std::_Exit(0);
}
void end_at_boundary(store::Database& connection, std::string_view point) {
    if (point == "finish.before_commit" && g_boundary_step < 0)
        end_as_ready("finish");
    if (point != "admission.before_commit")
        return;
    auto admitted = store::query_bool(
        connection, "SELECT EXISTS(SELECT 1 FROM worker_step_runs WHERE status='running' AND position=?1)",
        g_boundary_step);
    if (!admitted || !*admitted)
        return;
    end_as_ready("boundary");
}

// A phase of the restart test, in a process of its own (skipped otherwise). "before": the
// row's run goes as far as the row says, every action approved on the way, then the
// process waits in its event loop for the SIGTERM that ends it. "after": the task browser
// is opened again, a failed run is retried, and every action the run asks for is approved
// (the retried click's approval read first) until it ends or waits; a run that had ended
// only has its task browser opened.
TEST_F(WebsiteActionsTest, RestartPhase) {
    const std::string phase = environment_value(k_phase);
    if (phase.empty())
        GTEST_SKIP() << "a phase of PageActionsAcrossARestart";
    const RestartRow* row = restart_row(environment_value(k_phase_row));
    ASSERT_NE(row, nullptr);
    const std::string site = environment_value(k_phase_site);
    const std::string worker = "worker_restart";
    const std::string stands(row->stands);
    if (phase == "before") {
        add_task(worker, restart_task(*row, site));
        if (stands.starts_with("boundary:")) {
            // The process ends as the step at that position, approved, is admitted, before
            // the admission commits: the steps before it have ended and the run stands
            // running, its next step still queued, as a close between two steps leaves it.
            g_boundary_ready = (m_folder / "ready").string();
            g_boundary_step = std::stoi(stands.substr(9));
            runs::set_fault_point_observer(end_at_boundary);
        }
        if (stands == "finish") {
            // Every step ends, the click's post reaching the site, and the process ends as
            // the run's end is about to be committed: the run stands running with nothing
            // left to take, as a close a moment after the last step leaves it.
            g_boundary_ready = (m_folder / "ready").string();
            g_boundary_step = -1;
            runs::set_fault_point_observer(end_at_boundary);
        }
        const std::set<pid_t> web_before = ::tovik::testing::web_processes();
        const std::string run_id = start_run(worker);
        if (stands.starts_with("boundary:") || stands == "finish") {
            approve_until(worker, run_id, "none");
            FAIL() << "the run went past its boundary: " << run_state(run_id);
        }
        if (stands.starts_with("approval:")) {
            const std::string state = approve_until(worker, run_id, stands.substr(9));
            ASSERT_EQ(waiting_step(run_id), stands.substr(9)) << state;
        } else if (stands == "waiting" || stands == "completed") {
            const std::string state = approve_until(worker, run_id, "none");
            ASSERT_EQ(run_status(run_id), stands) << state;
        } else if (stands == "posted") {
            const std::string state = approve_until(worker, run_id, "none");
            ASSERT_EQ(run_status(run_id), "waiting") << state;
            ASSERT_TRUE(spin_until(
                [&] {
                    return text("SELECT COALESCE(reached,'') FROM page_action_records WHERE worker_run_id='" + run_id +
                                "' AND step_type='click'") == "form";
                },
                std::chrono::seconds(60)));
        } else if (stands == "possible") {
            // Both clicks reported sending nothing; the page's own post came later, and each
            // record says it may have sent it.
            const std::string state = approve_until(worker, run_id, "none");
            ASSERT_EQ(run_status(run_id), "waiting") << state;
            ASSERT_TRUE(spin_until([&] {
                return text("SELECT group_concat(COALESCE(reached,''),' ') FROM page_action_records WHERE "
                            "worker_run_id='" + run_id + "' AND step_type='click'") ==
                       "possible_request possible_request";
            })) << text("SELECT group_concat(COALESCE(reached,''),' ') FROM page_action_records");
        } else if (stands.starts_with("settling:")) {
            // The click is approved and has sent its form, whose answer the website holds: its
            // record says so while its step still waits for the page.
            const std::string at = stands.substr(9);
            const std::string settled =
                "SELECT COUNT(*) FROM worker_step_runs s JOIN page_action_records p ON p.worker_step_run_id=s.id WHERE "
                "s.worker_run_id='" + run_id + "' AND s.position=" + at + " AND s.status='running' AND "
                "p.reached IN ('form','address','request')";
            // The record says so once the engine was let send the form, a moment before the
            // website has it: the test's site says when it has.
            ASSERT_TRUE(spin_until([&] {
                if (!waiting_step(run_id).empty())
                    (void)control(worker, run_id, "approve_step");
                return text(settled) == "1" && std::filesystem::exists(m_folder / k_site_got_a_form);
            })) << run_state(run_id);
        } else {
            const std::string at = stands.substr(stands.find(':') + 1);
            const std::string running = "SELECT status FROM worker_step_runs WHERE worker_run_id='" + run_id +
                                        "' AND position=" + at;
            // The typing steps ask first; the step under way in the page asks nothing.
            for (int approved = 0; approved < 8 && text(running) != "running"; ++approved) {
                spin_until([&] { return !waiting_step(run_id).empty() || text(running) == "running"; });
                if (!waiting_step(run_id).empty()) {
                    ASSERT_TRUE(control(worker, run_id, "approve_step"));
                }
            }
            ASSERT_EQ(text(running), "running") << run_state(run_id);
        }
        // A followed link's landing is written beside the step after it, which may begin
        // first: the run stands on the page the link led to once its record says so (a kill
        // before that leaves a run that does not go on, as the rule reads the record).
        ASSERT_TRUE(spin_until([&] {
            return text("SELECT COUNT(*) FROM page_action_records WHERE worker_run_id='" + run_id +
                        "' AND step_type='click' AND reached='address' AND reached_url IS NULL") == "0";
        }));
        if (row->ending == RestartRow::Ending::page_process) {
            // Only the web processes of the run's page end; the program goes on, fails the run
            // at once with the words of the end, and is asked to retry it.
            std::set<pid_t> pane;
            ASSERT_TRUE(spin_until([&] {
                pane.clear();
                for (pid_t pid : ::tovik::testing::web_processes())
                    if (!web_before.contains(pid)) {
                        if (!::tovik::testing::started_long_ago(pid))
                            return false;
                        pane.insert(pid);
                    }
                return !pane.empty();
            }));
            for (pid_t pid : pane)
                ::kill(pid, SIGKILL);
            ASSERT_TRUE(spin_until([&] { return run_status(run_id) == "failed"; }, std::chrono::seconds(30)))
                << run_state(run_id);
            EXPECT_EQ(run_state(run_id), row->after_start);
            const std::string reason = text("SELECT COALESCE(error_summary,'') FROM worker_runs WHERE id='" + run_id + "'");
            // A run that does not go on past what it kept opens no page again, and its words say none.
            const bool stops = row->reason.ends_with("run the task again to start it from its first step.");
            const std::string opening(stops ? k_changes_ended : k_page_changes_ended);
            EXPECT_TRUE(reason.starts_with("The browser process of the page ") &&
                        reason.ends_with(opening + " " + row->reason))
                << reason;
            retry_and_finish(*row, worker, run_id, profile_of(worker));
            return;
        }
        ::tovik::testing::write_file_once_the_loop_runs(m_folder / "ready", run_id);
        EXPECT_EQ(m_application->run(), 0);
        return;
    }
    const std::string run_id = text("SELECT id FROM worker_runs WHERE worker_id='" + worker + "'");
    auto app = m_application->handle();
    const bool failed = run_status(run_id) == "failed";
    const bool ended = run_status(run_id) == "completed";
    auto opened = test::wait_off_main(std::async(std::launch::async, [app, worker, run_id, failed, ended] {
        runs::WorkerBrowserRequest request{worker, std::nullopt, std::nullopt};
        if (!ended)
            (failed ? request.failed_run_id : request.active_run_id) = run_id;
        return runs::open_worker_browser(app, request);
    }));
    ASSERT_TRUE(opened) << opened.error();
    const std::string site_pane = ipc::focused_site_label(opened->id);
    if (std::string_view(row->shown_again).empty()) {
        // Neither the website's answer to the form, which only sending it again brings back,
        // nor the task's page, which the run had left: the pane opens no page.
        ASSERT_TRUE(failed);
        const auto until = std::chrono::steady_clock::now() + std::chrono::milliseconds(1500);
        std::string shown;
        spin_until([&] {
            shown += m_shell->current_url(site_pane).value_or("");
            return !shown.empty() || std::chrono::steady_clock::now() >= until;
        });
        EXPECT_EQ(shown, "");
        retry_and_finish(*row, worker, run_id, opened->id);
        return;
    }
    // The page is shown again as the website sends it, at the address the task asked for;
    // the run goes on only on that page.
    ASSERT_TRUE(spin_until([&] {
        return m_shell->current_url(site_pane).value_or("") == site + row->shown_again &&
               !page_load_under_way(opened->id);
    })) << m_shell->current_url(site_pane).value_or("");
    if (ended)
        return;
    if (failed)
        retry_and_finish(*row, worker, run_id, opened->id);
    else
        approve_to_the_end(*row, worker, run_id, opened->id);
}

// A person's own click in the task browser sends the form while the run's click waits for
// its approval: the card then names the page the pane holds, not the one the approval was
// first asked on, and an approval of the card as it stood before is refused with the
// store's sentence; the form went once, by the person's click alone.
TEST_F(WebsiteActionsTest, TheApprovalCardFollowsThePageThePaneHolds) {
    FormServer site({{"/order", std::string(k_posting_elsewhere_page)}});
    add_task("worker_card", {{"open_page", {{"url", site.origin() + "/order"}}}, {"click", {{"selector", "#send"}}}});
    const std::string run_id = start_run("worker_card");
    ASSERT_EQ(approve_until("worker_card", run_id, "1"), "paused | open_page completed, click approval_required");
    const std::string named = "SELECT COALESCE(json_extract(approval_page_json,'$.url'),'') FROM worker_step_runs "
                              "WHERE worker_run_id='" + run_id + "' AND position=1";
    ASSERT_TRUE(spin_until([&] { return text(named) == site.origin() + "/order"; })) << text(named);
    const records::BrowserActionApproval seen = pending_approval(run_id);
    const std::string profile_id = profile_of("worker_card");

    ASSERT_TRUE(m_shell->evaluate_script(ipc::focused_site_label(profile_id), "document.getElementById('send').click()"));
    ASSERT_TRUE(spin_until([&] { return text(named) == site.origin() + "/thanks"; })) << text(named);
    EXPECT_EQ(site.posted(), std::vector<std::string>{"item=book"});
    // The state the card is shown from names the page the pane holds.
    auto state = test::wait_off_main(std::async(std::launch::async, [&]() -> Result<std::string> {
        auto connection = TRY(store::open_database());
        auto found = TRY(runs::load_focused_run_state(connection, profile_id, run_id));
        if (!found)
            return fail("no run state");
        return (*found)["approvalPage"].value("url", std::string());
    }));
    ASSERT_TRUE(state) << state.error();
    EXPECT_EQ(*state, site.origin() + "/thanks");
    auto stale = control("worker_card", run_id, "approve_step", seen);
    ASSERT_FALSE(stale);
    EXPECT_EQ(stale.error(), "The website action has changed. Review the current step before approving it.");
    EXPECT_EQ(run_state(run_id), "paused | open_page completed, click approval_required");
    EXPECT_EQ(site.posted(), std::vector<std::string>{"item=book"});
}

void WebsiteActionsTest::retry_and_finish(const RestartRow& row, const std::string& worker, const std::string& run_id,
                                          const std::string& profile_id) {
    // The state the controls are sent says whether the retry is refused, in its words, so
    // that they offer no retry that cannot go on.
    auto connection = MUST(store::open_database());
    auto shown = MUST(runs::load_focused_run_state(connection, profile_id, run_id));
    ASSERT_TRUE(shown);
    EXPECT_EQ((*shown)["retryRefusal"], row.refusal.empty() ? json(nullptr) : json(row.refusal));
    auto retried = control(worker, run_id, "retry");
    if (!row.refusal.empty()) {
        ASSERT_FALSE(retried);
        EXPECT_EQ(retried.error(), row.refusal);
        EXPECT_EQ(run_status(run_id), "failed");
        return;
    }
    ASSERT_TRUE(retried) << retried.error();
    approve_to_the_end(row, worker, run_id, profile_id);
}

void WebsiteActionsTest::approve_to_the_end(const RestartRow& row, const std::string& worker,
                                            const std::string& run_id, const std::string& profile_id) {
    std::vector<std::string> click_reviews;
    std::vector<std::string> typing_reviews;
    const std::string click_at = text("SELECT position FROM worker_steps WHERE worker_id='" + worker +
                                      "' AND step_type='click'");
    const std::string typing_at = text("SELECT COALESCE(MIN(position),-1) FROM worker_steps WHERE worker_id='" +
                                       worker + "' AND step_type='enter_text'");
    const std::string clicks_that_sent = "SELECT COUNT(*) FROM page_action_records WHERE worker_run_id='" + run_id +
                                         "' AND step_type='click' AND reached IN ('request','address','form')";
    const std::string sent_before = text(clicks_that_sent);
    const std::string state =
        approve_until(worker, run_id, "none", [&](const std::string& at, const std::string& detail) {
            if (at == click_at)
                click_reviews.push_back(detail);
            if (at == typing_at)
                typing_reviews.push_back(detail);
        });
    EXPECT_TRUE(state.starts_with("completed") || state.starts_with("waiting")) << state;
    // A click reports once it has settled, and the form it sent may still be on its way
    // then; this phase's end ends the window, so it waits, as a window left open would, until
    // the click's request has gone and its page has loaded.
    if (row.posted.size() > row.sent_before.size()) {
        EXPECT_TRUE(spin_until([&] { return text(clicks_that_sent) != sent_before && !page_load_under_way(profile_id); }))
            << text(clicks_that_sent);
    }
    if (!row.typing_notice.empty()) {
        ASSERT_FALSE(typing_reviews.empty());
        EXPECT_TRUE(typing_reviews.front().starts_with(row.typing_notice + "\n\n")) << typing_reviews.front();
    }
    if (!row.read.empty()) {
        EXPECT_EQ(text("SELECT COALESCE(json_extract(output_json,'$.items'),'') FROM worker_step_runs WHERE "
                       "worker_run_id='" + run_id + "' AND step_type_snapshot='extract_text'"),
                  row.read);
    }
    if (!row.click_asked_again) {
        EXPECT_TRUE(click_reviews.empty());
        return;
    }
    ASSERT_EQ(click_reviews.size(), 1u);
    if (row.click_notice.empty())
        EXPECT_EQ(click_reviews.front(), "Click #send");
    else
        EXPECT_EQ(click_reviews.front(), row.click_notice + "\n\nClick #send");
}


// The result of a child process: its exit code, -1 when a signal ended it.
int exit_code_of(pid_t child) {
    int status = 0;
    if (::waitpid(child, &status, 0) != child)
        return -2;
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

// Starts this test program on RestartPhase with the phase's environment.
pid_t start_phase(const std::string& phase, const std::filesystem::path& home, const std::string& site,
                  const RestartRow& row) {
    return ::tovik::testing::start_test_program(
        "WebsiteActionsTest.RestartPhase",
        {std::string(k_phase) + "=" + phase, std::string(k_phase_home) + "=" + home.string(),
         std::string(k_phase_site) + "=" + site, std::string(k_phase_row) + "=" + row.name});
}

// The rows of the restart test that lane `lane` runs: the row whose page posts its form 25
// seconds after its click, which waits most of its time, in a lane of its own, and the others
// shared between two more.
constexpr int k_restart_lanes = 4;
std::vector<const RestartRow*> restart_lane_rows(int lane) {
    std::vector<const RestartRow*> rows;
    int shared = 0;
    for (const RestartRow& row : restart_rows()) {
        const int in_lane = std::string_view(row.stands) == "posted" ? 0 : 1 + shared++ % (k_restart_lanes - 1);
        if (in_lane == lane)
            rows.push_back(&row);
    }
    return rows;
}

// A run stands at a website action, a timed wait or a step under way in the page when the
// program is asked to end (SIGTERM) or is killed (SIGKILL) and is started again (the real
// program, on the same store), or when only the web process of its page is killed. A run
// whose earlier typing or clicks are gone with the page does not go on: it fails saying
// nothing more was sent and what had reached the website; its retry makes again, each
// approved anew, the actions whose changes went with the page (typing whose own events sent a
// request among them), the click that had reached the website saying so, and goes on on the
// page a kept click led to by its address; a retry past a click that sent a form is refused,
// saying why. A run whose pending click is its first action on its page goes on as it stands.
// No form reaches the site twice or with a field missing, no click is made on a page the run
// had sent, and no start asks the site for a page the task reached by posting a form. The
// rows run side by side in lanes (tests/app/test_lanes.h), each row on a store and a website
// of its own.
TEST(PageActionsAcrossARestart, ARunThatChangedAGonePageSendsNothingOnThePageShownAgain) {
    const std::optional<int> lane = ::tovik::testing::lane_of_this_test(k_restart_lanes, TOVIK_WITH_PRIVATE_DISPLAY);
    if (!lane)
        return;
    const std::string display = environment_value("DISPLAY");
    ASSERT_FALSE(display.empty()) << "the test runs under an X server";
    for (const RestartRow* lane_row : restart_lane_rows(*lane)) {
        const RestartRow& row = *lane_row;
        SCOPED_TRACE(row.name);
        ::tovik::testing::TemporaryDirectory home;
        FormServer site({{"/contact", std::string(k_contact_page)},
                         {"/subscribe", std::string(k_subscribe_page)},
                         {"/selfpost", std::string(k_self_posting_page)},
                         {"/order", std::string(k_posting_elsewhere_page)},
                         {"/timed", std::string(k_timed_form_page)},
                         {"/slow-order", std::string(k_slow_order_page)},
                         {"/slow-contact", std::string(k_slow_contact_page)},
                         {"/suggest", std::string(k_suggesting_page)},
                         {"/step1", std::string(k_first_form_page)},
                         {"POST /step2", std::string(k_second_form_page)},
                         {"/links", std::string(k_link_page)},
                         {"/next-page", std::string(k_next_page)},
                         {"/buttons", std::string(k_two_buttons_page)}});

        // The phases that wait for a form to reach the website learn it from here.
        std::jthread form_watch([&site, folder = home.path()](std::stop_token stop) {
            for (; !stop.stop_requested(); std::this_thread::sleep_for(std::chrono::milliseconds(10)))
                if (!site.posted().empty()) {
                    std::ofstream(folder / k_site_got_a_form) << "posted\n";
                    return;
                }
        });
        const pid_t before = start_phase("before", home.path(), site.origin(), row);
        ASSERT_GT(before, 0);
        if (row.ending == RestartRow::Ending::page_process) {
            // The row runs in its one phase, its retry included.
            EXPECT_EQ(exit_code_of(before), 0);
            EXPECT_EQ(site.posted(), row.posted);
            EXPECT_EQ(site.gets_of("/thanks"), 0);
            continue;
        }
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(120);
        while (!std::filesystem::exists(home.path() / "ready") && std::chrono::steady_clock::now() < deadline &&
               ::waitpid(before, nullptr, WNOHANG) == 0)
            std::this_thread::sleep_for(std::chrono::milliseconds(50));
        ASSERT_TRUE(std::filesystem::exists(home.path() / "ready"));
        const bool killed = row.ending == RestartRow::Ending::killed;
        ::kill(before, killed ? SIGKILL : SIGTERM);
        ASSERT_EQ(exit_code_of(before), killed ? -1 : 0);
        EXPECT_EQ(site.posted(), row.sent_before);

        {
            ::tovik::testing::DesktopProgram program(home.path(), display);
            const std::string setup_line = "[startup] webview window label=workspace-shell\n";
            ASSERT_EQ(program.wait_for_any({setup_line}), setup_line) << program.out() << program.err();
            ::tovik::testing::ScopedEnvironment environment;
            environment.set("XDG_DATA_HOME", (home.path() / "data").string());
            const std::string run = "(SELECT id FROM worker_runs WHERE worker_id='worker_restart')";
            EXPECT_EQ(test::query_text("SELECT (SELECT status FROM worker_runs WHERE id=" + run + ")||' | '||(SELECT "
                                       "group_concat(step_type_snapshot||' '||status,', ') FROM (SELECT "
                                       "step_type_snapshot,status FROM worker_step_runs WHERE worker_run_id=" + run +
                                       " ORDER BY position))"),
                      row.after_start);
            EXPECT_EQ(test::query_text("SELECT COALESCE(error_summary,'') FROM worker_runs WHERE id=" + run),
                      row.reason);
            EXPECT_EQ(test::query_text("SELECT COALESCE(group_concat(error_message,' | '),'') FROM (SELECT "
                                       "error_message FROM worker_step_runs WHERE worker_run_id=" + run +
                                       " AND step_type_snapshot='enter_text' ORDER BY position)"),
                      row.typed);
            EXPECT_EQ(site.posted(), row.sent_before);
            EXPECT_EQ(program.stop(), 0) << program.err();
        }
        EXPECT_EQ(site.posted(), row.sent_before);

        const std::string first_page = std::string(row.steps.front()).substr(5);
        const int first_page_asked = site.gets_of(first_page.substr(0, first_page.find('?')));
        const pid_t after = start_phase("after", home.path(), site.origin(), row);
        ASSERT_GT(after, 0);
        EXPECT_EQ(exit_code_of(after), 0);
        EXPECT_EQ(site.posted(), row.posted);
        // A run that does not go on past a form it sent has its task browser open on no page.
        if (std::string_view(row.shown_again).empty()) {
            EXPECT_EQ(site.gets_of(first_page.substr(0, first_page.find('?'))), first_page_asked);
        }
        // The answer to a posted form is never asked for again.
        EXPECT_EQ(site.gets_of("/thanks"), 0);
    }
}

}  // namespace
}  // namespace tovik::browser
