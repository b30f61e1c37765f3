// The browser controls steering the run their profile shows, and opening a worker's task
// browser, through the dispatcher: who may steer, which run, what a picker or an open task
// call holds back, and which profile a worker's browser opens.

#include <thread>

#include "browser/focused/picker_state.h"
#include "ipc/window_labels.h"
#include "run_test_support.h"
#include "runs/advance/live_run_advance.h"
#include "runs/browser/browser_run_control.h"
#include "runs/browser/worker_browser.h"
#include "store/foreign_store_lock.h"
#include "store/time_and_ids/clock.h"
#include "task_calls/task_call_test_support.h"

namespace tovik::runs {
namespace {

// Names the profile and worker that SetUp creates. The window label is passed separately, so a
// test can pair this address with the wrong window.
constexpr const char* k_controls_url = "tovik://localhost/src/browser.html?profile=p1&worker=w1";

// Fixture with one worker, one profile and one running browser run tied together. Calls go through
// the dispatch table with a window label and address, so the checks on who is calling are
// exercised as well.
class BrowserControlsRunControl : public testing::RunStore {
protected:
    void SetUp() override {
        register_browser_run_control_commands(table);
        register_worker_browser_commands(table);
        add_worker({.id = "w1", .name = "Deals", .status = "running", .browser_profile_id = "p1"});
        add_profile("p1");
        add_run({.id = "r1", .worker_id = "w1", .status = "running"});
        sql("UPDATE worker_runs SET runtime_kind='browser' WHERE id='r1'");
        // The runtime row is what links profile p1 to run r1; a profile without one, such as p2 in
        // the tests, has no run to steer.
        add_runtime("p1", "w1", "r1");
    }

    // Dispatches the call and runs the shell's posted window work until it answers.
    std::string call_from(const std::string& label, const std::string& url, const std::string& command,
                          const nlohmann::json& body) {
        // The label and address stand for the window that sends the call, and the refusals depend
        // on them as well as on the body.
        auto test_call = ipc::testing::make_call(label, url, command, body.dump().c_str());
        test_call.call.app = app();
        EXPECT_TRUE(table.dispatch_command(test_call.call));
        // Polls for at least 2000 × 5 ms, ten seconds, before giving up. A call that never answers
        // then fails in the caller's comparison and does not hang the test.
        for (int i = 0; i < 2000; ++i) {
            {
                // The answer may be set from another thread, so it is read under its mutex. The
                // lock ends with this block, before the posted work runs, because that work may
                // itself deliver the answer.
                std::lock_guard lock(test_call.answer->mutex);
                if (test_call.answer->kind)
                    break;
            }
            // Window work posted by a command runs only when this thread runs it; a command
            // waiting for that work would otherwise never answer.
            headless_shell().run_posted();
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
        }
        return test_call.answer->describe();
    }

    // By default the call comes from p1's own controls window, the one allowed to steer; a test
    // passes another label to be refused.
    std::string control(const nlohmann::json& body, const std::string& label = ipc::focused_shell_label("p1")) {
        return call_from(label, k_controls_url, "control_live_run", body);
    }

    // Opening a worker's browser is asked from the main workspace window, not from a profile's
    // controls.
    std::string open_browser(const nlohmann::json& body) {
        return call_from("workspace-shell", "tovik://localhost/index.html", "open_worker_browser", body);
    }

    std::string run_state() { return text("SELECT status FROM worker_runs WHERE id='r1'"); }
};

TEST_F(BrowserControlsRunControl, OnlyTheProfilesOwnControlsSteerTheRunItShows) {
    // The same refusal is expected from the workspace and from p2's controls. Both calls carry
    // p1's address, so it is the window label that decides.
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
        // Label and address are built from the profile in the body, so each case passes the
        // ownership check and reaches the refusal it is about.
        std::string body_profile = c.body["profileId"];
        std::string label = ipc::focused_shell_label(body_profile);
        EXPECT_EQ(call_from(label, "tovik://localhost/src/browser.html?profile=" + body_profile + "&worker=",
                            "control_live_run", c.body),
                  c.answer);
        EXPECT_EQ(run_state(), "running");
    }

