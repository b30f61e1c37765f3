// A browser run that stops between two website steps and goes on later from another thread,
// in a real website pane (under Xvfb) against a list page served on the loopback interface:
// after a wait or an answered question the scheduler's tick carries the run on in the pane
// that is still open, and once the window has closed, pane work stops at once and leaves
// the run as it stands for the next start.

#include <chrono>
#include <future>

#include <gtest/gtest.h>
#include <gtk/gtk.h>
#include <nlohmann/json.hpp>

#include "browser/gtk/pane_test_application.h"
#include "ipc/blocking_pool.h"
#include "ipc/window_labels.h"
#include "platform/gtk/local_http_server.h"
#include "platform/gtk/spin_main_loop.h"
#include "platform/test_environment.h"
#include "runs/approval_press.h"
#include "runs/advance/live_run_advance.h"
#include "runs/browser/website_action_approval.h"
#include "runs/scheduler/scheduler_tick.h"
#include "store/sqlite/connection.h"
#include "store/sqlite/query.h"
#include "store/time_and_ids/clock.h"

namespace tovik::browser {
namespace {

namespace shell = platform::shell;
using nlohmann::json;

// One page for every address: three result links and a button.
constexpr std::string_view k_continuation_list_page = R"html(<!doctype html>
<html><head><meta charset="utf-8"><title>Lamp list</title></head><body>
<h1>Lamps</h1>
<ul><li class="result"><a href="/lamp/1">Desk lamp</a></li><li class="result"><a href="/lamp/2">Floor lamp</a></li>
<li class="result"><a href="/lamp/3">Wall lamp</a></li></ul>
<button id="more" type="button">More</button>
</body></html>)html";

class RunContinuationTest : public ::testing::Test {
protected:
    void SetUp() override {
        m_environment.set("XDG_DATA_HOME", m_home.path().string());
        m_environment.set("XDG_STATE_HOME", (m_home.path() / "state").string());
        MUST(test::create_pane_test_store());
        auto built = test::build_program_pane_test_application();
        ASSERT_TRUE(built) << built.error();
        m_shell = built->shell;
        m_application.emplace(std::move(built->application));
    }

    // The worker `worker_id` with these steps, in order; the worker the other helpers mean.
    void add_worker(const std::string& worker_id, const std::vector<std::pair<std::string, json>>& steps) {
        m_worker_id = worker_id;
        auto connection = MUST(store::open_database());
        MUST(store::execute(connection,
                            "INSERT INTO workers (id,name,purpose,status,created_at,updated_at) "
                            "VALUES (?1,?2,'List lamps','active',1,1)",
                            worker_id, "Lamps " + worker_id));
        int position = 0;
        for (const auto& [type, config] : steps) {
            MUST(store::execute(connection,
                                "INSERT INTO worker_steps (id,worker_id,position,step_type,label,config_json,is_enabled,"
                                "created_at,updated_at) VALUES (?1,?2,?3,?4,?5,?6,1,1,1)",
                                worker_id + "_" + type, worker_id, position, type, type, config.dump()));
            ++position;
        }
    }

    std::string call(const std::string& command, const json& body) {
        return test::call_from_workspace(m_application->handle(), command, body);
    }

    std::string text(const std::string& query) { return test::query_text(query); }

    // The worker's run: its status, its binding's control state and its error.
    std::string run_state() {
        return text("SELECT r.status||' '||COALESCE(b.control_state,'-')||' '||COALESCE(r.error_summary,'') FROM "
                    "worker_runs r LEFT JOIN browser_runtime_state b ON b.run_id=r.id WHERE r.worker_id='" +
                    m_worker_id + "'");
    }

    std::string step_status(const std::string& step_type) {
        return text("SELECT s.status FROM worker_step_runs s JOIN worker_runs r ON r.id=s.worker_run_id WHERE "
                    "r.worker_id='" + m_worker_id + "' AND s.step_type_snapshot='" + step_type + "'");
    }

    bool spin_until(const std::function<bool()>& done, std::chrono::seconds limit = std::chrono::seconds(60)) {
        return ::tovik::testing::spin_main_loop_until(done, limit);
    }

