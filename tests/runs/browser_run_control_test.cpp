// The browser controls steering the run their profile shows, and opening a worker's task
// browser, through the dispatcher: who may steer, which run, what a picker or an open task
// call holds back, and which profile a worker's browser opens.

#include <thread>

#include "browser/focused/picker_state.h"
#include "ipc/window_labels.h"
#include "run_test_support.h"
#include "runs/browser/browser_run_control.h"
#include "runs/browser/worker_browser.h"
#include "store/time_and_ids/clock.h"
#include "task_calls/task_call_test_support.h"

namespace tovik::runs {
namespace {

constexpr const char* k_controls_url = "tovik://localhost/src/browser.html?profile=p1&worker=w1";

class BrowserControlsRunControl : public testing::RunStore {
protected:
    void SetUp() override {
        register_browser_run_control_commands(table);
        register_worker_browser_commands(table);
        add_worker({.id = "w1", .name = "Deals", .status = "running", .browser_profile_id = "p1"});
        add_profile("p1");
        add_run({.id = "r1", .worker_id = "w1", .status = "running"});
        sql("UPDATE worker_runs SET runtime_kind='browser' WHERE id='r1'");
        add_runtime("p1", "w1", "r1");
    }

    // Dispatches the call and runs the shell's posted window work until it answers.
    std::string call_from(const std::string& label, const std::string& url, const std::string& command,
                          const nlohmann::json& body) {
        auto test_call = ipc::testing::make_call(label, url, command, body.dump().c_str());
        test_call.call.app = app();
        EXPECT_TRUE(table.dispatch_command(test_call.call));
        for (int i = 0; i < 2000; ++i) {
            {
                std::lock_guard lock(test_call.answer->mutex);
                if (test_call.answer->kind)
                    break;
            }
            headless_shell().run_posted();
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
        }
        return test_call.answer->describe();
    }

    std::string control(const nlohmann::json& body, const std::string& label = ipc::focused_shell_label("p1")) {
        return call_from(label, k_controls_url, "control_live_run", body);
    }

    std::string open_browser(const nlohmann::json& body) {
        return call_from("workspace-shell", "tovik://localhost/index.html", "open_worker_browser", body);
    }