    // A null expectedRunId is accepted for a pause and means no particular run is expected, unlike
    // "r0" above, which names a wrong one.
    EXPECT_EQ(control({{"profileId", "p1"}, {"action", "pause"}, {"expectedRunId", nullptr}}), "ok:null");
    EXPECT_EQ(run_state(), "paused");
    // A successful action sends the new run state to the controls. This run has no step waiting
    // for approval, so the event must leave approvalDetail out altogether.
    auto states = wait_for_events("focused-run-state", 1);
    ASSERT_FALSE(states.empty());
    EXPECT_EQ(states.back()["runId"], "r1");
    EXPECT_FALSE(states.back().contains("approvalDetail"));
}

TEST_F(BrowserControlsRunControl, AnOpenPickerHoldsBackWhatWouldMoveTheRunButNotAPause) {
    // Declared outside the block because its request id is needed at the end to cancel this very
    // picker.
    browser::PickerRequest picker;
    {
        // The lock is released at the end of the block; held any longer, it would block a command
        // that has to look at the picker state.
        auto lock = MUST(browser::lock_element_picker_state());
        picker = lock.state().open_picker("p1", "add", store::now_ms());
    }
    for (const char* action : {"continue", "retry"}) {
        SCOPED_TRACE(action);
        EXPECT_EQ(control({{"profileId", "p1"}, {"action", action}, {"expectedRunId", "r1"}}),
                  "error:Finish or cancel choosing the page target before starting or continuing this run.");
    }
    // Pausing is allowed with a picker open, since it does not move the run on to another page.
    EXPECT_EQ(control({{"profileId", "p1"}, {"action", "pause"}, {"expectedRunId", "r1"}}), "ok:null");
    auto lock = MUST(browser::lock_element_picker_state());
    // The picker state does not belong to the fixture, so an open picker would stay behind for
    // later tests in the same process.
    lock.state().take_cancelled_picker("p1", picker.request_id, std::nullopt);
}

TEST_F(BrowserControlsRunControl, ARunInAnOpenTaskCallMovesOnlyWithTheCall) {
    add_run({.id = "child", .worker_id = "w1", .status = "running"});
    // The parent's step is the one waiting for the child, and the call recorded next ties both
    // runs to it.
    add_step_run("call-1", "r1", "step-call", 1, "waiting_for_child");
    // The call recorded another profile for its parent than the one sending the action.
    task_calls::testing::add_task_call(db, {.id = "inv1", .parent_run_id = "r1", .parent_step_run_id = "call-1",
                                            .child_run_id = "child", .status = "active"});
    // Here even pause and stop are refused, unlike with an open picker, because the parent may not
    // be moved apart from its call.
    for (const char* action : {"pause", "stop", "takeover", "continue"}) {
        SCOPED_TRACE(action);
        EXPECT_EQ(control({{"profileId", "p1"}, {"action", action}, {"expectedRunId", "r1"}}),
                  "error:This browser no longer owns the selected task call");
    }
    // Approval gets its own refusal, which points to the child's browser: the action to review
    // belongs to the child run, not to the step waiting for it.
    EXPECT_EQ(control({{"profileId", "p1"}, {"action", "approve_step"}, {"expectedRunId", "r1"},
                       {"expectedApproval", {{"stepRunId", "call-1"}, {"attemptCount", 0}, {"repairRevision", 0}}}}),
              "error:Open the child task's browser to review its exact website action.");
    EXPECT_EQ(run_state(), "running");
}

// A press on "Approve this step" counts only for the card as the person had read it: the
// action's page named, the card naming that page as it stands (not as it read before a
// renaming), drawn half a second before the press, and the press reaching the program half a
// second after the naming. Every other press is refused with nothing written and the card is
// sent again to be drawn anew.
TEST_F(BrowserControlsRunControl, AnApprovalCountsOnlyForACardThatWasDrawnAndReadAsItStands) {
    add_step("st-send", "w1", 0, "click", R"({"selector":"#send"})", true, "Send");
    add_step_run("sr-send", "r1", "st-send", 0, "approval_required");
    // Puts the step run into the state of a click waiting for approval. The request time 7 is
    // repeated in `review`, so the action itself matches in every case and only the card differs.
    sql("UPDATE worker_step_runs SET step_type_snapshot='click',approval_state='pending',approval_requested_at=7 "
        "WHERE id='sr-send'");
    sql("UPDATE worker_runs SET status='paused' WHERE id='r1'");
    const nlohmann::json review = {{"stepRunId", "sr-send"}, {"attemptCount", 0}, {"repairRevision", 0},
                                   {"requestedAt", 7}};
    // A minute in the past, so the time since naming cannot be the reason for a refusal in the
    // cases that use it.
    const std::int64_t long_ago = store::now_ms() - 60'000;
    const nlohmann::json named = {{"url", "https://shop.example/form"}, {"element", "Send"}, {"kind", "button"},
                                  {"namedAt", long_ago}};
    nlohmann::json renamed = named;
    renamed["url"] = "https://shop.example/moved";
    nlohmann::json just_named = named;
    // A minute in the future, so the press arrives too early after the naming however slowly the
    // test runs, although its 800 ms of reading time would be enough.
    just_named["namedAt"] = store::now_ms() + 60'000;
    // Drawn and pressed are small numbers because only their difference counts: 100 and 900 give
    // 800 ms.
    const auto press = [&](const nlohmann::json& page, double drawn, double pressed) {
        return nlohmann::json{{"page", page}, {"drawnAt", drawn}, {"pressedAt", pressed}};
    };
    const std::string changed = "error:The website action has changed. Review the current step before approving it.";
    const std::string early =
        "error:This step was approved before its card could be read, so it was not approved. Read the card, then "
        "approve it again.";
    struct Case {
        const char* name;
        std::optional<nlohmann::json> stored;  // the action's page as the program named it
        nlohmann::json card;                   // the approvalCard argument
        std::string answer;
    } cases[] = {
        {"no card", named, nullptr, "error:Review the current website action."},
        {"a page not named yet", std::nullopt, press(nullptr, 100, 900),
         "error:The page of this website action has not been read yet, so it was not approved. Approve it once the "
         "card names its page."},
        {"a card drawn before its page was renamed", renamed, press(named, 100, 900), changed},
        {"a card drawn without a page", named, press(nullptr, 100, 900), changed},
        {"a press 300 ms after the card was drawn", named, press(named, 100, 400), early},
        {"a press 499 ms after", named, press(named, 100, 599), early},
        {"a press before the card was drawn", named, press(named, 900, 100), early},
        {"a page named a moment before the press came", just_named, press(just_named, 100, 900), early},
    };
    // Taken before the loop as the base count, since each refused card must add one more event to
    // those already sent.
    std::size_t states = events("focused-run-state").size();
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // An absent page is written as SQL NULL, which is how a page not named yet is stored.
        sql("UPDATE worker_step_runs SET approval_page_json=?1 WHERE id='sr-send'",
            c.stored ? std::optional<std::string>(c.stored->dump()) : std::nullopt);
        nlohmann::json body = {{"profileId", "p1"}, {"action", "approve_step"}, {"expectedRunId", "r1"},
                               {"expectedApproval", review}};
        // The case without a card leaves the argument out entirely.
        if (!c.card.is_null())
            body["approvalCard"] = c.card;
        EXPECT_EQ(control(body), c.answer);
        // Checked after every refusal, together with the run's state, to show that nothing was
        // written.
        EXPECT_EQ(text("SELECT status||' '||approval_state FROM worker_step_runs WHERE id='sr-send'"),
                  "approval_required pending");
        EXPECT_EQ(run_state(), "paused");
        // A card refused for what it showed is sent again, to be drawn and read anew.
        if (!c.card.is_null()) {
            // Seven of the eight cases send a card, so the expected count grows by seven over the
            // loop. Waiting for the exact count stops an earlier event from passing as the new
            // one.
            ++states;
            EXPECT_EQ(wait_for_events("focused-run-state", states).back()["stepRunId"], "sr-send");
        }
    }

    // The last case left the page named in the future in the row, so the normal one is put back
    // first.
    sql("UPDATE worker_step_runs SET approval_page_json=?1 WHERE id='sr-send'", named.dump());
    // 600 - 100 = 500 ms, exactly the limit: the case above with 499 ms was refused, so the limit
    // itself counts as read.
    EXPECT_EQ(control({{"profileId", "p1"}, {"action", "approve_step"}, {"expectedRunId", "r1"},
                       {"expectedApproval", review}, {"approvalCard", press(named, 100, 600)}}),
              "ok:null");
    // The approval also records how it was given, here from the profile's browser controls.
    EXPECT_EQ(text("SELECT approval_state||' '||approval_authorization FROM worker_step_runs WHERE id='sr-send'"),
              "approved explicit_focused_browser");
}

// An approval pressed while another program holds the store is kept and made once the store
// is free; one then refused for another reason (here the run was stopped meanwhile) is told to
// the card that sent it, in the refusal's words and for the action it approved, and the
// run's state is sent again, so that the card no longer says the step is about to be approved.
TEST_F(BrowserControlsRunControl, AKeptApprovalRefusedOnceTheStoreIsFreeIsToldToItsCard) {
    add_step("st-send", "w1", 0, "click", R"({"selector":"#send"})", true, "Send");
    add_step_run("sr-send", "r1", "st-send", 0, "approval_required");
    const nlohmann::json named = {{"url", "https://shop.example/form"}, {"element", "Send"}, {"kind", "button"},
                                  {"namedAt", store::now_ms() - 60'000}};
    // The page is stored as named a minute ago and the card below shows it for 800 ms, so the
    // approval is valid when pressed and only the later stop can make it fail.
    sql("UPDATE worker_step_runs SET step_type_snapshot='click',approval_state='pending',approval_requested_at=7,"
        "approval_page_json=?1 WHERE id='sr-send'",
        std::optional<std::string>(named.dump()));
    sql("UPDATE worker_runs SET status='paused' WHERE id='r1'");
    const nlohmann::json review = {{"stepRunId", "sr-send"}, {"attemptCount", 0}, {"repairRevision", 0},
                                   {"requestedAt", 7}};
    const nlohmann::json approve = {{"profileId", "p1"}, {"action", "approve_step"}, {"expectedRunId", "r1"},
                                    {"expectedApproval", review},
                                    {"approvalCard", {{"page", named}, {"drawnAt", 100}, {"pressedAt", 900}}}};
    {
        ::tovik::testing::LockHolder holder(path, folder.path(), std::chrono::seconds(10));
        // Gives the other program up to 250 × 20 ms, five seconds, to take the lock or report that
        // it could not.
        for (int i = 0; i < 250 && !holder.settled(); ++i)
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
        // Without the lock the approval would be made at once and the rest of the test would prove
        // nothing.
        ASSERT_TRUE(holder.holds());
        // The answer is a success carrying a fixed text, so the controls can tell a kept approval
        // from a finished one, which answers null.
        EXPECT_EQ(control(approve), "ok:" + nlohmann::json(k_approval_waits_for_store).dump());
        // The stop below needs a free store, so the test waits until the holder has ended by
        // itself.
        while (holder.running())
            std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    // The run is cancelled while the approval is still kept, so when it is tried again it meets a
    // run that no longer waits for it.
    EXPECT_EQ(control({{"profileId", "p1"}, {"action", "stop"}, {"expectedRunId", "r1"}}), "ok:null");
    ASSERT_EQ(run_state(), "cancelled");
    // Counted after the stop, so that the growth checked below comes from the retry.
    const std::size_t states = events("focused-run-state").size();
    (void)off_main([this] { return Result<std::int64_t>(retry_runs_stopped_by_busy_store(app())); });
    auto refused = wait_for_events(k_approval_refused_event, 1);
    ASSERT_EQ(refused.size(), 1u);
    // The whole event is compared: it repeats the review the card sent, so the controls can match
    // the refusal to that exact action, and it uses the same words as a direct refusal.
    EXPECT_EQ(refused.front(), (nlohmann::json{{"profileId", "p1"},
                                               {"runId", "r1"},
                                               {"approvalReview", review},
                                               {"message", "The website action has changed. Review the current step "
                                                           "before approving it."}}));
    EXPECT_GT(wait_for_events("focused-run-state", states + 1).size(), states);
    EXPECT_EQ(run_state(), "cancelled");
    EXPECT_EQ(text("SELECT approval_state FROM worker_step_runs WHERE id='sr-send'"), "pending")
        << "nothing was approved";
}

TEST_F(BrowserControlsRunControl, AWorkersBrowserOpensForTheWorkerOrARunStillInIt) {
    MUST(app().shell().create_window({.label = "workspace-shell", .url = "tovik://localhost/index.html",
                                      .size = {1440, 940}}));
    // The two ids exclude each other, even when both name the same run.
    EXPECT_EQ(open_browser({{"id", "w1"}, {"failedRunId", "r1"}, {"activeRunId", "r1"}}),
              "error:Choose one run to open in the browser.");
    // r1 is still running, so it cannot be opened as a failed run.
    EXPECT_EQ(open_browser({{"id", "w1"}, {"failedRunId", "r1"}}),
              "error:The task browser has moved on. You can still review this run’s saved steps.");

    std::string opened = open_browser({{"id", "w1"}, {"activeRunId", "r1"}});
    EXPECT_TRUE(opened.starts_with(R"(ok:{"id":"p1",)")) << opened;
    // The window opened carries both the profile and the worker in its address, the same one the
    // controls use in the other tests.
    EXPECT_EQ(headless_shell().window_options(ipc::focused_shell_label("p1"))->url,
              "tovik://localhost/src/browser.html?profile=p1&worker=w1");

    // From here r1 has ended, so the id that worked as the active run is now refused.
    sql("UPDATE worker_runs SET status='failed' WHERE id='r1'");
    EXPECT_EQ(open_browser({{"id", "w1"}, {"activeRunId", "r1"}}),
              "error:This run has left the browser. Its progress is available in run history.");
    EXPECT_EQ(open_browser({{"id", "w1"}, {"failedRunId", "r1"}}),
              "error:The task browser has moved on. You can still review this run’s saved steps.")
        << "the runtime row does not hold it for attention";
    // With the runtime row marked as needing attention, the failed run still holds the browser and
    // may be opened. The fixture made only one such row, so no condition is needed.
    sql("UPDATE browser_runtime_state SET control_state='needs_attention'");
    EXPECT_TRUE(open_browser({{"id", "w1"}, {"failedRunId", "r1"}}).starts_with(R"(ok:{"id":"p1",)"));
    // The worker now points to a profile that does not exist. This must be an error and not lead
    // to a replacement, as the unchanged count of one confirms.
    sql("UPDATE workers SET browser_profile_id='p-gone' WHERE id='w1'");
    EXPECT_EQ(open_browser({{"id", "w1"}}), "error:Assigned browser session is missing");
    EXPECT_EQ(number("SELECT COUNT(*) FROM browser_profiles"), 1) << "no profile is made for a missing one";
}

TEST_F(BrowserControlsRunControl, AWorkerWithoutAProfileGetsItsOwnFromItsFirstOpenAWebsiteStep) {
    MUST(app().shell().create_window({.label = "workspace-shell", .url = "tovik://localhost/index.html",
                                      .size = {1440, 940}}));
    add_worker({.id = "w2", .name = "Rentals"});
    // An enabled step is not enough: a click gives no address to start from.
    add_step("s-click", "w2", 0, "click", R"({"selector":"#go"})");
    EXPECT_EQ(open_browser({{"id", "w2"}}),
              "error:Add an enabled Open a website step before opening this task's browser.");
    EXPECT_EQ(number("SELECT COUNT(*) FROM browser_profiles"), 1);

    // Three candidates, added out of order: position 5 is too late, position 1 is disabled, so the
    // step at position 2 must win although it is added last.
    add_step("s-late", "w2", 5, "open_page", R"({"url":"https://late.example.com/"})");
    add_step("s-off", "w2", 1, "open_page", R"({"url":"https://off.example.com/"})", false);
    add_step("s-open", "w2", 2, "open_page", R"({"url":"https://Homes.Example.com/list"})");
    std::string opened = open_browser({{"id", "w2"}});
    ASSERT_TRUE(opened.starts_with("ok:")) << opened;
    // The new profile takes its name from the worker and its site from the host in lower case,
    // while the start address keeps the capitals it was written with.
    EXPECT_EQ(text("SELECT p.name||' | '||p.site_name||' | '||p.start_url FROM browser_profiles p JOIN workers w "
                   "ON w.browser_profile_id=p.id WHERE w.id='w2'"),
              "Rentals browser | homes.example.com | https://Homes.Example.com/list");
    // The first ten characters are the fixed opening of the answer up to the id's quote, which
    // leaves ten characters of the id to compare.
    EXPECT_EQ(open_browser({{"id", "w2"}}).substr(0, 20), opened.substr(0, 20)) << "the binding is kept";
    // p1 and the one made for w2: the second opening used the existing profile again.
    EXPECT_EQ(number("SELECT COUNT(*) FROM browser_profiles"), 2);
}

}  // namespace
}  // namespace tovik::runs