    // Starts the worker's run as the task page does and waits until its first page is open.
    void start_run_and_open_the_list() {
        ASSERT_EQ(call("start_live_worker", {{"id", m_worker_id}}).substr(0, 3), "ok:");
        ASSERT_TRUE(spin_until([&] { return step_status("open_page") == "completed"; })) << run_state();
        m_profile_id = text("SELECT browser_profile_id FROM workers WHERE id='" + m_worker_id + "'");
        m_run_id = text("SELECT id FROM worker_runs WHERE worker_id='" + m_worker_id + "'");
    }

    ::tovik::testing::TemporaryDirectory m_home;
    ::tovik::testing::ScopedEnvironment m_environment;
    shell::gtk::GtkShell* m_shell = nullptr;
    std::optional<shell::Application> m_application;
    std::string m_worker_id;
    std::string m_profile_id;
    std::string m_run_id;
};

// The scheduler's tick runs on a thread of its own; whether the run's pane is open is
// the main thread's answer, so the run goes on in the page it has, which loads nothing new.
TEST_F(RunContinuationTest, AWaitOrAnAnsweredQuestionBetweenWebsiteStepsGoesOnInTheOpenPane) {
    struct Case {
        const char* name;
        const char* worker_id;
        const char* step_type;
        json config;
    } cases[] = {
        {"a one-minute wait", "worker_wait", "wait_until", {{"waitMode", "duration"}, {"durationMinutes", 1}}},
        {"a question the user answers", "worker_question", "ask_question",
         {{"question", "How many lamps?"}, {"answerType", "number"}}},
    };
    ::tovik::testing::LocalHttpServer site{std::string(k_continuation_list_page)};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        add_worker(c.worker_id, {{"open_page", {{"url", site.origin() + "/list"}}},
                    {c.step_type, c.config},
                    {"extract_links", {{"selector", ".result a"}}},
                    {"save_result", json::object()}});
        start_run_and_open_the_list();
        const std::string pane = ipc::focused_site_label(m_profile_id);

        std::int64_t tick_at = 0;
        if (std::string(c.step_type) == "wait_until") {
            ASSERT_TRUE(spin_until([&] { return run_state().starts_with("waiting"); })) << run_state();
            tick_at = std::stoll(text("SELECT resume_at FROM worker_runs WHERE id='" + m_run_id + "'"));
        } else {
            ASSERT_TRUE(spin_until([&] { return run_state().starts_with("paused"); })) << run_state();
            const std::string listed = call("list_information_requests", {{"workerId", m_worker_id}});
            ASSERT_TRUE(listed.starts_with("ok:")) << listed;
            const json question = json::parse(listed.substr(3))[0];
            const json input = {{"id", question["id"]}, {"answerJson", "3"}, {"remember", false},
                                {"reviewRevision", question["reviewRevision"]}};
            const std::string answered = call("answer_information_request", {{"input", input}});
            ASSERT_TRUE(answered.starts_with("ok:")) << answered;
            ASSERT_EQ(run_state().substr(0, 7), "waiting");
            tick_at = store::now_ms();
        }
        ASSERT_TRUE(m_shell->find_window(pane).has_value());

        auto app = m_application->handle();
        auto ticked = test::wait_off_main(std::async(std::launch::async, [app, tick_at] {
            return runs::run_scheduler_tick(app, tick_at, runs::program_scheduler_passes({}, {}));
        }));
        ASSERT_TRUE(ticked) << ticked.error();
        EXPECT_EQ(*ticked, 1);

        if (!spin_until([&] { return run_state().starts_with("completed"); })) {
            ADD_FAILURE() << "the run did not complete: " << run_state();
            continue;
        }
        EXPECT_EQ(text("SELECT group_concat(title,', ') FROM (SELECT title FROM worker_results WHERE worker_run_id='" +
                       m_run_id + "' ORDER BY title)"),
                  "Desk lamp, Floor lamp, Wall lamp");
        EXPECT_EQ(text("SELECT COUNT(*) FROM activity_events WHERE event_type='run_resumed' AND worker_run_id='" +
                       m_run_id + "'"),
                  "1");
        ASSERT_TRUE(m_shell->find_window(pane).has_value());
        EXPECT_EQ(m_shell->find_window(pane)->visibility, shell::Visibility::Visible);
    }
}

