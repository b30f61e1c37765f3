// Guided apply's batch transactions: the user's outcomes walking a batch to its end, the
// refusals that leave the store as it was, the reminder note's rules, and which batch or
// job a resume takes up.

#include "jobs/guided_batches.h"

#include "jobs/application_batches.h"
#include "jobs/jobs_store.h"

namespace tovik::jobs {
namespace {

// Gives each test a batch of three prepared jobs, q1 to q3, whose page addresses end in their ids.
// A test makes a job current with resume(), reports an outcome with report() and compares the
// stored result through state() and note().
class GuidedBatches : public testing::JobStore {
protected:
    void SetUp() override {
        add_worker("w");
        add_run("r", "w");
        // The profile must exist before the jobs are queued, because add_queued_job looks one up
        // for each tailored résumé.
        add_profile("cp");
        for (int position = 0; position < 3; ++position) {
            // Positions count from 0 and ids from 1, so position 0 belongs to q1 and a1, and
            // position 2 to q3 and a3.
            const std::string id = "q" + std::to_string(position + 1);
            add_queued_job(id, "w", "r", position, "https://jobs.example.com/" + id);
            add_attempt("a" + std::to_string(position + 1), id, "r");
        }
        // add_queued_job leaves a job at resume_ready with no résumé linked in the queue. This
        // moves all three on before the batch is made and links the résumés by name: 'resume-'||id
        // gives resume-q1 for q1.
        sql("UPDATE job_application_queue SET status='application_ready',tailored_resume_id='resume-'||id");
        // MUST unwraps the result and the star the optional inside it, so the set-up counts on a
        // batch being made.
        batch_id = *MUST(ensure_job_application_batch(db, "w", "r"));
    }

    // Hands back the whole Result so that a test can read a refusal. On success it holds the next
    // job's address, or nothing when the batch pauses or ends.
    Result<std::optional<std::string>> report(const std::string& queue_id, const std::string& action,
                                              std::optional<std::string> note = std::nullopt) {
        return record_guided_application_outcome(
            db, {.worker_id = "w", .queue_item_id = queue_id, .information_note = note, .action = action});
    }
    // MUST expects success, so tests of a refusal call continue_guided_application_batch directly.
    std::optional<std::string> resume(std::optional<std::string> queue_id = std::nullopt) {
        return MUST(continue_guided_application_batch(db, "w", queue_id));
    }

    // The batch as "status current completed/total", then each job as
    // "queue-id:item-status/queue-status/attempt-status".
    std::vector<std::string> state() {
        // The batches come first, so with one batch index 0 is the batch and index 2 is q2. A dash
        // stands for no current job, and closed means that completed_at is set.
        auto rows = texts("SELECT status || ' ' || coalesce(current_queue_item_id, '-') || ' ' || completed_count || "
                          "'/' || total_count || ' ' || iif(completed_at IS NULL, 'open', 'closed') FROM "
                          "job_application_batches ORDER BY created_at, id");
        // These are inner joins: a job appears only if it has both a batch item and an attempt.
        auto jobs = texts("SELECT q.id || ':' || i.status || '/' || q.status || '/' || a.status FROM "
                          "job_application_queue q JOIN job_application_batch_items i ON i.queue_item_id=q.id "
                          "JOIN job_application_attempts a ON a.queue_item_id=q.id ORDER BY q.id");
        rows.insert(rows.end(), jobs.begin(), jobs.end());
        return rows;
    }
    // A cleared note reads as the text "null". The queue id must exist, since the first row is
    // taken without a check.
    std::string note(const std::string& queue_id) {
        return texts("SELECT information_note FROM job_application_queue WHERE id=?1", queue_id)[0];
    }

