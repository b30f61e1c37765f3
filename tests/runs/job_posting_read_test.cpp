// A `read_job_postings` step in a browser run driven through the engine and the
// dispatcher with the headless shell: the queued postings are claimed one at a time, the
// run's website pane is sent to each, the page's reports (or the posting's time limit)
// store what it read, and the step completes with its counts.

#include "runs/jobs/job_posting_claim.h"
#include "runs/jobs/job_posting_read.h"
#include "runs/jobs/job_posting_store.h"
#include "runs/jobs/posting_read_watchdog.h"

#include <future>

#include "browser/live_run_services.h"
#include "browser/pane/time_limits.h"
#include "ipc/blocking_pool.h"
#include "ipc/window_labels.h"
#include "runs/advance/live_run_advance.h"
#include "run_test_support.h"
#include "store/foreign_store_lock.h"

namespace tovik::runs {
namespace {

using namespace std::chrono_literals;

// 130 bytes once its white space is collapsed.
const std::string k_full_description =
    "Fit lamps all day in a bright workshop. You will wire, test and pack lamps for our shop, and help customers "
    "choose the right one.";

// Fixture with one browser run on profile `p1`: a queue step followed by a read step. Tests either
// drive the whole run and answer as the page would through `report`, or set the rows up with
// `reading` and `queued_job` and call a single function of the read step.
class JobPostingRead : public testing::RunStore {
protected:
    void SetUp() override {
        browser::LiveRunServices services = testing::with_run_authorities();
        // The report handler is put in before the services are installed, so that a report sent by
        // a test through the dispatcher arrives at a working receiver.
        services.accept_live_step_response = testing::accept_pane_report;
        browser::install_live_run_services(std::move(services));
        // The pane is created under the label of profile `p1`, which is how the engine finds the
        // window it sends to each posting. The retry test closes this same label to make the
        // website session unavailable.
        MUST(headless_shell().create_window({.label = ipc::focused_site_label("p1"),
                                             .url = "https://jobs.example.com/",
                                             .title = "Jobs",
                                             .size = {1200, 800}}));
        // Opening the window may itself count as a load. The number is noted here, before any run
        // is driven, so that `last_load` can tell the engine's loads from it.
        m_window_loads = headless_shell().loads().size();

        add_worker({.id = "w1", .name = "Jobs", .status = "running", .browser_profile_id = "p1"});
        add_profile("p1");
        add_step("st-queue", "w1", 0, "queue_job_matches", "{}", true, "Queue matching jobs");
        add_step("st-read", "w1", 1, "read_job_postings", "{}", true, "Read each full posting");
        add_run({.id = "r1", .worker_id = "w1", .status = "running"});
        sql("UPDATE worker_runs SET runtime_kind='browser'");
        add_runtime("p1", "w1", "r1");
        add_step_run("sr-queue", "r1", "st-queue", 0, "queued", "Queue matching jobs");
        add_step_run("sr-read", "r1", "st-read", 1, "queued", "Read each full posting");
        // The step type is copied from the saved step into the step run's snapshot, which is what
        // the claim goes by: a test below changes the snapshot alone and the claim is refused. The
        // inner `worker_step_id` refers to the step run being updated.
        sql("UPDATE worker_step_runs SET step_type_snapshot=(SELECT step_type FROM worker_steps WHERE "
            "id=worker_step_id),config_json_snapshot='{}'");
    }

    void TearDown() override {
        // The time limit is a setting of the process, not of the run. Tests shorten it down to 0
        // ms, so it is put back here before another test can arm a timer with it.
        set_posting_read_time_limit(browser::k_job_posting_read_time_limit);
        browser::install_live_run_services({});
    }

    void saved_job(const std::string& id, int64_t created_at, const std::string& url) {
        // The `job_match` mark in the metadata makes the result one that the queue step takes up.
        // The tests give `a` a lower `created_at` than `b` and expect it to be queued and read
        // first.
        sql("INSERT INTO worker_results (id, worker_id, worker_run_id, source_url, title, metadata_json, created_at) "
            "VALUES (?1, 'w1', 'r1', ?2, 'Job ' || ?1, '{\"resultKind\":\"job_match\"}', ?3)",
            id, url, created_at);
    }

