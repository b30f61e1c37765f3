// The resume pass of the scheduler tick: due waiting runs, longest-due first and at most
// sixteen, get their wait step completed and go on in place or through a reopened
// browser; a run without its one matching wait and binding is failed with a sentence.

#include "scheduler_test_support.h"

#include <chrono>
#include <future>
#include <set>

#include <nlohmann/json.hpp>

#include "runs/scheduler/waiting_run_resume.h"
#include "store/sqlite/connection.h"

namespace tovik::runs {
namespace {

using workers::testing::RunRow;
using workers::testing::WorkerRow;

// Every pass gets this fixed time as its now, so due times and the times written to the store can
// be compared exactly without reading a clock.
constexpr std::int64_t tick_now = 1'780'000'000'000;

// Each test queues runs with add_waiting_run, sets what the browser would answer through the
// fields below, and calls resume. The lambdas set in the constructor write into those same fields,
// so a test reads back what the pass asked for and in which order.
class WaitingRunResume : public testing::SchedulerStore {
protected:
    // Handed to the pass anew on each resume call, so a test may replace one member between two
    // passes.
    WaitingRunServices services;
    std::vector<std::string> advanced;
    std::vector<std::string> reopened;
    // Holds profile ids, not run ids. It starts empty, so a run counts as having a closed window
    // until its test inserts the profile.
    std::set<std::string> open_windows;
    std::optional<std::string> reopen_failure;
    std::set<std::string> gone_profiles;

    // The lambdas capture this and read the fields when called, so changes a test makes after
    // construction take effect on the next pass.
    WaitingRunResume() {
        services.log = [this](std::string_view line) { log.emplace_back(line); };
        services.apply_authorized_answers = [](store::Database&, std::int64_t) -> Result<std::int64_t> { return 0; };
        services.question_step_output = [](store::Database&, std::string_view,
                                           std::string_view step_run_id) -> Result<std::string> {
            // The step run's id goes into the answer so that a test can tell which step the pass
            // asked about.
            return R"({"answered":")" + std::string(step_run_id) + "\"}";
        };
        services.browser_window_open = [this](const platform::shell::AppHandle&, std::string_view profile_id) {
            return open_windows.contains(std::string(profile_id));
        };
        services.reopen_browser = [this](const platform::shell::AppHandle&, std::string_view profile_id,
                                         std::string_view) -> Result<bool> {
            // This check comes before the one for gone profiles, so a test that wants the gone
            // answer must first clear reopen_failure.
            if (reopen_failure)
                return fail(*reopen_failure);
            // False is a successful result meaning the profile no longer exists. It is kept apart
            // from fail, which makes the pass arm the wait again.
            if (gone_profiles.contains(std::string(profile_id)))
                return false;
            reopened.emplace_back(profile_id);
            return true;
        };
        services.advance_run = [this](const platform::shell::AppHandle&, std::string_view,
                                      std::string_view run_id) -> Result<> {
            advanced.emplace_back(run_id);
            return {};
        };
    }

    // A browser run of its own worker waiting at its first step (of `step_type`) until
    // `resume_at`, with a second step still queued after it unless `last_step`.
    void add_waiting_run(const std::string& id, std::int64_t resume_at, const std::string& step_type = "wait_until",
                         bool last_step = false) {
        add_worker({.id = "worker-" + id,
                    .status = "running",
                    .schedule_type = "daily",
                    .schedule_config = R"({"time":"09:00"})"});
        add_run({.id = id, .worker_id = "worker-" + id, .status = "waiting"});
        // The resume time stands on the run as well as on its step run below, and the two must
        // agree for the run to look like a real wait.
        sql("UPDATE worker_runs SET resume_at=?2 WHERE id=?1", id, resume_at);
        add_step("step-" + id, "worker-" + id, 0, step_type);
        add_step_run("wait-" + id, id, "step-" + id, 0, "waiting", "Wait until later");
        // attempt_count=1 matches attempt_number 1 of the row inserted next. The clockUnit in the
        // output is there to show that completing a wait carries it over into the new output.
        sql("UPDATE worker_step_runs SET step_type_snapshot=?2, resume_at=?3, attempt_count=1, output_json=?4 "
            "WHERE id=?1",
            "wait-" + id, step_type, resume_at, R"({"clockUnit":"milliseconds"})");
        sql("INSERT INTO worker_step_attempts (id, worker_step_run_id, worker_run_id, attempt_number, status, "
            "started_at, created_at) VALUES (?1, ?2, ?3, 1, 'running', 1, 1)",
            "attempt-" + id, "wait-" + id, id);
        // This queued step decides whether a page is needed: with it a closed window must be
        // reopened, without it the run goes on in place.
        if (!last_step)
            add_step_run("next-" + id, id, "step-" + id, 1, "queued");
        // The profile and its runtime row are the run's binding. Without the runtime row the pass
        // fails the run instead of resuming it.
        add_profile("profile-" + id);
        add_runtime("profile-" + id, "worker-" + id, id, "waiting_until");
    }

