// The panes of browser profiles in the real GTK shell (under Xvfb) once nothing uses them:
// a profile's website and controls panes are closed when its run has ended and its view is
// hidden, and kept while a run is under way, while they are shown, or while a sign-in
// window of the profile is open.

#include <future>
#include <string>

#include <gtest/gtest.h>

#include "app/program_services.h"
#include "browser/focused/idle_panes.h"
#include "browser/pane/pane_operations.h"
#include "browser/profiles/profile_opening.h"
#include "browser/gtk/pane_test_application.h"
#include "ipc/window_labels.h"
#include "platform/gtk/local_http_server.h"
#include "platform/shell/application.h"
#include "platform/shell/gtk/gtk_shell.h"
#include "platform/test_environment.h"
#include "store/sqlite/connection.h"
#include "store/sqlite/query.h"

namespace tovik::browser {
namespace {

namespace shell = platform::shell;

TEST(IdlePanes, APaneIsClosedOnceNoRunViewOrSignInUsesIt) {
    ::tovik::testing::TemporaryDirectory home;
    ::tovik::testing::ScopedEnvironment environment;
    environment.set("XDG_DATA_HOME", home.path().string());
    environment.set("XDG_STATE_HOME", (home.path() / "state").string());
    MUST(test::create_pane_test_store());
    // The services the areas lend each other, which the check of a run's websites uses.
    (void)app::start_program_services();
    auto built = test::build_program_pane_test_application();
    ASSERT_TRUE(built) << built.error();
    shell::gtk::GtkShell& gtk = *built->shell;
    shell::Application application = std::move(built->application);
    const shell::AppHandle app = application.handle();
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
                                           .data_directory = home.path() / id}));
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

}  // namespace
}  // namespace tovik::browser