    // A queue row of the run, as the queue step writes it, and its saved result, both
    // named `id`.
    void queued_job(const std::string& id, int64_t position, const std::string& url,
                    const std::string& status = "queued") {
        add_result(id, "w1", "r1", position);
        // The one `id` names both the queue row and its result. "Stored title" is the value a read
        // must leave in place when the page reports no usable title.
        sql("INSERT INTO job_application_queue (id, worker_id, worker_run_id, result_id, canonical_job_url, status, "
            "position, job_title, created_at, updated_at) VALUES (?1, 'w1', 'r1', ?1, ?2, ?3, ?4, "
            "'Stored title', 1, 1)",
            id, url, status, position);
    }

    // The read step as its first attempt runs it, the queue step behind it.
    void reading() {
        sql("UPDATE worker_step_runs SET status='completed' WHERE id='sr-queue'");
        // `attempt_count` and the attempt row below both say 1, matching the default of `attempt`.
        // If they disagreed, the reads and reports of the tests would be turned away as stale.
        sql("UPDATE worker_step_runs SET status='running', attempt_count=1 WHERE id='sr-read'");
        sql("INSERT INTO worker_step_attempts (id, worker_step_run_id, worker_run_id, attempt_number, status, "
            "started_at, created_at) VALUES ('att-1', 'sr-read', 'r1', 1, 'running', 1, 1)");
    }

    // The full identity of an attempt. The tests vary the number or the profile to get an identity
    // that no longer fits the stored step, which is answered as stale.
    StepAttemptIdentity attempt(int64_t number = 1) { return {"p1", "r1", "sr-read", number}; }

    // When the queue step fills the queue, the row's id is not known to the test, so it is looked
    // up through the saved result it belongs to.
    std::string queue_id(const std::string& result_id) {
        return text("SELECT id FROM job_application_queue WHERE result_id=?1", result_id);
    }

    std::string drive() {
        // An "ok" here may leave the read step still `running`: the pass ends once the pane has
        // been sent to a posting, and the page's report or the time limit carries the step on from
        // there.
        auto advanced = off_main([this] { return advance_live_run(app(), "p1", "r1"); });
        return advanced ? "ok" : advanced.error();
    }

    // The page's report of a posting through the dispatcher, from the profile's website pane.
    std::string report(const nlohmann::json& fields, int64_t number = 1) {
        nlohmann::json input = {{"profileId", "p1"}, {"runId", "r1"}, {"stepRunId", "sr-read"},
                                {"attemptNumber", number}};
        // The given fields are merged in last, so they add to the standard identity and would
        // replace an entry of the same name. Changing `number` is enough to send the report of
        // another attempt.
        input.update(fields);
        std::string answer =
            call_from_pane("p1", "https://jobs.example.com/a", "complete_live_step", {{"input", input}});
        // An accepted report answers with null, shown as "handled"; a refusal keeps its "error:"
        // prefix and sentence for comparison.
        return answer == "ok:null" ? "handled" : answer;
    }

    std::string queue_state() { return rows(k_queue_lines); }

    // The same, read from another store.
    static std::string queue_state_in(store::Database& connection) {
        // The query wraps the shared lines in `group_concat` with the same separator, so its
        // result can be compared directly with what `queue_state` read from the fixture's own
        // store.
        auto statement = MUST(connection.prepare("SELECT group_concat(line, ' | ') FROM (" + std::string(k_queue_lines) +
                                                 ")"));
        // An aggregate without grouping gives one row even when the table is empty. A missing row
        // would therefore be a failed read and not an empty queue.
        EXPECT_TRUE(MUST(statement.step()));
        return MUST(statement.row().optional_text(0)).value_or("null");
    }

    // One line for each queue row: the result's id, status, number of attempts and last error. The
    // error and its leading space drop out together when it is NULL, as in "b queued 0".
    static constexpr const char* k_queue_lines =
        "SELECT result_id||' '||status||' '||attempt_count||COALESCE(' '||last_error,'') AS line FROM "
        "job_application_queue ORDER BY position";

    // The address the engine last sent the pane to, "none" before it sent any.
    std::string last_load() {
        auto loads = headless_shell().loads();
        // If the list has not grown since set-up, the last entry belongs to the window's own
        // opening and not to a posting.
        return loads.size() <= m_window_loads ? "none" : loads.back().url;
    }

