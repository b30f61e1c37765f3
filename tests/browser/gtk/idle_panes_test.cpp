// The panes of browser profiles in the real GTK shell (under Xvfb) once nothing uses them:
// a profile's website and controls panes are closed when its run has ended and its view is
// hidden, and kept while a run is under way, while they are shown, or while a sign-in
// window of the profile is open. A closing handed to the main thread (a run's end) does not
// wait for it, and keeps the hidden pane that a run started on after the store was read.

#include <chrono>
#include <future>
#include <optional>
#include <thread>
#include <string>

#include <gtest/gtest.h>

#include "app/program_services.h"
#include "browser/focused/idle_panes.h"
#include "browser/pane/pane_operations.h"
#include "browser/pane/pane_use.h"
#include "browser/profiles/profile_opening.h"
#include "browser/gtk/pane_test_application.h"
#include "ipc/window_labels.h"
#include "platform/gtk/local_http_server.h"
#include "platform/shell/application.h"
#include "platform/shell/gtk/gtk_shell.h"
#include "platform/test_environment.h"
#include "runs/start/live_run_start.h"
#include "store/sqlite/connection.h"
#include "store/sqlite/query.h"

namespace tovik::browser {
namespace {

namespace shell = platform::shell;

// A data folder with a new store, and the program's application in the real GTK shell.
class IdlePanes : public ::testing::Test {
protected:
    void SetUp() override {
        m_environment.set("XDG_DATA_HOME", m_home.path().string());
        m_environment.set("XDG_STATE_HOME", (m_home.path() / "state").string());
        MUST(test::create_pane_test_store());
        // The services the areas lend each other, which the check of a run's websites uses.
        (void)app::start_program_services();
        auto built = test::build_program_pane_test_application();
        ASSERT_TRUE(built) << built.error();
        m_gtk = built->shell;
        m_application.emplace(std::move(built->application));
    }