    std::string run_state() { return text("SELECT status FROM worker_runs WHERE id='r1'"); }
};

TEST_F(BrowserControlsRunControl, OnlyTheProfilesOwnControlsSteerTheRunItShows) {
    const std::string refused = "error:Use this session's Tovik browser controls to manage its run.";
    EXPECT_EQ(control({{"profileId", "p1"}, {"action", "pause"}}, "workspace-shell"), refused);
    EXPECT_EQ(control({{"profileId", "p1"}, {"action", "pause"}}, ipc::focused_shell_label("p2")), refused);
    EXPECT_EQ(run_state(), "running");

    struct Case {
        const char* name;
        nlohmann::json body;
        std::string answer;
    } cases[] = {
        {"a profile without a run", {{"profileId", "p2"}, {"action", "pause"}}, "error:The store answered no value."},
        {"approval without the run", {{"profileId", "p1"}, {"action", "approve_step"}},
         "error:Review the current website action before approving it."},
        {"another run", {{"profileId", "p1"}, {"action", "retry"}, {"expectedRunId", "r0"}},
         "error:The browser is now showing another run. Review it before continuing."},
        {"approval without the reviewed action",
         {{"profileId", "p1"}, {"action", "approve_step"}, {"expectedRunId", "r1"}, {"expectedApproval", nullptr}},
         "error:Review the current website action."},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::string body_profile = c.body["profileId"];
        std::string label = ipc::focused_shell_label(body_profile);
        EXPECT_EQ(call_from(label, "tovik://localhost/src/browser.html?profile=" + body_profile + "&worker=",
                            "control_live_run", c.body),
                  c.answer);
        EXPECT_EQ(run_state(), "running");
    }

    EXPECT_EQ(control({{"profileId", "p1"}, {"action", "pause"}, {"expectedRunId", nullptr}}), "ok:null");
    EXPECT_EQ(run_state(), "paused");
    auto states = wait_for_events("focused-run-state", 1);
    ASSERT_FALSE(states.empty());
    EXPECT_EQ(states.back()["runId"], "r1");
    EXPECT_FALSE(states.back().contains("approvalDetail"));
}

TEST_F(BrowserControlsRunControl, AnOpenPickerHoldsBackWhatWouldMoveTheRunButNotAPause) {
    browser::PickerRequest picker;
    {
        auto lock = MUST(browser::lock_element_picker_state());
        picker = lock.state().open_picker("p1", "add", store::now_ms());
    }
    for (const char* action : {"continue", "retry"}) {
        SCOPED_TRACE(action);
        EXPECT_EQ(control({{"profileId", "p1"}, {"action", action}, {"expectedRunId", "r1"}}),
                  "error:Finish or cancel choosing the page target before starting or continuing this run.");
    }
    EXPECT_EQ(control({{"profileId", "p1"}, {"action", "pause"}, {"expectedRunId", "r1"}}), "ok:null");
    auto lock = MUST(browser::lock_element_picker_state());
    lock.state().take_cancelled_picker("p1", picker.request_id, std::nullopt);
}

TEST_F(BrowserControlsRunControl, ARunInAnOpenTaskCallMovesOnlyWithTheCall) {
    add_run({.id = "child", .worker_id = "w1", .status = "running"});
    add_step_run("call-1", "r1", "step-call", 1, "waiting_for_child");
    // The call recorded another profile for its parent than the one sending the action.
    task_calls::testing::add_task_call(db, {.id = "inv1", .parent_run_id = "r1", .parent_step_run_id = "call-1",
                                            .child_run_id = "child", .status = "active"});
    for (const char* action : {"pause", "stop", "takeover", "continue"}) {
        SCOPED_TRACE(action);
        EXPECT_EQ(control({{"profileId", "p1"}, {"action", action}, {"expectedRunId", "r1"}}),
                  "error:This browser no longer owns the selected task call");
    }
    EXPECT_EQ(control({{"profileId", "p1"}, {"action", "approve_step"}, {"expectedRunId", "r1"},
                       {"expectedApproval", {{"stepRunId", "call-1"}, {"attemptCount", 0}, {"repairRevision", 0}}}}),
              "error:Open the child task's browser to review its exact website action.");
    EXPECT_EQ(run_state(), "running");
}

TEST_F(BrowserControlsRunControl, AWorkersBrowserOpensForTheWorkerOrARunStillInIt) {
    MUST(app().shell().create_window({.label = "workspace-shell", .url = "tovik://localhost/index.html",
                                      .size = {1440, 940}}));
    EXPECT_EQ(open_browser({{"id", "w1"}, {"failedRunId", "r1"}, {"activeRunId", "r1"}}),
              "error:Choose one run to open in the browser.");
    EXPECT_EQ(open_browser({{"id", "w1"}, {"failedRunId", "r1"}}),
              "error:The task browser has moved on. You can still review this run’s saved steps.");

    std::string opened = open_browser({{"id", "w1"}, {"activeRunId", "r1"}});
    EXPECT_TRUE(opened.starts_with(R"(ok:{"id":"p1",)")) << opened;
    EXPECT_EQ(headless_shell().window_options(ipc::focused_shell_label("p1"))->url,
              "tovik://localhost/src/browser.html?profile=p1&worker=w1");

    sql("UPDATE worker_runs SET status='failed' WHERE id='r1'");
    EXPECT_EQ(open_browser({{"id", "w1"}, {"activeRunId", "r1"}}),
              "error:This run has left the browser. Its progress is available in run history.");
    EXPECT_EQ(open_browser({{"id", "w1"}, {"failedRunId", "r1"}}),
              "error:The task browser has moved on. You can still review this run’s saved steps.")
        << "the runtime row does not hold it for attention";
    sql("UPDATE browser_runtime_state SET control_state='needs_attention'");
    EXPECT_TRUE(open_browser({{"id", "w1"}, {"failedRunId", "r1"}}).starts_with(R"(ok:{"id":"p1",)"));
    sql("UPDATE workers SET browser_profile_id='p-gone' WHERE id='w1'");
    EXPECT_EQ(open_browser({{"id", "w1"}}), "error:Assigned browser session is missing");
    EXPECT_EQ(number("SELECT COUNT(*) FROM browser_profiles"), 1) << "no profile is made for a missing one";
}

TEST_F(BrowserControlsRunControl, AWorkerWithoutAProfileGetsItsOwnFromItsFirstOpenAWebsiteStep) {
    MUST(app().shell().create_window({.label = "workspace-shell", .url = "tovik://localhost/index.html",
                                      .size = {1440, 940}}));
    add_worker({.id = "w2", .name = "Rentals"});
    add_step("s-click", "w2", 0, "click", R"({"selector":"#go"})");
    EXPECT_EQ(open_browser({{"id", "w2"}}),
              "error:Add an enabled Open a website step before opening this task's browser.");
    EXPECT_EQ(number("SELECT COUNT(*) FROM browser_profiles"), 1);

    add_step("s-late", "w2", 5, "open_page", R"({"url":"https://late.example.com/"})");
    add_step("s-off", "w2", 1, "open_page", R"({"url":"https://off.example.com/"})", false);
    add_step("s-open", "w2", 2, "open_page", R"({"url":"https://Homes.Example.com/list"})");
    std::string opened = open_browser({{"id", "w2"}});
    ASSERT_TRUE(opened.starts_with("ok:")) << opened;
    EXPECT_EQ(text("SELECT p.name||' | '||p.site_name||' | '||p.start_url FROM browser_profiles p JOIN workers w "
                   "ON w.browser_profile_id=p.id WHERE w.id='w2'"),
              "Rentals browser | homes.example.com | https://Homes.Example.com/list");
    EXPECT_EQ(open_browser({{"id", "w2"}}).substr(0, 20), opened.substr(0, 20)) << "the binding is kept";
    EXPECT_EQ(number("SELECT COUNT(*) FROM browser_profiles"), 2);
}

}  // namespace
}  // namespace tovik::runs
