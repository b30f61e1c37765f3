// The state of a run as its controls show it, read from the store.

#include "runs/control/focused_run_state.h"

#include "platform/shell/event_payload.h"
#include "run_test_support.h"

namespace tovik::runs {
namespace {

// The worker's three steps exist from the start but no step run does, so each test decides which
// steps the run has reached by adding its own.
class FocusedRunState : public testing::RunStore {
protected:
    void SetUp() override {
        add_worker({.id = "w1", .name = "Buyer"});
        add_profile("p1");
        add_run({.id = "r1", .worker_id = "w1", .status = "running"});
        add_runtime("p1", "w1", "r1");
        add_step("st-a", "w1", 0, "open_page", "{}", true, "Open");
        add_step("st-b", "w1", 1, "click", "{}", true, "Press");
        add_step("st-c", "w1", 2, "extract_text", "{}", true, "Read");
    }

    // A state that is not found becomes the text "none", which cannot be mistaken for a state or
    // for a JSON null in one of its fields.
    nlohmann::json state(const std::string& profile = "p1", const std::string& run = "r1") {
        auto loaded = MUST(load_focused_run_state(db, profile, run));
        return loaded ? *loaded : nlohmann::json("none");
    }
};

TEST_F(FocusedRunState, ARunWithoutAnActiveStepHasTheFallbacks) {
    // A completed step run is not active, so the step fields take their fallbacks: empty strings
    // and position -1. The dump can be compared as one text because nlohmann::json keeps object
    // keys sorted, whatever order they were set in.
    add_step_run("sr-a", "r1", "st-a", 0, "completed");
    EXPECT_EQ(state().dump(),
              R"({"approvalDetail":null,"approvalPage":null,"approvalRequired":false,"approvalReview":null,"error":"",)"
              R"("position":-1,)"
              R"("profileId":"p1","repairRevision":0,"resumeAt":null,"retryRefusal":null,"runId":"r1",)"
              R"("runtimeKind":"browser",)"
              R"("sourceRecovery":null,"status":"running","stepId":"","stepLabel":"","stepRunId":"",)"
              R"("stepType":"","taskCalls":[],"workerId":"w1","workerName":"Buyer"})");
    EXPECT_EQ(state("p2"), "none") << "a profile the run is not bound to";
    EXPECT_EQ(state("p1", "missing"), "none");
}

TEST_F(FocusedRunState, TheCurrentStepIsTheActiveOneOfHighestRank) {
    // Added in the order of positions 0, 2, 1, so neither insertion order nor position alone gives
    // the answer: sr-b at position 1 wins by being failed, over sr-c, which is later but running.
    add_step_run("sr-a", "r1", "st-a", 0, "waiting");
    add_step_run("sr-c", "r1", "st-c", 2, "running");
    add_step_run("sr-b", "r1", "st-b", 1, "failed");
    EXPECT_EQ(state()["stepRunId"], "sr-b") << "a failure outranks a running step";
    // sr-a is waiting already, so the three now share one rank and the highest position, 2,
    // decides.
    sql("UPDATE worker_step_runs SET status='waiting' WHERE id IN ('sr-b','sr-c')");
    EXPECT_EQ(state()["stepRunId"], "sr-c") << "the later of two waits";
    EXPECT_EQ(state()["stepLabel"], "Read");
    EXPECT_EQ(state()["position"], 2);
}

// The target named in the sentence is the first one given of the locator's name, the selector and
// the step's label; an empty name counts as not given. The review is added when the step is a
// click or text entry and the run is approval_required or paused.
TEST_F(FocusedRunState, APendingWebsiteActionShowsWhatWillHappen) {
    struct Case {
        const char* name;
        const char* step_type;
        const char* settings;
        const char* run_status;
        nlohmann::json detail;
        bool review;
    };
    const Case cases[] = {
        {"an empty locator name falls back to the selector", "click", R"({"locators":{"name":""},"selector":"#buy"})",
         "approval_required", "Click #buy", true},
        {"the locator name first", "click", R"({"locators":{"name":"Buy now"},"selector":"#buy"})", "paused",
         "Click Buy now", true},
        {"a text entry without text", "enter_text", R"({"selector":"#q"})", "approval_required", "Enter into #q:\n",
         true},
        {"a text entry with its text", "enter_text", R"({"text":"hello"})", "approval_required",
         "Enter into Press:\nhello", true},
        {"unreadable settings fall back to the label", "click", "{not json", "approval_required", "Click Press", true},
        {"a running run shows the detail without a review", "click", "{}", "running", "Click Press", false},
        {"another step type needs approval without a detail", "open_page", "{}", "approval_required", nullptr,
         false},
    };
    add_step_run("sr-b", "r1", "st-b", 1, "approval_required");
    // Supplies the repairRevision of 1 expected in the review; without a repair the loaded state
    // has 0, as in the fallbacks above.
    sql("INSERT INTO worker_step_target_repairs (id, worker_step_run_id, revision, before_config_json, "
        "after_config_json, after_attempt, created_at) VALUES ('rep', 'sr-b', 1, '{}', '{}', 1, 1)");
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // The store holds one run and one step run, so these updates need no WHERE; each case
        // overwrites what the previous one set.
        sql("UPDATE worker_runs SET status=?1", c.run_status);
        sql("UPDATE worker_step_runs SET approval_state='pending',step_type_snapshot=?1,config_json_snapshot=?2,"
            "attempt_count=3,approval_requested_at=77",
            c.step_type, c.settings);
        auto shown = state();
        EXPECT_EQ(shown["approvalRequired"], true);
        EXPECT_EQ(shown["approvalDetail"], c.detail);
        if (c.review)
            EXPECT_EQ(shown["approvalReview"].dump(),
                      R"({"attemptCount":3,"repairRevision":1,"requestedAt":77,"stepRunId":"sr-b"})");
        else
            EXPECT_TRUE(shown["approvalReview"].is_null());
    }
}

TEST_F(FocusedRunState, ALocalRunAndAFailedSourceRead) {
    add_worker({.id = "w2"});
    add_run({.id = "r2", .worker_id = "w2", .status = "paused"});
    add_local_session("r2", "w2", "pause");
    EXPECT_EQ(state("local-run:r2", "r2")["runtimeKind"], "local");

    sql("UPDATE worker_runs SET status='failed' WHERE id='r1'");
    add_step_run("sr-c", "r1", "st-c", 2, "failed");
    // sr-c is the one step run in the store. The offer is built from its snapshots: a failed
    // extract_text whose config has an expectedPageUrl gives the url to reopen, and attempt comes
    // from attempt_count, here 2.
    sql("UPDATE worker_step_runs SET step_type_snapshot='extract_text',attempt_count=2,"
        "config_json_snapshot='{\"expectedPageUrl\":\"https://example.com/list\"}'");
    EXPECT_EQ(state()["sourceRecovery"].dump(),
              R"({"attempt":2,"canReopen":true,"profileId":"p1","runId":"r1","stepRunId":"sr-c",)"
              R"("url":"https://example.com/list"})");
    // The page address is unchanged and articleBrief is the one key added, so its presence is what
    // withdraws the offer.
    sql("UPDATE worker_step_runs SET config_json_snapshot='{\"expectedPageUrl\":\"https://example.com/list\","
        "\"articleBrief\":\"x\"}'");
    EXPECT_TRUE(state()["sourceRecovery"].is_null()) << "an article read is not offered";
}

// The state sent at each step is written as text without being built as a value first: it
// is, byte for byte, the text of the state a caller loads, without the approval's sentence.
TEST_F(FocusedRunState, TheStateSentIsTheTextOfTheLoadedStateWithoutItsSentence) {
    struct Case {
        const char* name;
        const char* change;
        const char* profile;
        const char* run;
    };
    // The changes pile up on the same rows in the order of the list, so a case starts from what
    // the one before it left; moving a case changes what it tests. Number formatting (1.5e300) and
    // escaping (the control character char(1)) are places where two ways of writing JSON can
    // differ.
    const Case cases[] = {
        {"no step under way", "UPDATE worker_step_runs SET status='completed'", "p1", "r1"},
        {"a running step", "UPDATE worker_step_runs SET status='running'", "p1", "r1"},
        {"a pending website action on a page",
         "UPDATE worker_step_runs SET status='approval_required',approval_state='pending',attempt_count=2,"
         "approval_requested_at=77,approval_page_json='{\"url\":\"https://example.com/\",\"x\":1.5e300}';"
         "UPDATE worker_runs SET status='approval_required',resume_at=1234 WHERE id='r1'",
         "p1", "r1"},
        {"texts to escape and text beyond ASCII",
         "UPDATE workers SET name=CAST(X'4361c3a9205c220a09' AS TEXT) WHERE id='w1';"
         "UPDATE worker_runs SET status='failed',error_summary='Stopped: \"x\" '||char(1) WHERE id='r1';"
         "UPDATE worker_step_runs SET status='failed',label_snapshot='Café'",
         "p1", "r1"},
        {"a failed source read",
         "UPDATE worker_step_runs SET status='failed',step_type_snapshot='extract_text',attempt_count=2,"
         "config_json_snapshot='{\"expectedPageUrl\":\"https://example.com/list\"}'",
         "p1", "r1"},
        {"a local run", "", "local-run:r2", "r2"},
    };
    add_worker({.id = "w2", .name = "Local"});
    add_run({.id = "r2", .worker_id = "w2", .status = "paused"});
    add_local_session("r2", "w2", "pause");
    add_step_run("sr-b", "r1", "st-b", 1, "running");
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        if (*c.change)
            MUST(db.execute_batch(c.change));
        nlohmann::json loaded = state(c.profile, c.run);
        ASSERT_TRUE(loaded.is_object());
        // The sent text leaves this key out altogether rather than sending null, so it has to be
        // erased for the texts to match.
        loaded.erase("approvalDetail");
        emit_focused_run_state(app(), db, c.profile, c.run);
        // The shell keeps the events of earlier cases too, so this case's event is the last one.
        const auto sent = headless_shell().events();
        ASSERT_FALSE(sent.empty());
        EXPECT_EQ(sent.back().name, "focused-run-state");
        EXPECT_EQ(sent.back().payload, platform::shell::event_payload_text(loaded));
    }
}

// A shell that drops its events (a tool's, which no page reads) is sent no state, and the
// state is not even read: a read that would fail writes nothing out. A shell that keeps its
// events gets the failure written as before.
TEST_F(FocusedRunState, AShellThatDropsItsEventsIsSentNoStateAndNothingIsRead) {
    auto headless = std::make_unique<platform::shell::headless::HeadlessShell>(
        platform::shell::headless::PostedTasks::run, platform::shell::headless::SentEvents::dropped);
    // Taken before the move below: the application owns the shell from then on, and this reference
    // stays good as long as dropped keeps it.
    platform::shell::headless::HeadlessShell& dropping = *headless;
    auto dropped = MUST(platform::shell::ApplicationBuilder(std::move(headless))
                            .key_value_store(std::make_unique<platform::shell::KeyValueStorePlugin>())
                            .link_opener(std::make_unique<platform::shell::headless::RecordingLinkOpener>())
                            .clipboard(std::make_unique<platform::shell::headless::MemoryClipboard>())
                            .build());
    add_step_run("sr-a", "r1", "st-a", 0, "running");
    emit_focused_run_state(dropped.handle(), db, "p1", "r1");
    EXPECT_TRUE(dropping.events().empty());

    // With this table gone a read of the state must fail, as the last call here shows by its error
    // line. Silence from the dropping shell is therefore proof that it read nothing, and not that
    // the read went well.
    sql("DROP TABLE worker_step_target_repairs");
    ::testing::internal::CaptureStderr();
    emit_focused_run_state(dropped.handle(), db, "p1", "r1");
    EXPECT_EQ(::testing::internal::GetCapturedStderr(), "");
    ::testing::internal::CaptureStderr();
    emit_focused_run_state(app(), db, "p1", "r1");
    EXPECT_EQ(::testing::internal::GetCapturedStderr(),
              "[tovik-browser] could not load run state: no such table: worker_step_target_repairs\n");
    EXPECT_TRUE(events("focused-run-state").empty());
    dropped.end();
}

}  // namespace
}  // namespace tovik::runs