    ::tovik::testing::TemporaryDirectory m_home;
    ::tovik::testing::ScopedEnvironment m_environment;
    shell::gtk::GtkShell* m_gtk = nullptr;
    std::optional<shell::Application> m_application;
};

TEST_F(IdlePanes, APaneIsClosedOnceNoRunViewOrSignInUsesIt) {
    shell::gtk::GtkShell& gtk = *m_gtk;
    const shell::AppHandle app = m_application->handle();
    ::tovik::testing::LocalHttpServer site{"<!doctype html><title>Shop</title><p>Shop</p>"};

    struct Case {
        const char* name;
        const char* run_status;  // of the run bound to the profile; nullptr: none
        bool shown;              // the profile's view stays open
        bool sign_in;            // a sign-in window of the profile stays open
        bool closed;
    };
    const Case cases[] = {
        {"ended", "completed", false, false, true},
        {"failed", "failed", false, false, true},
        {"never_ran", nullptr, false, false, true},
        {"running", "running", false, false, false},
        {"waiting", "waiting", false, false, false},
        {"viewed", "completed", true, false, false},
        {"signing_in", nullptr, false, true, false},
    };
    auto connection = MUST(store::open_database());
    for (const Case& row : cases) {
        const std::string id = std::string("profile_") + row.name;
        const std::string worker = std::string("worker_") + row.name;
        MUST(store::execute(connection,
                            "INSERT INTO browser_profiles (id,name,site_name,start_url,data_store_identifier,"
                            "created_at,updated_at) VALUES (?1,?1,'127.0.0.1',?2,?1,1,1)",
                            id, site.origin() + "/"));
        MUST(store::execute(connection,
                            "INSERT INTO workers (id,name,purpose,status,created_at,updated_at,browser_profile_id) "
                            "VALUES (?1,?1,'shop','active',1,1,?2)",
                            worker, id));
        if (row.run_status) {
            MUST(store::execute(connection,
                                "INSERT INTO worker_runs (id,worker_id,status,started_at,trigger_type,execution_mode,created_at) "
                                "VALUES (?1,?2,?3,1,'manual','live',1)",
                                "run_" + std::string(row.name), worker, std::string(row.run_status)));
            MUST(store::execute(connection,
                                "INSERT INTO browser_runtime_state (profile_id,worker_id,run_id,control_state,"
                                "updated_at) VALUES (?1,?2,?3,'idle',1)",
                                id, worker, "run_" + std::string(row.name)));
        }
    }
    // Each profile's view is opened as a person opens it, which shows it and hides the
    // others; all but the one shown are hidden then.
    for (const Case& row : cases) {
        if (row.shown)
            continue;
        const std::string id = std::string("profile_") + row.name;
        auto opened = test::wait_off_main(std::async(std::launch::async, [&] { return open_browser_profile(app, id); }));
        ASSERT_TRUE(opened) << row.name << ": " << opened.error();
    }
    for (const Case& row : cases) {
        const std::string id = std::string("profile_") + row.name;
        if (row.shown) {
            auto opened =
                test::wait_off_main(std::async(std::launch::async, [&] { return open_browser_profile(app, id); }));
            ASSERT_TRUE(opened) << row.name << ": " << opened.error();
        }
        if (row.sign_in) {
            ASSERT_TRUE(gtk.create_window({.label = ipc::focused_auth_label(id) + "1",
                                           .url = site.origin() + "/sign-in",
                                           .title = "Sign in",
                                           .size = {420, 560},
                                           .visibility = shell::Visibility::Hidden,
                                           .data_directory = m_home.path() / id}));
        }
    }

    auto closed = test::wait_off_main(std::async(std::launch::async, [&] { return close_idle_panes(app); }));
    ASSERT_TRUE(closed) << closed.error();
    for (const Case& row : cases) {
        SCOPED_TRACE(row.name);
        const std::string id = std::string("profile_") + row.name;
        for (const std::string& pane : {ipc::focused_site_label(id), ipc::focused_shell_label(id)})
            EXPECT_EQ(gtk.find_window(pane).has_value(), !row.closed) << pane;
    }

    // A pane closed is opened again by the profile's next view.
    auto reopened = test::wait_off_main(
        std::async(std::launch::async, [&] { return open_browser_profile(app, "profile_ended"); }));
    ASSERT_TRUE(reopened) << reopened.error();
    auto site_pane = gtk.find_window(ipc::focused_site_label("profile_ended"));
    ASSERT_TRUE(site_pane.has_value());
    EXPECT_EQ(site_pane->visibility, shell::Visibility::Visible);
}

TEST_F(IdlePanes, AClosingHandedToTheMainThreadLooksAgainAtEachPaneAsItCloses) {
    shell::gtk::GtkShell& gtk = *m_gtk;
    const shell::AppHandle app = m_application->handle();
    ::tovik::testing::LocalHttpServer site{
        "<!doctype html><title>Shop</title><input id=q><button id=go type=button>Go</button>"};

    // "idle" has nothing to keep its panes; "starting" gets a run once the store was read.
    // Its task opens the shop and clicks; the click is tested on its own, on the page the
    // pane shows, and waits for approval there.
    auto connection = MUST(store::open_database());
    for (const char* name : {"idle", "starting", "shown"}) {
        MUST(store::execute(connection,
                            "INSERT INTO browser_profiles (id,name,site_name,start_url,data_store_identifier,"
                            "created_at,updated_at) VALUES (?1,?1,'127.0.0.1',?2,?1,1,1)",
                            std::string("profile_") + name, site.origin() + "/"));
        MUST(store::execute(connection,
                            "INSERT INTO workers (id,name,purpose,status,created_at,updated_at,browser_profile_id) "
                            "VALUES (?1,?1,'shop','active',1,1,?2)",
                            std::string("worker_") + name, std::string("profile_") + name));
    }
    MUST(store::execute(connection,
                        "INSERT INTO worker_steps (id,worker_id,position,step_type,label,config_json,is_enabled,"
                        "created_at,updated_at) VALUES ('open','worker_starting',0,'open_page','Open',?1,1,1,1),"
                        "('click','worker_starting',1,'click','Click','{\"selector\":\"#go\"}',1,1,1)",
                        nlohmann::json{{"url", site.origin() + "/"}}.dump()));
    for (const char* name : {"idle", "starting", "shown"}) {
        auto opened = test::wait_off_main(std::async(std::launch::async, [&] {
            return open_browser_profile(app, std::string("profile_") + name);
        }));
        ASSERT_TRUE(opened) << name << ": " << opened.error();
    }
    // The closing is handed over while the main loop turns not at all: it answers without it.
    auto handed = std::async(std::launch::async, [&] { return hand_over_idle_panes_closing(app); });
    ASSERT_EQ(handed.wait_for(std::chrono::seconds(20)), std::future_status::ready);
    ASSERT_TRUE(handed.get());
    const std::uint64_t handed_at = pane_use_moment();
    // A test of the click starts on the starting profile's hidden pane before the main thread
    // comes to the closing: it has looked for the pane once its use is marked, and waits for
    // the main thread's answer behind the closing.
    auto run = std::async(std::launch::async, [&] {
        runs::LiveRunRequest request;
        request.worker_id = "worker_starting";
        request.execution_mode = "test_step";
        request.test_position = 1;
        request.single_step = true;
        return runs::start_live_run(app, request);
    });
    for (int i = 0; i < 2000 && !pane_used_since("profile_starting", handed_at); ++i)
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    ASSERT_TRUE(pane_used_since("profile_starting", handed_at));
    auto started = test::wait_off_main(std::move(run));
    ASSERT_TRUE(started) << started.error();

    EXPECT_FALSE(gtk.find_window(ipc::focused_site_label("profile_idle")).has_value());
    EXPECT_FALSE(gtk.find_window(ipc::focused_shell_label("profile_idle")).has_value());
    EXPECT_TRUE(gtk.find_window(ipc::focused_site_label("profile_shown")).has_value());
    // The run found the pane it started on: a test of a step alone on a pane that is gone
    // would open the task's page first.
    EXPECT_TRUE(gtk.find_window(ipc::focused_site_label("profile_starting")).has_value());
    EXPECT_EQ(test::query_text("SELECT group_concat(step_type_snapshot, ' ') FROM (SELECT step_type_snapshot FROM "
                               "worker_step_runs ORDER BY position)"),
              "click");
    const std::string state_query =
        "SELECT r.status||' '||b.control_state FROM worker_runs r JOIN browser_runtime_state b ON b.run_id=r.id "
        "WHERE r.worker_id='worker_starting'";
    EXPECT_TRUE(::tovik::testing::spin_main_loop_until(
        [&] { return test::query_text(state_query) == "paused approval_required"; }, std::chrono::seconds(30)))
        << test::query_text(state_query) << " "
        << test::query_text("SELECT COALESCE(error_summary,'') FROM worker_runs WHERE worker_id='worker_starting'");
}

}  // namespace
}  // namespace tovik::browser