// The user closes the window while a run's work is under way: the work that still wants
// the pane is refused at once, the program's last step (waiting for that work) ends
// promptly, and the run keeps its running step for the recovery of the next start.
TEST_F(RunContinuationTest, PaneWorkAfterTheWindowClosedStopsAtOnceAndLeavesTheRunForTheNextStart) {
    ::tovik::testing::LocalHttpServer site{std::string(k_continuation_list_page)};
    add_worker("worker_click", {{"open_page", {{"url", site.origin() + "/list"}}}, {"click", {{"selector", "#more"}}}});
    start_run_and_open_the_list();
    ASSERT_TRUE(spin_until([&] { return step_status("click") == "approval_required"; })) << run_state();
    records::BrowserActionApproval approval;
    approval.step_run_id = text("SELECT id FROM worker_step_runs WHERE step_type_snapshot='click'");
    approval.attempt_count = std::stoll(text("SELECT attempt_count FROM worker_step_runs WHERE id='" +
                                             approval.step_run_id + "'"));
    approval.requested_at = std::stoll(text("SELECT approval_requested_at FROM worker_step_runs WHERE id='" +
                                            approval.step_run_id + "'"));
    // The user reads the card once it names its page.
    std::optional<runs::ApprovalPress> press;
    ASSERT_TRUE(spin_until([&] { return (press = runs::testing::read_card_press(approval.step_run_id)).has_value(); }));

    // The window closes as its close button closes it, which ends the event loop. Its
    // title tells it from the windows of the other tests in this process.
    constexpr const char* k_title = "Tovik closing under a run";
    ASSERT_TRUE(m_shell->set_title("workspace-shell", k_title));
    g_idle_add(
        [](gpointer) -> gboolean {
            GList* windows = gtk_window_list_toplevels();
            for (GList* item = windows; item != nullptr; item = item->next)
                if (g_strcmp0(gtk_window_get_title(GTK_WINDOW(item->data)), k_title) == 0)
                    gtk_window_close(GTK_WINDOW(item->data));
            g_list_free(windows);
            return G_SOURCE_REMOVE;
        },
        nullptr);
    ASSERT_EQ(m_application->run(), 0);
    EXPECT_FALSE(m_shell->find_window("workspace-shell").has_value());

    // The user's approval was under way: the run's advance on the blocking pool, whose
    // work the program waits for before it ends, stops at the boundary before the approved
    // attempt, since the window has closed.
    auto app = m_application->handle();
    const std::string profile_id = m_profile_id;
    const std::string run_id = m_run_id;
    const auto closed_at = std::chrono::steady_clock::now();
    std::thread([app, profile_id, run_id, approval, press] {
        auto connection = MUST(store::open_database());
        MUST(runs::decide_pending_website_action(connection, profile_id, run_id, approval, *press));
        runs::publish_focused_run_state(app, profile_id, run_id);
    }).join();
    ipc::wait_until_blocking_pool_idle();
    // Far below the pane's own 15 s deadline, which the work used to wait out.
    EXPECT_LT(std::chrono::steady_clock::now() - closed_at, std::chrono::seconds(10));

    EXPECT_EQ(run_state(), "running running ");
    EXPECT_EQ(text("SELECT status||' '||COALESCE(error_message,'') FROM worker_step_runs WHERE id='" +
                   approval.step_run_id + "'"),
              "queued ");
    EXPECT_EQ(text("SELECT COUNT(*) FROM worker_step_attempts WHERE worker_step_run_id='" + approval.step_run_id +
                   "' AND status='running'"),
              "0");
    EXPECT_EQ(text("SELECT status FROM workers WHERE id='worker_click'"), "running");
}

}  // namespace
}  // namespace tovik::browser