    // The count covers runs whose wait was taken up, including one armed again after a failed
    // reopening or one whose advance failed. Runs that were failed or left due do not count.
    Result<std::int64_t> resume(std::int64_t now = tick_now) { return resume_waiting_runs(db, app, now, services); }
};

TEST_F(WaitingRunResume, SixteenLongestDueRunsAreResumedPerPassInPlaceWhenTheirWindowIsOpen) {
    for (int i = 0; i < 20; ++i) {
        // Integer division comes before the multiplication: i=0 is due 10 s ago, i=1 and i=2 both
        // 9 s ago, i=19 exactly now. Ids start at 100 so that they all have three digits and sort
        // the same as text and as numbers.
        std::string id = "run-" + std::to_string(100 + i);
        // Two runs share each resume time; the last one is due exactly now.
        add_waiting_run(id, tick_now - (20 - i) / 2 * 1000);
        open_windows.insert("profile-" + id);
    }
    // One millisecond past the tick is not due yet, so this run must stay out of all three passes.
    add_waiting_run("run-later", tick_now + 1);

    EXPECT_EQ(MUST(resume()), 16);
    EXPECT_EQ(advanced.size(), 16u);
    EXPECT_EQ(advanced.front(), "run-100");
    // The cut of sixteen falls inside a pair: run-115 and run-116 are both due 2 s ago. This
    // therefore also checks that runs with equal times are taken in id order.
    EXPECT_EQ(advanced.back(), "run-115");
    EXPECT_EQ(MUST(resume()), 4);
    EXPECT_EQ(advanced.back(), "run-119");
    // Resumed runs have left the waiting status, so a further pass finds nothing to take up twice.
    EXPECT_EQ(MUST(resume()), 0);
    // The streamed log.front() is evaluated only when the check fails, and then the log has a line
    // to show.
    EXPECT_TRUE(log.empty()) << log.front();

    // Joining text with NULL gives NULL in SQLite, so COALESCE turns a cleared resume time into a
    // word that can be compared.
    EXPECT_EQ(text("SELECT status||' '||COALESCE(resume_at,'none') FROM worker_runs WHERE id='run-119'"),
              "running none");
    EXPECT_EQ(text("SELECT control_state FROM browser_runtime_state WHERE run_id='run-119'"), "running");
    EXPECT_EQ(text("SELECT status||' '||COALESCE(resume_at,'none')||' '||completed_at FROM worker_step_runs "
                   "WHERE id='wait-run-119'"),
              "completed none " + std::to_string(tick_now));
    // Parsing both sides makes key order irrelevant. resumeAt equals resumedAt only because this
    // run was due exactly at the tick.
    EXPECT_EQ(nlohmann::json::parse(text("SELECT output_json FROM worker_step_runs WHERE id='wait-run-119'")),
              (nlohmann::json{{"waitCompleted", true},
                              {"resumeAt", tick_now},
                              {"clockUnit", "milliseconds"},
                              {"resumedAt", tick_now},
                              {"message", "The chosen wait finished and the run continued automatically."}}));
    EXPECT_EQ(text("SELECT status FROM worker_step_attempts WHERE id='attempt-run-119'"), "completed");
    // Here the metadata is compared as raw text, so its key order and spacing matter too.
    EXPECT_EQ(text("SELECT message||' '||metadata_json FROM activity_events WHERE worker_run_id='run-119' AND "
                   "event_type='run_resumed'"),
              "The waiting step finished and this run continued. {\"resumedAt\":" + std::to_string(tick_now) +
                  ",\"scheduledResumeAt\":" + std::to_string(tick_now) + ",\"stepRunId\":\"wait-run-119\"}");
    EXPECT_EQ(text("SELECT status FROM worker_runs WHERE id='run-later'"), "waiting");
}

TEST_F(WaitingRunResume, AClosedBrowserIsReopenedOrTheWaitIsArmedAgainForTheNextTick) {
    add_waiting_run("run-a", tick_now - 1000);
    EXPECT_EQ(MUST(resume()), 1);
    EXPECT_EQ(reopened, std::vector<std::string>{"profile-run-a"});
    // After a reopening the pass does not advance the run itself; the runtime row is left waiting
    // for the page.
    EXPECT_TRUE(advanced.empty());
    EXPECT_EQ(text("SELECT control_state FROM browser_runtime_state"), "waiting_for_page");

    add_waiting_run("run-b", tick_now - 1000);
    // Stays set through the run-c pass below, where any attempt to reopen would fail and keep that
    // run from advancing.
    reopen_failure = "no display";
    EXPECT_EQ(MUST(resume()), 1);
    EXPECT_EQ(text("SELECT status||' '||resume_at FROM worker_runs WHERE id='run-b'"),
              "waiting " + std::to_string(tick_now + 15'000));
    // Arming the wait again moves both resume times 15 seconds past the tick and clears the step's
    // output, including the clockUnit it had before. The later passes here use the same tick, so
    // run-b is not due in them.
    EXPECT_EQ(text("SELECT status||' '||resume_at||' '||COALESCE(output_json,'null') FROM worker_step_runs WHERE "
                   "id='wait-run-b'"),
              "waiting " + std::to_string(tick_now + 15'000) + " null");
    EXPECT_EQ(text("SELECT control_state FROM browser_runtime_state WHERE run_id='run-b'"), "waiting_until");
    EXPECT_EQ(log, std::vector<std::string>{"[tovik-scheduler] could not resume run-b: Could not reopen the saved "
                                            "website session yet: no display"});

    // The last step needs no page: the run goes on in place although its window is closed.
    add_waiting_run("run-c", tick_now - 1000, "wait_until", true);
    EXPECT_EQ(MUST(resume()), 1);
    EXPECT_EQ(advanced, std::vector<std::string>{"run-c"});
    EXPECT_EQ(text("SELECT control_state FROM browser_runtime_state WHERE run_id='run-c'"), "running");

    // A profile deleted meanwhile is said in the log; the run is not armed again.
    add_waiting_run("run-d", tick_now - 1000);
    reopen_failure.reset();
    gone_profiles.insert("profile-run-d");
    log.clear();
    EXPECT_EQ(MUST(resume()), 1);
    EXPECT_EQ(log, std::vector<std::string>{"[tovik-scheduler] could not resume run-d: The saved website session "
                                            "for this waiting run no longer exists"});
    // Unlike run-b, this run has left its wait for good: the resume time is cleared and nothing
    // sets a new one.
    EXPECT_EQ(text("SELECT status||' '||COALESCE(resume_at,'none') FROM worker_runs WHERE id='run-d'"),
              "running none");
    EXPECT_EQ(text("SELECT control_state FROM browser_runtime_state WHERE run_id='run-d'"), "waiting_for_page");
}

// The running program's reopening: a profile that is gone opens nothing, and one that
// cannot be shown (no workspace window here) arms the wait again for the next tick.
TEST_F(WaitingRunResume, TheProgramReopensTheRunsOwnProfileOrSaysWhyNot) {
    // Replaces all the recording lambdas with the program's own services; only the log still ends
    // up in the fixture.
    services = program_waiting_run_services([this](std::string_view line) { log.emplace_back(line); });
    EXPECT_FALSE(MUST(services.reopen_browser(app, "profile-never-saved", "worker-x")));

    add_waiting_run("run-e", tick_now - 1000);
    // The pass runs off the main thread, as the scheduler's does; this thread serves the
    // window work it posts.
    auto pass = std::async(std::launch::async, [this] { return resume(); });
    // Blocking on the future here would hang, because the pass waits for window work that only
    // this thread runs. The loop serves that work every 5 ms until the pass is done.
    while (pass.wait_for(std::chrono::milliseconds(5)) != std::future_status::ready)
        shell->run_posted();
    EXPECT_EQ(MUST(pass.get()), 1);
    EXPECT_EQ(text("SELECT status||' '||resume_at FROM worker_runs WHERE id='run-e'"),
              "waiting " + std::to_string(tick_now + 15'000));
    ASSERT_EQ(log.size(), 1u);
    EXPECT_EQ(log[0], "[tovik-scheduler] could not resume run-e: Could not reopen the saved website session yet: "
                      "Tovik window is not open");
}

// Whether a browser run's pane is open is the main thread's to say. A program that is
// closing cannot say it: the run is then neither resumed in place nor sent to a reopened
// browser, but stays due for the pass after the next start, and the log says why.
TEST_F(WaitingRunResume, ARunWhosePaneCannotBeAskedAboutStaysDueForALaterPass) {
    services = program_waiting_run_services([this](std::string_view line) { log.emplace_back(line); });
    add_waiting_run("run-f", tick_now - 1000);
    // The shell must be closing before the pass starts, so that the question about the pane is
    // refused.
    shell->exit(0);
    EXPECT_EQ(MUST(resume()), 0);
    EXPECT_EQ(log, std::vector<std::string>{"[tovik-scheduler] could not resume run-f: The browser pane is "
                                            "unavailable."});
    // The resume time is the original one, not 15 seconds after the tick: the run was left
    // untouched rather than armed again.
    EXPECT_EQ(text("SELECT status||' '||resume_at FROM worker_runs WHERE id='run-f'"),
              "waiting " + std::to_string(tick_now - 1000));
    EXPECT_EQ(text("SELECT status||' '||attempt_count FROM worker_step_runs WHERE id='wait-run-f'"), "waiting 1");
    EXPECT_EQ(text("SELECT control_state FROM browser_runtime_state WHERE run_id='run-f'"), "waiting_until");
    EXPECT_EQ(text("SELECT CAST(COUNT(*) AS TEXT) FROM activity_events WHERE worker_run_id='run-f'"), "0");
}

TEST_F(WaitingRunResume, AnAnsweredQuestionStepGetsTheAnswerAsItsOutput) {
    // A resume time equal to the tick already counts as due.
    add_waiting_run("run-q", tick_now, "ask_question");
    open_windows.insert("profile-run-q");
    EXPECT_EQ(MUST(resume()), 1);
    // The answer replaces the output whole; none of the fields written for a timed wait, such as
    // waitCompleted, are added.
    EXPECT_EQ(text("SELECT output_json FROM worker_step_runs WHERE id='wait-run-q'"), R"({"answered":"wait-run-q"})");
}

TEST_F(WaitingRunResume, AnAnswerThatCannotBeReadFailsTheRunAndShowsItsState) {
    add_waiting_run("run-u", tick_now, "ask_question");
    open_windows.insert("profile-run-u");
    services.question_step_output = [](store::Database&, std::string_view, std::string_view) -> Result<std::string> {
        return fail("The saved answer is unreadable.");
    };
    EXPECT_EQ(MUST(resume()), 0);
    EXPECT_EQ(text("SELECT status||' '||error_summary FROM worker_runs"), "failed The saved answer is unreadable.");
    EXPECT_EQ(log, std::vector<std::string>{"[tovik-scheduler] could not resume run-u: The saved answer is unreadable."});
    std::vector<std::string> states;
    // Exactly one state event is expected. The empty defaults keep a missing key from throwing, so
    // it shows up as a failed comparison instead.
    for (const auto& event : shell->events())
        if (event.name == "focused-run-state")
            states.push_back(nlohmann::json::parse(event.payload).value("status", "") + " " +
                             nlohmann::json::parse(event.payload).value("runId", ""));
    EXPECT_EQ(states, std::vector<std::string>{"failed run-u"});
}

// A store write that found the store held by another connection is no fault of the run:
// nothing of the resume was written, the run stays due and the next pass resumes it.
TEST_F(WaitingRunResume, AResumeThatFoundTheStoreBusyIsTriedAgainByTheNextPass) {
    add_waiting_run("run-b", tick_now, "ask_question");
    open_windows.insert("profile-run-b");
    // Short, so that the second connection gives up quickly; the longer timeout is put back before
    // the next pass.
    store::set_busy_timeout_for_tests(std::chrono::milliseconds(50));
    // Reading the answer needs a write of its own here, which the resume's own immediate
    // transaction keeps waiting until it fails as busy.
    services.question_step_output = [](store::Database&, std::string_view, std::string_view) -> Result<std::string> {
        // The pass already holds the write lock in its own transaction, so BEGIN IMMEDIATE on a
        // second connection fails with "database is locked", and TRY returns that error as the
        // answer's failure.
        auto other = TRY(store::open_database());
        TRY(other.execute_batch("BEGIN IMMEDIATE"));
        // Reached only if the lock was free. The different sentence would then break the log check
        // below.
        return fail("The store was not held.");
    };
    EXPECT_EQ(MUST(resume()), 0);
    store::set_busy_timeout_for_tests(std::chrono::milliseconds(5000));
    EXPECT_EQ(log, std::vector<std::string>{"[tovik-scheduler] could not resume run-b: database is locked"});
    // An unreadable answer fails its run, but a busy store must leave no trace: run, steps,
    // attempt, runtime row, worker and activity are all checked to be as before.
    EXPECT_EQ(text("SELECT status||' '||resume_at||' '||COALESCE(error_summary,'-') FROM worker_runs"),
              "waiting " + std::to_string(tick_now) + " -");
    EXPECT_EQ(text("SELECT group_concat(status, ' ') FROM (SELECT status FROM worker_step_runs ORDER BY position)"),
              "waiting queued");
    EXPECT_EQ(text("SELECT status FROM worker_step_attempts"), "running");
    EXPECT_EQ(text("SELECT control_state FROM browser_runtime_state"), "waiting_until");
    EXPECT_EQ(text("SELECT status FROM workers"), "running");
    EXPECT_EQ(text("SELECT CAST(COUNT(*) AS TEXT) FROM activity_events"), "0");

    services.question_step_output = [](store::Database&, std::string_view, std::string_view) -> Result<std::string> {
        return std::string(R"({"answered":true})");
    };
    EXPECT_EQ(MUST(resume()), 1);
    EXPECT_EQ(advanced, std::vector<std::string>{"run-b"});
    EXPECT_EQ(text("SELECT status||' '||output_json FROM worker_step_runs WHERE id='wait-run-b'"),
              R"(completed {"answered":true})");
}

TEST_F(WaitingRunResume, ARunWithoutItsOneMatchingWaitAndBindingIsFailed) {
    add_waiting_run("run-x", tick_now - 1000);
    // Removes the binding and leaves the wait itself intact.
    sql("DELETE FROM browser_runtime_state");
    EXPECT_EQ(MUST(resume()), 0);
    const std::string message =
        "This waiting run no longer has one matching execution session. Review the task before starting a new run.";
    EXPECT_EQ(text("SELECT status||' '||error_summary||' '||failed_step_label FROM worker_runs"),
              "failed " + message + " Wait until later");
    EXPECT_EQ(text("SELECT status||' '||error_message FROM worker_step_runs WHERE id='wait-run-x'"),
              "failed " + message);
    // The worker asks for attention and has no next run time, although its schedule is daily.
    EXPECT_EQ(text("SELECT status||' '||COALESCE(next_run_at,'none') FROM workers"), "needs_attention none");
    EXPECT_EQ(text("SELECT message FROM activity_events WHERE event_type='waiting_resume_failed'"), message);
    // This failure is told through the run and its activity event, not through the scheduler log.
    EXPECT_TRUE(log.empty());
    // A run that is already failed is refused with false, so a second call cannot overwrite the
    // first outcome.
    EXPECT_FALSE(MUST(fail_waiting_run_on_resume(db, "run-x", tick_now, message)));  // no longer waiting
}

TEST_F(WaitingRunResume, ARunWaitingWithoutAWaitingStepIsFailedAndNotLeftWaiting) {
    add_waiting_run("run-z", tick_now - 1000);
    // The run still says waiting, but no step of it does any more.
    sql("UPDATE worker_step_runs SET status='completed' WHERE id='wait-run-z'");
    EXPECT_EQ(MUST(resume()), 0);
    EXPECT_EQ(text("SELECT status||' '||COALESCE(resume_at,'none') FROM worker_runs"), "failed none");
    EXPECT_EQ(text("SELECT CAST(COUNT(*) AS TEXT) FROM activity_events WHERE event_type='waiting_resume_failed'"), "1");
    // The second pass must not pick the run up again, or the activity event would be written
    // twice.
    EXPECT_EQ(MUST(resume()), 0);
    EXPECT_EQ(text("SELECT CAST(COUNT(*) AS TEXT) FROM activity_events WHERE event_type='waiting_resume_failed'"), "1");
}

TEST_F(WaitingRunResume, OnlyTheListOfDueRunsFailsThePass) {
    add_waiting_run("run-y", tick_now);
    services.apply_authorized_answers = [](store::Database&, std::int64_t) -> Result<std::int64_t> {
        return fail("answers unreadable");
    };
    services.advance_run = [](const platform::shell::AppHandle&, std::string_view, std::string_view) -> Result<> {
        return fail("engine busy");
    };
    open_windows.insert("profile-run-y");
    // The wait was completed before the advance failed, so the run still counts; both failures
    // only add a line to the log.
    EXPECT_EQ(MUST(resume()), 1);
    EXPECT_EQ(log, (std::vector<
                       std::string>{"[tovik-scheduler] could not check authorized question answers: answers unreadable",
                                    "[tovik-scheduler] could not resume run-y: engine busy"}));

    // Makes the query for due runs fail, and that error comes back as the result of the pass
    // instead of going to the log.
    sql("ALTER TABLE worker_runs RENAME TO worker_runs_moved");
    auto failed = resume();
    ASSERT_FALSE(failed);
    EXPECT_EQ(failed.error(), "no such table: worker_runs");
}

}  // namespace
}  // namespace tovik::runs