    std::string batch_id;
};

TEST_F(GuidedBatches, OutcomesWalkTheBatchToItsEnd) {
    // A job has to be made current before its outcome is accepted, so each test resumes first.
    EXPECT_EQ(resume(), "https://jobs.example.com/q1");
    EXPECT_EQ(MUST(report("q1", "submitted")), "https://jobs.example.com/q2");
    // Asking for information stops the batch although q3 is still ready, and the blanks around the
    // note are dropped.
    EXPECT_EQ(MUST(report("q2", "needs_information", "  Portfolio link  ")), std::nullopt);
    EXPECT_EQ(note("q2"), "Portfolio link");
    EXPECT_EQ(state(), (std::vector<std::string>{
                           "paused - 1/3 open",
                           "q1:submitted/submitted/submitted_confirmed_by_user",
                           "q2:needs_information/needs_information/needs_information",
                           "q3:ready/application_ready/ready_to_fill",
                       }));

    // A ready job comes before the one waiting for information; skipping the last ready
    // job pauses the batch because one still waits.
    EXPECT_EQ(resume(), "https://jobs.example.com/q3");
    // A skipped job counts as completed, so the total goes from 1/3 to 2/3.
    EXPECT_EQ(MUST(report("q3", "skipped")), std::nullopt);
    EXPECT_EQ(state()[0], "paused - 2/3 open");

    // With no ready job left, a plain resume takes up the one waiting for information.
    EXPECT_EQ(resume(), "https://jobs.example.com/q2");
    EXPECT_EQ(MUST(report("q2", "submitted")), std::nullopt);
    // Submitting a job clears its reminder.
    EXPECT_EQ(note("q2"), "null");
    EXPECT_EQ(state(), (std::vector<std::string>{
                           "completed - 3/3 closed",
                           "q1:submitted/submitted/submitted_confirmed_by_user",
                           "q2:submitted/submitted/submitted_confirmed_by_user",
                           "q3:skipped/skipped/skipped_by_user",
                       }));
    EXPECT_EQ(continue_guided_application_batch(db, "w", std::nullopt).error(),
              "There are no prepared applications waiting.");
}

TEST_F(GuidedBatches, PauseReturnsTheJobToReadyAndTheLowestReadyJobComesNext) {
    resume();
    MUST(report("q1", "submitted"));
    // Pausing does not add to the completed count. The job's attempt ends as
    // ready_for_guided_apply, not the ready_to_fill it had at the start.
    EXPECT_EQ(MUST(report("q2", "pause")), std::nullopt);
    EXPECT_EQ(state()[0], "paused - 1/3 open");
    EXPECT_EQ(state()[2], "q2:ready/application_ready/ready_for_guided_apply");
    // q2 and q3 are both ready now, and the lower position wins.
    EXPECT_EQ(resume(), "https://jobs.example.com/q2");
}

TEST_F(GuidedBatches, RefusedReportsChangeNothing) {
    resume();
    // q1 is current at this point. Every refusal must leave it so, because the next case reports
    // on the same store.
    const auto before = state();
    const std::string choice = "Choose submitted, skipped, needs information, or pause.";
    const std::string reminder = "Use a reminder of up to 500 characters when pausing for information.";
    const std::string stale = "That application is no longer current. Reopen Guided Apply.";
    // Each é takes two bytes in UTF-8, so this is 501 characters in 1002 bytes. The test of
    // allowed reminders accepts 500 of them, 1000 bytes, so the limit counts characters.
    std::string long_note;
    for (int i = 0; i < 501; ++i)
        long_note += "é";
    // A note is allowed only with needs_information, and even an empty one counts as given. The
    // control characters include U+0085, which takes two bytes in UTF-8, so looking for low byte
    // values would not find it.
    struct Case {
        const char* name;
        std::string queue_id;
        std::string action;
        std::optional<std::string> note;
        std::string error;
    } cases[] = {
        {"capitalised action", "q1", "Pause", std::nullopt, choice},
        {"action with a blank", "q1", "needs information", std::nullopt, choice},
        {"note with pause", "q1", "pause", "later", reminder},
        {"empty note with submitted", "q1", "submitted", "", reminder},
        {"501 characters", "q1", "needs_information", long_note, reminder},
        {"a bell character", "q1", "needs_information", "ask\aagain", reminder},
        {"a C1 control", "q1", "needs_information", "ask\u0085again", reminder},
        {"a job that is not current", "q2", "submitted", std::nullopt, stale},
        {"a job of no batch", "nowhere", "skipped", std::nullopt, stale},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(report(c.queue_id, c.action, c.note).error(), c.error);
        EXPECT_EQ(state(), before);
    }
    // A second report for the same job finds it no longer current.
    MUST(report("q1", "skipped"));
    // Skipping q1 made q2 current, so q1 is refused even though the action itself is valid.
    EXPECT_EQ(report("q1", "submitted").error(), stale);
}

TEST_F(GuidedBatches, TheReminderIsReplacedKeptOrCleared) {
    std::string at_limit;
    for (int i = 0; i < 500; ++i)
        at_limit += "é";
    // Every job starts with a reminder, so that keeping it, replacing it and clearing it give
    // different results.
    sql("UPDATE job_application_queue SET information_note='old'");
    struct Case {
        const char* name;
        std::optional<std::string> note;
        std::string stored;
    } cases[] = {
        {"no note keeps it", std::nullopt, "old"},
        {"tab and line breaks are allowed", "a\tb\r\nc", "a\tb\r\nc"},
        {"500 characters", at_limit, at_limit},
        {"only blanks clears it", " \u3000 ", "null"},
    };
    resume();
    // Each round reports on q1, restores its old note and makes it current again, so the rows
    // don't affect one another. The blank note in the last row includes U+3000, the ideographic
    // space, which is trimmed like an ordinary one.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        MUST(report("q1", "needs_information", c.note));
        EXPECT_EQ(note("q1"), c.stored);
        sql("UPDATE job_application_queue SET information_note='old' WHERE id='q1'");
        // The job is named because a plain resume would take q2, which is ready, before q1, which
        // is waiting.
        EXPECT_EQ(resume("q1"), "https://jobs.example.com/q1");
    }
}

TEST_F(GuidedBatches, ResumingOneJob) {
    resume();
    MUST(report("q1", "needs_information"));
    resume();  // q2 becomes current
    // While q2 is current no other job can be opened by name, whether it waits for information
    // like q1 or is ready like q3.
    EXPECT_EQ(continue_guided_application_batch(db, "w", std::string("q1")).error(),
              "Choose Stop for now in the current application before resuming this job.");
    EXPECT_EQ(continue_guided_application_batch(db, "w", std::string("q3")).error(),
              "Choose Stop for now in the current application before resuming this job.");
    // The current job opens again, unchanged.
    const auto before = state();
    EXPECT_EQ(resume("q2"), "https://jobs.example.com/q2");
    EXPECT_EQ(state(), before);

    // With no current job, the reason for refusing changes: q3 is ready, and only a job waiting
    // for information can be taken up by name.
    MUST(report("q2", "pause"));
    EXPECT_EQ(continue_guided_application_batch(db, "w", std::string("q3")).error(),
              "This job is no longer waiting. Refresh the application queue.");
    EXPECT_EQ(resume("q1"), "https://jobs.example.com/q1");
    // Resuming q1 makes the batch active again without counting anything as completed.
    EXPECT_EQ(state()[0], "active q1 0/3 open");
}

TEST_F(GuidedBatches, ABatchIsTakenActiveFirstThenReadyThenPausedOldestFirst) {
    // A second run of the same worker gives that worker a second batch to choose from.
    add_run("r2", "w");
    add_queued_job("q9", "w", "r2", 0, "https://jobs.example.com/q9");
    add_attempt("a9", "q9", "r2");
    // Limited to q9, so the jobs of the first batch keep their state.
    sql("UPDATE job_application_queue SET status='application_ready',tailored_resume_id='resume-q9' WHERE id='q9'");
    const auto second = *MUST(ensure_job_application_batch(db, "w", "r2"));
    // The creation times are set by hand so that the order of age does not depend on the clock:
    // the first batch is the older one, at 1 against 2.
    sql("UPDATE job_application_batches SET created_at=2 WHERE id=?1", second);
    sql("UPDATE job_application_batches SET created_at=1,status='paused' WHERE id=?1", batch_id);
    // The ready batch comes before the older paused one.
    EXPECT_EQ(resume(), "https://jobs.example.com/q9");
    // The second batch is active after the first call, so resuming again returns to the same page.
    EXPECT_EQ(resume(), "https://jobs.example.com/q9");

    // A batch with nothing left is completed without opening a page; the next resume takes
    // the next batch.
    sql("UPDATE job_application_batch_items SET status='skipped' WHERE queue_item_id='q9'");
    // The only item of the second batch was marked skipped directly in the table, so this call
    // finds nothing to open and closes that batch. The call after it reaches the older paused one.
    EXPECT_EQ(resume(), std::nullopt);
    EXPECT_EQ(resume(), "https://jobs.example.com/q1");
}

}  // namespace
}  // namespace tovik::jobs
