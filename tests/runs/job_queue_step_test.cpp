// The `queue_job_matches` step of a run: the run's saved job results with a web address go
// into the worker's job application queue, in order and at most the step's maximum.

#include "runs/advance/live_run_advance.h"

#include "run_test_support.h"

namespace tovik::runs {
namespace {

// Each test seeds saved results and one queued step for the same worker and run, drives the run,
// then reads the outcome back from the tables. Results and step must be in the store before the
// drive, since the step works from those rows. The ids are fixed, so a test that drives more than
// once has to clear the old step and set the run back to running.
class JobQueueStep : public testing::RunStore {
protected:
    void SetUp() override {
        add_worker({.id = "w1", .name = "Jobs", .status = "running"});
        add_profile("p1");
        add_run({.id = "r1", .worker_id = "w1", .status = "running"});
        add_runtime("p1", "w1", "r1");
    }

    void queue_step(const std::string& settings) {
        sql("INSERT INTO worker_step_runs (id, worker_run_id, worker_step_id, position, status, started_at, "
            "step_type_snapshot, label_snapshot, config_json_snapshot) VALUES ('sr-q', 'r1', 'st-q', 0, 'queued', 0, "
            "'queue_job_matches', 'Queue matching jobs', ?1)",
            settings);
    }

    // `created_at` sets the order in which the step takes the results, and an empty `url` stands
    // for a result saved without an address.
    void saved(const std::string& id, int64_t created_at, const std::optional<std::string>& url,
               const std::string& metadata = R"({"resultKind":"job_match"})") {
        sql("INSERT INTO worker_results (id, worker_id, worker_run_id, source_url, title, metadata_json, created_at) "
            "VALUES (?1, 'w1', 'r1', ?2, 'Job ' || ?1, ?3, ?4)",
            id, url, metadata, created_at);
    }

    // Returns the error text instead of a bool, so a failed `ASSERT_EQ` shows why the run did not
    // advance.
    std::string drive() {
        auto advanced = advance_live_run(app(), "p1", "r1");
        return advanced ? "ok" : advanced.error();
    }
};

TEST_F(JobQueueStep, SavedJobsAreQueuedInOrderUpToTheMaximum) {
    // The queued form has a lowercase scheme and host and no default port 443, while path and
    // query stay.
    saved("a", 1, "HTTPS://Jobs.Example.com:443/a?id=1");
    saved("b", 2, "https://example.com/news", R"({"resultKind":"article"})");
    saved("c", 3, "mailto:hr@example.com");
    saved("d", 4, std::nullopt);
    saved("e", 5, "https://boards.greenhouse.io/acme/jobs/5");
    // This would be the fifth result with an address, so a maximum of 4 leaves it out even though
    // only two jobs get queued.
    saved("f", 6, "https://jobs.example.com/f");
    queue_step(R"({"maximumJobsPerRun":4})");
    ASSERT_EQ(drive(), "ok");
    EXPECT_EQ(text("SELECT status FROM worker_runs WHERE id='r1'"), "completed");
    // Four results with an address were read (a, b, c, e); two of them are web jobs.
    EXPECT_EQ(text("SELECT output_json FROM worker_step_runs WHERE id='sr-q'"),
              R"({"dryRun":false,"maximumJobsPerRun":4,"queued":2})");
    // Positions count the results read, not the jobs queued: b and c use up 1 and 2, so e lands on
    // 3.
    EXPECT_EQ(rows("SELECT result_id||' '||position||' '||canonical_job_url||' '||status||' '||job_title AS line FROM "
                   "job_application_queue ORDER BY position"),
              "a 0 https://jobs.example.com/a?id=1 queued Job a | e 3 https://boards.greenhouse.io/acme/jobs/5 queued "
              "Job e");
}

TEST_F(JobQueueStep, TheMaximumIsReadAsTheStepSaysAndAQueuedJobStaysAsItWas) {
    struct Case {
        const char* settings;
        int64_t maximum;
    };
    // Whole numbers from 0 up are held to 1..100, while a missing, fractional-typed or negative
    // value gives the default of 20; so 0 becomes 1 but -3 becomes 20.
    const Case cases[] = {{R"({})", 20}, {R"({"maximumJobsPerRun":0})", 1}, {R"({"maximumJobsPerRun":500})", 100},
                          {R"({"maximumJobsPerRun":2.0})", 20}, {R"({"maximumJobsPerRun":-3})", 20}};
    saved("a", 1, "https://jobs.example.com/a");
    // Status, position and title differ from what the step would write for a, so an overwrite
    // would show.
    sql("INSERT INTO job_application_queue (id, worker_id, worker_run_id, result_id, canonical_job_url, status, "
        "position, job_title, created_at, updated_at) VALUES ('q-a', 'w1', 'r1', 'a', 'https://jobs.example.com/a', "
        "'submitted', 9, 'Kept', 1, 1)");
    for (const Case& c : cases) {
        SCOPED_TRACE(c.settings);
        sql("DELETE FROM worker_step_runs");
        sql("UPDATE worker_runs SET status='running', completed_at=NULL");
        sql("UPDATE browser_runtime_state SET control_state='running', run_id='r1'");
        queue_step(c.settings);
        ASSERT_EQ(drive(), "ok");
        EXPECT_EQ(text("SELECT json_extract(output_json,'$.maximumJobsPerRun')||' '||json_extract(output_json,"
                       "'$.queued') FROM worker_step_runs WHERE id='sr-q'"),
                  std::to_string(c.maximum) + " 0");
    }
    EXPECT_EQ(text("SELECT id||' '||status||' '||position FROM job_application_queue"), "q-a submitted 9");
}

TEST_F(JobQueueStep, AnUnreadableJobAddressFailsTheStep) {
    // A readable job comes first, so the empty queue below also covers a job handled before the
    // failure.
    saved("a", 1, "https://jobs.example.com/a");
    saved("b", 2, "https://exa mple.com/");
    queue_step("{}");
    drive();
    EXPECT_EQ(text("SELECT status||' '||error_message FROM worker_step_runs WHERE id='sr-q'"),
              "failed Queue matching jobs could not finish: A saved job has an unreadable web address");
    // Nothing of the failed attempt was kept.
    EXPECT_EQ(number("SELECT COUNT(*) FROM job_application_queue"), 0);
}

}  // namespace
}  // namespace tovik::runs