    std::size_t m_window_loads = 0;

    // Makes one claim straight on the store, without moving the pane, and turns the answer into a
    // word: "navigate" with the address to open, "wait" when nothing may be claimed now,
    // "completed" when the queue has nothing left, or the error's text.
    std::string claim(int64_t number = 1) {
        auto claimed = claim_next_job_posting(db, attempt(number));
        if (!claimed)
            return claimed.error();
        if (auto* next = std::get_if<posting_claim::Navigate>(&*claimed))
            return "navigate " + next->address;
        return std::holds_alternative<posting_claim::Wait>(*claimed) ? "wait" : "completed";
    }
};

TEST_F(JobPostingRead, ARunReadsEveryQueuedPostingAndGoesOn) {
    saved_job("a", 1, "https://jobs.example.com/a");
    saved_job("b", 2, "https://jobs.example.com/b");
    ASSERT_EQ(drive(), "ok");
    // The queue step filled the queue; the read step claimed the first posting and sent the
    // pane there.
    EXPECT_EQ(rows("SELECT id||' '||status||' '||attempt_count AS line FROM worker_step_runs ORDER BY position"),
              "sr-queue completed 1 | sr-read running 1");
    EXPECT_EQ(queue_state(), "a reading_posting 1 | b queued 0");
    EXPECT_EQ(last_load(), "https://jobs.example.com/a");
    EXPECT_EQ(text("SELECT current_url FROM browser_runtime_state"), "https://jobs.example.com/a");
    // The navigation is recorded as `armed` along with the new address, so the store already shows
    // a load under way before the page has answered.
    EXPECT_EQ(text("SELECT status FROM browser_navigation_attempts"), "armed");

    const std::string a = queue_id("a");
    const std::string b = queue_id("b");
    // The details travel as JSON text inside the report, hence the `dump`. The description and
    // title carry outer white space, and the address has a fragment, to show below that the first
    // two are trimmed and the address is kept whole.
    nlohmann::json read_a = {{"queueItemId", a},
                             {"success", true},
                             {"outputJson", nlohmann::json({{"description", "  " + k_full_description + "\n"},
                                                            {"title", " Lamp fitter "},
                                                            {"company", "Acme"},
                                                            {"url", "https://jobs.example.com/a#top"}})
                                                .dump()}};
    // Refused reports change nothing.
    EXPECT_EQ(report({{"queueItemId", nullptr}, {"success", true}}),
              "error:The posting response has no queue item identity");
    EXPECT_EQ(report(read_a, 2), "error:Stale live-step response ignored");
    // Item `b` exists but is still queued. A report counts for the posting being read, so a valid
    // identity and a readable body are not enough.
    EXPECT_EQ(report({{"queueItemId", b}, {"success", true}, {"outputJson", read_a["outputJson"]}}),
              "error:The loaded posting no longer matches an active queue item");
    EXPECT_EQ(report({{"queueItemId", a}, {"success", true}, {"outputJson", "{not json"}}),
              "error:The job posting details were unreadable");
    EXPECT_EQ(queue_state(), "a reading_posting 1 | b queued 0");

    EXPECT_EQ(report(read_a), "handled");
    // The details go to the queue row, and the description also goes to the saved job's own
    // content, where it stays with the result.
    EXPECT_EQ(text("SELECT status||' | '||job_title||' | '||company||' | '||full_description||' | '||detail_source "
                   "FROM job_application_queue WHERE id=?1",
                   a),
              "detail_ready | Lamp fitter | Acme | " + k_full_description + " | https://jobs.example.com/a#top");
    EXPECT_EQ(text("SELECT content FROM worker_results WHERE id='a'"), k_full_description);
    // No further drive was needed: accepting the report for `a` claimed `b` and sent the pane
    // there in the same call.
    EXPECT_EQ(queue_state(), "a detail_ready 1 | b reading_posting 1");
    EXPECT_EQ(last_load(), "https://jobs.example.com/b");
    // A second copy of an accepted report is refused, since `a` is no longer being read. It can
    // neither overwrite the stored text nor disturb `b`.
    EXPECT_EQ(report(read_a), "error:The loaded posting no longer matches an active queue item");

    // The page could not read the second posting: it is marked for attention and the step,
    // with nothing left to read, completes with its counts; the run finishes.
    EXPECT_EQ(report({{"queueItemId", b}, {"success", false}, {"errorMessage", "The posting needs a sign-in."}}),
              "handled");
    EXPECT_EQ(queue_state(), "a detail_ready 1 | b needs_attention 1 The posting needs a sign-in.");
    // A posting that could not be read does not fail the step. One stored and one marked posting
    // give a completed step with a count of 1 each, and the run finishes.
    EXPECT_EQ(text("SELECT status||' '||output_json FROM worker_step_runs WHERE id='sr-read'"),
              R"(completed {"needsAttention":1,"postingsRead":1})");
    EXPECT_EQ(text("SELECT status FROM worker_step_attempts WHERE worker_step_run_id='sr-read'"), "completed");
    EXPECT_EQ(text("SELECT status FROM worker_runs"), "completed");
}

TEST_F(JobPostingRead, APausedRunStoresTheLoadedPostingAndReadsTheNextOnceItGoesOn) {
    saved_job("a", 1, "https://jobs.example.com/a");
    saved_job("b", 2, "https://jobs.example.com/b");
    ASSERT_EQ(drive(), "ok");
    sql("UPDATE worker_runs SET status='paused'");
    // The pause is set on the run and on the browser's control state together, as both describe
    // whether the run may act.
    sql("UPDATE browser_runtime_state SET control_state='paused'");
    nlohmann::json read_a = {
        {"queueItemId", queue_id("a")},
        {"success", true},
        {"outputJson", nlohmann::json({{"description", k_full_description}}).dump()}};
    // The posting was already loaded when the pause came, so its report is still accepted and its
    // text kept. The pause holds back the next claim and not the storing of finished work.
    EXPECT_EQ(report(read_a), "handled");
    EXPECT_EQ(queue_state(), "a detail_ready 1 | b queued 0") << "the paused run claims nothing";
    EXPECT_EQ(last_load(), "https://jobs.example.com/a");

    // Going on, the run finds its step still reading and reads the next posting.
    sql("UPDATE worker_runs SET status='running'");
    sql("UPDATE browser_runtime_state SET control_state='running'");
    // No report is outstanding at this point, so it takes a new drive to make the step claim `b`.
    ASSERT_EQ(drive(), "ok");
    EXPECT_EQ(queue_state(), "a detail_ready 1 | b reading_posting 1");
    EXPECT_EQ(last_load(), "https://jobs.example.com/b");
    ASSERT_EQ(drive(), "ok");
    EXPECT_EQ(queue_state(), "a detail_ready 1 | b reading_posting 1") << "the posting being read is not claimed twice";
}

TEST_F(JobPostingRead, APostingThePageNeverReportsRunsOutOfTime) {
    // The limit has to be set before the run is driven, because the timer for the first posting is
    // armed in the course of that drive.
    set_posting_read_time_limit(50ms);
    saved_job("a", 1, "https://jobs.example.com/a");
    saved_job("b", 2, "https://jobs.example.com/b");
    ASSERT_EQ(drive(), "ok");
    // The run is driven once, so everything after the first posting follows from the timers: `a`
    // runs out, `b` is claimed and runs out in turn, and the step completes with both marked for
    // attention. The pump lets work posted to the main thread run while the test waits.
    ASSERT_TRUE(pump_until([&] { return text("SELECT status FROM worker_runs") != "running"; }));
    const std::string late = " The job posting did not become readable before the time limit.";
    EXPECT_EQ(queue_state(), "a needs_attention 1" + late + " | b needs_attention 1" + late);
    EXPECT_EQ(text("SELECT output_json FROM worker_step_runs WHERE id='sr-read'"),
              R"({"needsAttention":2,"postingsRead":0})");
    EXPECT_EQ(text("SELECT status FROM worker_runs"), "completed");
}

// Another program holds the store (a sqlite3 process in BEGIN IMMEDIATE) from before a
// posting's time limit to well after it: the limit's read meets the held store and is kept,
// and once the store is free the posting is marked with the limit's sentence and the step
// goes on to its end. Nothing of it is lost while the store is held.
TEST_F(JobPostingRead, APostingsTimeLimitThatMeetsAHeldStoreIsWrittenOnceTheStoreIsFree) {
    // The limit leaves time for the other process to start and take its lock before the timer
    // fires; the 50 ms of the previous test would not.
    set_posting_read_time_limit(1500ms);
    saved_job("a", 1, "https://jobs.example.com/a");
    ASSERT_EQ(drive(), "ok");
    ASSERT_EQ(queue_state(), "a reading_posting 1");
    {
        ::tovik::testing::LockHolder holder(path, folder.path(), std::chrono::seconds(10));
        // Waits at most 100 times 20 ms, two seconds, for the other process to report how its lock
        // went. The assertion after it ends the test if the lock was not obtained, since the rest
        // would then prove nothing.
        for (int i = 0; i < 100 && !holder.settled(); ++i)
            std::this_thread::sleep_for(20ms);
        ASSERT_TRUE(holder.holds());
        // The limit passes at 1.5 s and its write waits out the busy timeout while the store
        // is held.
        std::this_thread::sleep_for(8s);
        // The store can still be read here: a SQLite connection in BEGIN IMMEDIATE keeps other
        // writers out but not readers.
        EXPECT_EQ(queue_state(), "a reading_posting 1");
        while (holder.running())
            std::this_thread::sleep_for(50ms);
    }
    EXPECT_EQ(queue_state(), "a reading_posting 1") << "the limit's write was kept, not made nor lost";
    (void)off_main([this] { return Result<std::int64_t>(retry_runs_stopped_by_busy_store(app())); });
    // Once the kept write has been made, the posting is marked and, with no other posting queued,
    // the step and the run complete.
    ASSERT_TRUE(pump_until([&] { return text("SELECT status FROM worker_runs") != "running"; }));
    EXPECT_EQ(queue_state(), "a needs_attention 1 The job posting did not become readable before the time limit.");
    EXPECT_EQ(text("SELECT status FROM worker_runs"), "completed");
}

TEST_F(JobPostingRead, WhatThePageReadIsStoredByItsLengthAndItsFields) {
    // `output` and `error` are what the page sent, and an absent value means that it sent none.
    // `stored_error` is what the queue row already holds before the read. In `expected` a dash
    // stands for NULL.
    struct Case {
        const char* name;
        std::optional<std::string> output;
        std::optional<std::string> error;
        std::optional<std::string> stored_error;
        std::string expected;  // status | title | company | description | last error
                               // (the company stood at "Old")
    };
    // 119 and 120 bytes once the runs of white space (a tab, a line break, U+00A0 and
    // U+3000 among them) are single spaces.
    const std::string words_119 = std::string(59, 'x') + " " + std::string(59, 'y');
    // The four kinds of white space between the words count as one space, and the outer ones are
    // dropped: 59 + 1 + 60 makes 120 bytes. The shorter text has 59 + 1 + 59, 119 bytes, so the
    // two cases stand on either side of the smallest accepted length.
    const std::string spaced_120 = "\t" + std::string(59, 'x') + " \n\u00a0\u3000 " + std::string(60, 'y') + " ";
    const std::string collapsed_120 = std::string(59, 'x') + " " + std::string(60, 'y');
    auto record = [](const nlohmann::json& value) { return std::optional<std::string>(value.dump()); };
    // An accepted read replaces the company even when the page gave none, so "Old" becomes NULL,
    // but keeps the stored title unless a usable one came. A read that is not accepted leaves both
    // alone. For the error, one already stored comes first, then the page's own sentence, then the
    // general one.
    const Case cases[] = {
        {"119 bytes", record({{"description", words_119}}), std::nullopt, std::nullopt,
         "needs_attention | Stored title | Old | - | Tovik could not read a complete job description on this page"},
        {"120 bytes", record({{"description", spaced_120}, {"title", "Fitter"}}), std::nullopt, std::nullopt,
         "detail_ready | Fitter | - | " + collapsed_120 + " | -"},
        {"no title, a blank company", record({{"description", collapsed_120}, {"title", 7}, {"company", " \t"}}),
         std::nullopt, std::nullopt, "detail_ready | Stored title | - | " + collapsed_120 + " | -"},
        {"a description that is not text", record({{"description", {1, 2}}}), std::nullopt, std::nullopt,
         "needs_attention | Stored title | Old | - | Tovik could not read a complete job description on this page"},
        {"the page's failure", std::string("{}"), std::string("Sign in to see this job."), std::nullopt,
         "needs_attention | Stored title | Old | - | Sign in to see this job."},
        {"an error already stored", std::string("{}"), std::string("Sign in to see this job."),
         std::string("Earlier trouble"), "needs_attention | Stored title | Old | - | Earlier trouble"},
        {"no output", std::nullopt, std::nullopt, std::nullopt,
         "needs_attention | Stored title | Old | - | Tovik could not read a complete job description on this page"},
    };
    reading();
    queued_job("q1", 0, "https://jobs.example.com/1");
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Every case uses the same queue row, so it is put back to `reading_posting` with its
        // first values. Without that, the second case would meet a posting that is no longer being
        // read and be refused.
        sql("UPDATE job_application_queue SET status='reading_posting', job_title='Stored title', company='Old', "
            "full_description=NULL, last_error=?1",
            c.stored_error);
        MUST(store_job_posting_read(db, attempt(), "q1", c.output, c.error));
        EXPECT_EQ(text("SELECT status||' | '||job_title||' | '||COALESCE(company,'-')||' | '||"
                       "COALESCE(full_description,'-')||' | '||COALESCE(last_error,'-') FROM job_application_queue"),
                  c.expected);
    }
    // The last four cases all failed, yet the text from the third is still there: a failed read
    // does not clear the content saved earlier.
    EXPECT_EQ(text("SELECT content FROM worker_results WHERE id='q1'"), collapsed_120);
}

TEST_F(JobPostingRead, ALateTimeLimitOrAStaleReportChangesNothing) {
    reading();
    // `q1` is already stored while `q2` is being read. `q2` would accept a report from the right
    // attempt, so the refusals for it below come from the attempt's identity alone.
    queued_job("q1", 0, "https://jobs.example.com/1", "detail_ready");
    queued_job("q2", 1, "https://jobs.example.com/2", "reading_posting");
    const std::string before = queue_state();
    struct Case {
        const char* name;
        StepAttemptIdentity attempt;
        std::string queue_item;
        std::string answer;
    };
    const Case cases[] = {
        {"the posting was stored", attempt(), "q1", "The loaded posting no longer matches an active queue item"},
        {"an older attempt", attempt(2), "q2", "Stale live-step response ignored"},
        {"another profile", {"p2", "r1", "sr-read", 1}, "q2", "Stale live-step response ignored"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // This makes the same call as a posting's time limit, with the limit's sentence as the
        // error. An answer that comes too late must be an error and leave the queue row for row as
        // it was.
        auto late = off_main([&] {
            return complete_job_posting_read(app(), c.attempt, c.queue_item, std::string("{}"),
                                             std::string(browser::k_job_posting_read_timed_out));
        });
        ASSERT_FALSE(late);
        EXPECT_EQ(late.error(), c.answer);
        EXPECT_EQ(queue_state(), before);
    }
    // The timer itself, armed for the stored posting, fires into the same refusal.
    set_posting_read_time_limit(0ms);
    arm_posting_read_watchdog(app(), attempt(), "q1");
    // The pause gives the 0 ms timer time to fire, and `run_posted` then carries out whatever it
    // handed to the main thread. Comparing earlier could pass merely because nothing had run yet.
    std::this_thread::sleep_for(100ms);
    headless_shell().run_posted();
    EXPECT_EQ(queue_state(), before);
    EXPECT_EQ(text("SELECT status FROM worker_step_runs WHERE id='sr-read'"), "running");
}

// A time limit belongs to the application of the run that armed it. Once that application
// has ended, as it does when its test ends, the limit never fires: not into its own store,
// nor into the next store the process opens through the environment, which here holds the
// very same rows, as the next test of this fixture would.
TEST_F(JobPostingRead, ATimeLimitOfAnEndedApplicationNeverReachesTheNextStore) {
    reading();
    queued_job("q1", 0, "https://jobs.example.com/1", "reading_posting");
    const std::string before = queue_state();
    set_posting_read_time_limit(100ms);
    arm_posting_read_watchdog(app(), attempt(), "q1");
    // The application ends well inside the 100 ms, with the timer still armed and `q1` still being
    // read, so a limit that fired anyway would find a posting it could mark.
    end_application();

    tovik::testing::TempFolder next_home;
    const std::filesystem::path next_store = next_home.path() / "app.tovik.desktop" / "tovik.sqlite";
    std::filesystem::create_directories(next_store.parent_path());
    // The copy holds the same run, attempt and queue ids. A limit that reached this store would
    // match its rows and change them, so an unchanged queue is real evidence.
    std::filesystem::copy_file(path, next_store);
    {
        // While this is in scope, a store opened through the environment is the copy. The wait of
        // 400 ms is four times the limit, and the pool is then left to fall idle, so a stray write
        // would have landed before the queue is compared.
        tovik::testing::ScopedEnvironment next_data_home("XDG_DATA_HOME", next_home.path().string());
        std::this_thread::sleep_for(400ms);
        ipc::wait_until_blocking_pool_idle();
        store::Database next = MUST(store::open_database_at(next_store, store::OpenMode::ReadWrite));
        EXPECT_EQ(queue_state_in(next), before);
    }
    EXPECT_EQ(queue_state(), before);
    EXPECT_EQ(text("SELECT status FROM worker_step_runs WHERE id='sr-read'"), "running");
}

TEST_F(JobPostingRead, AClaimTakesTheFirstQueuedPostingOrCompletesTheStep) {
    reading();
    // An empty queue is no error: the claim itself completes the step and writes both counts as
    // zero.
    EXPECT_EQ(claim(), "completed") << "nothing was queued";
    EXPECT_EQ(text("SELECT status||' '||output_json FROM worker_step_runs WHERE id='sr-read'"),
              R"(completed {"needsAttention":0,"postingsRead":0})");

    // The first claim completed the step, so it is set back to running before postings are added
    // for the rest of the test.
    sql("UPDATE worker_step_runs SET status='running', completed_at=NULL, output_json=NULL WHERE id='sr-read'");
    // The rows are added in the opposite order to their positions, and the claim is expected to go
    // by position: `q1` at 1 comes before `q2` at 2.
    queued_job("q2", 2, "https://jobs.example.com/two");
    queued_job("q1", 1, "https://JOBS.example.com/one");
    sql("UPDATE worker_runs SET status='paused'");
    EXPECT_EQ(claim(), "wait") << "a paused run reads nothing";
    EXPECT_EQ(queue_state(), "q1 queued 0 | q2 queued 0");
    sql("UPDATE worker_runs SET status='running'");
    // The run is going again and a posting is waiting, so the attempt number, 2 against the stored
    // 1, is what turns this claim away.
    EXPECT_EQ(claim(2), "Stale live-step response ignored");

    // The address to open has its host in lower case, whereas the store keeps the capitals it was
    // queued with. Code that compares the two must allow for that difference.
    EXPECT_EQ(claim(), "navigate https://jobs.example.com/one");
    EXPECT_EQ(queue_state(), "q1 reading_posting 1 | q2 queued 0");
    EXPECT_EQ(text("SELECT current_url FROM browser_runtime_state"), "https://JOBS.example.com/one")
        << "the stored address, as it stands";
    EXPECT_EQ(claim(), "wait") << "one posting at a time";

    // `q2` is still queued, but the step's type is checked before the queue is looked at, so the
    // answer is a refusal and not "wait".
    sql("UPDATE worker_step_runs SET step_type_snapshot='extract_text' WHERE id='sr-read'");
    EXPECT_EQ(claim(), "This step cannot read the job queue");
}

TEST_F(JobPostingRead, AQueuedAddressThatIsNoWebPageFailsTheAttempt) {
    struct Case {
        const char* address;
        std::string failure;
    };
    // The first text cannot be read as an address at all; the second can, but its scheme is not
    // one a posting may have. Each gets its own sentence.
    const Case cases[] = {{"not an address", "A queued job has an invalid web address"},
                          {"ftp://jobs.example.com/a", "A queued job needs an HTTP or HTTPS address"}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.address);
        reading();
        queued_job("q1", 0, c.address);
        EXPECT_EQ(claim(), c.failure);
        // The posting stays queued with zero attempts, so a refused address does not use up a try
        // or leave the row marked as being read.
        EXPECT_EQ(queue_state(), "q1 queued 0") << "the claim writes nothing";

        // Continued, the attempt fails by the step's saved choice, which by default stops
        // the run at this step.
        auto continued = off_main([this] { return continue_with_next_browser_step(app(), attempt()); });
        // The call succeeds although the run has ended in failure: the bad address is recorded on
        // the step and the run and is not handed back as an error.
        ASSERT_TRUE(continued) << continued.error();
        EXPECT_TRUE(*continued);
        EXPECT_EQ(text("SELECT status||' '||error_message FROM worker_step_runs WHERE id='sr-read'"),
                  "failed " + c.failure);
        EXPECT_EQ(text("SELECT status||' '||error_summary FROM worker_runs"), "failed " + c.failure);
        EXPECT_EQ(last_load(), "none");

        // The next case uses the ids `q1` and `att-1` again, so their rows must go. `reading`
        // restores the step run, but not the run, the worker or the browser's control state, which
        // the failure also changed.
        sql("DELETE FROM job_application_queue");
        sql("DELETE FROM worker_results");
        sql("DELETE FROM worker_step_attempts");
        sql("UPDATE worker_runs SET status='running', error_summary=NULL, failed_step_label=NULL");
        sql("UPDATE workers SET status='running'");
        sql("UPDATE browser_runtime_state SET control_state='running'");
    }
}

TEST_F(JobPostingRead, AFailedAttemptPutsItsPostingBackAndTheRetryReadsItAgain) {
    // Without this choice the default stops the run at the first failure, as in the test above,
    // and there would be no second attempt to look at.
    sql("UPDATE worker_step_runs SET config_json_snapshot='{\"onFailure\":\"retry\"}' WHERE id='sr-read'");
    saved_job("a", 1, "https://jobs.example.com/a");
    ASSERT_EQ(drive(), "ok");
    const std::string a = queue_id("a");
    // The pane closes while the posting loads; the site window is gone for the retry too.
    MUST(headless_shell().close(ipc::focused_site_label("p1")));
    auto failed = off_main([&] { return recover_failed_live_step(app(), attempt(), "The page went away."); });
    ASSERT_TRUE(failed) << failed.error();
    // Attempt 2 claimed the posting again and could not reach the pane, which ended the run.
    EXPECT_EQ(rows("SELECT attempt_number||' '||status||' '||error_message AS line FROM worker_step_attempts WHERE "
                   "worker_step_run_id='sr-read' ORDER BY attempt_number"),
              "1 failed The page went away. | 2 failed The website session is not open. Reopen the browser and "
              "retry this step. The step paused after 2 attempts.");
    // The posting is queued again after each failed attempt and keeps the latest error. Its count
    // of 2 shows that both attempts had claimed it, so it is neither lost nor left as being read.
    EXPECT_EQ(queue_state(),
              "a queued 2 The website session is not open. Reopen the browser and retry this step.");
    EXPECT_EQ(text("SELECT status FROM worker_runs"), "failed");
    // This is the report of the first attempt's page arriving late. The step has moved on to
    // attempt 2, so it is turned away as stale whatever it carries.
    EXPECT_EQ(report({{"queueItemId", a}, {"success", true}, {"outputJson", "{}"}}),
              "error:Stale live-step response ignored");
}

TEST_F(JobPostingRead, ATestRunOnlyPreviewsTheReads) {
    sql("UPDATE worker_runs SET execution_mode='test_step'");
    // With the queue step skipped, the read step is the next one to run, as in a test of that step
    // alone.
    sql("UPDATE worker_step_runs SET status='skipped' WHERE id='sr-queue'");
    saved_job("a", 1, "https://jobs.example.com/a");
    ASSERT_EQ(drive(), "ok");
    EXPECT_EQ(text("SELECT output_json FROM worker_step_runs WHERE id='sr-read'"),
              R"({"message":"A full run opens each newly queued posting and saves its complete readable description )"
              R"(before creating a résumé.","previewOnly":true})");
    // The pane was sent nowhere although a saved job is in the store, so the preview has no effect
    // outside the run's own rows.
    EXPECT_EQ(last_load(), "none");
    EXPECT_EQ(text("SELECT status FROM worker_runs"), "completed");
}

}  // namespace
}  // namespace tovik::runs
