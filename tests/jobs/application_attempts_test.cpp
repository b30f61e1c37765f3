// Preparing application attempts: the approved-facts gate, which queued jobs are ready,
// the attempt's first status by connector, the run's batch afterwards, and the run's
// preparation in a transaction of its own.

#include "jobs/application_attempts.h"

#include <array>
#include <chrono>
#include <filesystem>

#include "jobs/jobs_store.h"
#include "store/sqlite/connection.h"

namespace tovik::jobs {
namespace {

// Each test starts with worker w, bound to profile cp, and its run r with two jobs at positions 0
// and 1. No facts are added here, so prepare is refused until a test calls confirm_contact.
class ApplicationAttempts : public testing::JobStore {
protected:
    void SetUp() override {
        add_worker("w");
        add_run("r", "w");
        add_profile("cp");
        bind("w", "cp");
        add_queued_job("q0", "w", "r", 0);
        add_queued_job("q1", "w", "r", 1);
        link_resumes();
    }

    // Gives each queue row the résumé named after it, q0 getting resume-q0. It reaches only rows
    // already present, so a test that adds a job later has to call it again.
    void link_resumes() { sql("UPDATE job_application_queue SET tailored_resume_id='resume-' || id"); }

    void confirm_contact() {
        add_fact("f-name", "cp", "full_name", "Ann Lee");
        add_fact("f-mail", "cp", "email", "ann@example.com");
    }

    Result<int64_t> prepare(std::optional<std::string_view> result_id = std::nullopt) {
        return create_job_application_attempt(db, "w", "r", "ask_first", result_id);
    }

    // One text per attempt, as queue id, queue status and attempt status. The query starts from
    // the attempts, so a job without one does not show and an empty list means nothing was
    // prepared.
    std::vector<std::string> attempts() {
        return texts("SELECT q.id || ' ' || q.status || ' ' || a.status FROM job_application_attempts a "
                     "JOIN job_application_queue q ON q.id=a.queue_item_id ORDER BY q.position");
    }
};

// The refusal names just what is missing: with an approved email and an unapproved name, only the
// name is asked for. When the profile binding is deleted at the end, the facts of the last row are
// still stored, and the missing binding is reported rather than the missing email.
TEST_F(ApplicationAttempts, RefusesWithoutProfileOrConfirmedContactAndWritesNothing) {
    struct Case {
        const char* name;
        std::vector<std::array<const char*, 3>> facts;  // type, value, approved ("1"/"0")
        const char* refusal;
    };
    const std::vector<Case> cases = {
        {"nothing", {}, "Add your confirmed full name and email before Tovik prepares application forms"},
        {"email only", {{"email", "a@b.c", "1"}},
         "Add your confirmed full name before Tovik prepares application forms"},
        {"unapproved name", {{"email", "a@b.c", "1"}, {"full_name", "Ann", "0"}},
         "Add your confirmed full name before Tovik prepares application forms"},
        {"name only", {{"full_name", "Ann", "1"}}, "Add your confirmed email before Tovik prepares application forms"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        sql("DELETE FROM candidate_profile_facts");
        int n = 0;
        for (const auto& [type, value, approved] : c.facts)
            add_fact("f" + std::to_string(n++), "cp", type, value, std::string_view(approved) == "1");
        EXPECT_EQ(testing::failure(prepare()), c.refusal);
    }
    sql("DELETE FROM worker_candidate_profiles");
    EXPECT_EQ(testing::failure(prepare()), "Add your private candidate information before preparing applications");
    EXPECT_TRUE(attempts().empty());
}

// q2 is left out because its résumé is still to be reviewed, so three jobs give two attempts and a
// batch of 2/0. The connector mode picks the attempt's first status: assisted_only gives q1
// ready_for_assisted_apply where q0 gets ready_to_fill.
TEST_F(ApplicationAttempts, PreparesReadyJobsOnceWithTheirConnectorAndSnapshot) {
    confirm_contact();
    // Stored before Python, so finding sql in the snapshot shows that the last one added does not
    // simply win.
    add_fact("f-skill-b", "cp", "skill", "sql");
    add_fact("f-skill-a", "cp", "skill", "Python");
    sql("UPDATE job_application_queue SET connector_mode='assisted_only' WHERE id='q1'");
    add_queued_job("q2", "w", "r", 2);
    link_resumes();
    sql("UPDATE tailored_resumes SET status='review_required' WHERE id='resume-q2'");

    EXPECT_EQ(prepare().value_or(-1), 2);
    EXPECT_EQ(attempts(), (std::vector<std::string>{"q0 application_ready ready_to_fill",
                                                    "q1 application_ready ready_for_assisted_apply"}));
    // The value that sorts last without regard to case wins for a repeated type.
    EXPECT_EQ(texts("SELECT approved_profile_snapshot_json FROM job_application_attempts LIMIT 1"),
              std::vector<std::string>{
                  R"({"candidateProfileId":"cp","facts":{"email":"ann@example.com","full_name":"Ann Lee","skill":"sql"}})"});
    EXPECT_EQ(texts("SELECT status || ' ' || total_count || '/' || completed_count FROM job_application_batches"),
              std::vector<std::string>{"ready 2/0"});

    // Both ready jobs have their attempt by now, so a second call adds neither attempts nor batch
    // items.
    EXPECT_EQ(prepare().value_or(-1), 0);
    EXPECT_EQ(attempts().size(), 2u);
    EXPECT_EQ(texts("SELECT CAST(COUNT(*) AS TEXT) FROM job_application_batch_items"), std::vector<std::string>{"2"});
}

// A letter step in the run, even a completed one, holds back jobs that have no letter, so the call
// for the whole run gives 0. Naming the result of q1 passes over that wait for this one job; q0
// still has no attempt.
TEST_F(ApplicationAttempts, AJobWithoutLetterWaitsForTheRunsLetterStepUnlessNamed) {
    confirm_contact();
    sql("INSERT INTO worker_step_runs (id, worker_run_id, worker_step_id, position, step_type_snapshot, status, "
        "started_at) VALUES ('sr', 'r', 'step', 0, 'prepare_tailored_cover_letters', 'completed', 1)");
    EXPECT_EQ(prepare().value_or(-1), 0);
    EXPECT_EQ(prepare("result-q1").value_or(-1), 1);
    EXPECT_EQ(attempts(), std::vector<std::string>{"q1 application_ready ready_to_fill"});
}

// A linked letter has to belong to the bound profile and have a status that lets it through.
// letter-0 is ready but made for cp-old, and letter-1 is for cp but has changes requested, so
// neither job goes on. Approving letter-1 frees q1 alone, and its attempt keeps the letter's id.
TEST_F(ApplicationAttempts, ALetterOfAnotherProfileOrUnreviewedHoldsTheJobBack) {
    confirm_contact();
    add_profile("cp-old");
    for (const auto& [id, profile, status] : {std::array<const char*, 3>{"letter-0", "cp-old", "ready"},
                                              std::array<const char*, 3>{"letter-1", "cp", "changes_requested"}}) {
        // The string_view makes this compare characters; two bare char pointers would compare
        // addresses.
        std::string queue = id == std::string_view("letter-0") ? "q0" : "q1";
        sql("INSERT INTO tailored_cover_letters (id, worker_id, worker_run_id, result_id, candidate_profile_id, "
            "job_title, status, rendered_html, created_at, updated_at) VALUES (?1, 'w', 'r', ?2, ?3, 'Job', ?4, '', 1, 1)",
            std::string(id), "result-" + queue, std::string(profile), std::string(status));
        sql("UPDATE job_application_queue SET tailored_cover_letter_id=?1 WHERE id=?2", std::string(id), queue);
    }
    EXPECT_EQ(prepare().value_or(-1), 0);
    sql("UPDATE tailored_cover_letters SET status='approved' WHERE id='letter-1'");
    EXPECT_EQ(prepare().value_or(-1), 1);
    EXPECT_EQ(texts("SELECT tailored_cover_letter_id FROM job_application_attempts"),
              std::vector<std::string>{"letter-1"});
}

// The run's preparation opens the data folder's store itself: the fixture's file is made
// that store by pointing the data folder at a link to the fixture's folder.
class ApplicationAttemptTransaction : public ApplicationAttempts {
protected:
    tovik::testing::ScopedEnvironment data_home{"XDG_DATA_HOME", folder.path().string()};

    void SetUp() override {
        ApplicationAttempts::SetUp();
        std::filesystem::create_directory_symlink(folder.path(), folder.path() / "app.tovik.desktop");
    }
};

// The call works on a connection of its own, so its rows can be read through db only once they are
// committed.
TEST_F(ApplicationAttemptTransaction, PreparesTheWholeRunOrNothing) {
    // A refusal leaves the queue as it was.
    EXPECT_EQ(testing::failure(create_job_application_attempt_tx("w", "r", "ask_first")),
              "Add your confirmed full name and email before Tovik prepares application forms");
    EXPECT_TRUE(attempts().empty());
    EXPECT_EQ(texts("SELECT status FROM job_application_queue ORDER BY position"),
              (std::vector<std::string>{"resume_ready", "resume_ready"}));

    confirm_contact();
    EXPECT_EQ(create_job_application_attempt_tx("w", "r", "ask_first").value_or(-1), 2);
    EXPECT_EQ(attempts(), (std::vector<std::string>{"q0 application_ready ready_to_fill",
                                                    "q1 application_ready ready_to_fill"}));
    EXPECT_TRUE(db.is_autocommit()) << "the fixture's connection took no part";

    // Another writer holding the store makes it fail with the store's text, writing nothing.
    add_queued_job("q2", "w", "r", 2);
    link_resumes();
    // Takes the write lock on the fixture's connection without changing anything, so the call's
    // own connection can't write until the rollback.
    MUST(db.execute_batch("BEGIN IMMEDIATE"));
    // Shortens the wait for the lock so that the refusal comes quickly. The setting is not tied to
    // a connection or scope, which is why it is raised again right after the call.
    store::set_busy_timeout_for_tests(std::chrono::milliseconds(50));
    const auto blocked = create_job_application_attempt_tx("w", "r", "ask_first");
    store::set_busy_timeout_for_tests(std::chrono::milliseconds(5000));
    MUST(db.execute_batch("ROLLBACK"));
    EXPECT_EQ(testing::failure(blocked), "database is locked");
    EXPECT_EQ(attempts().size(), 2u);
}

}  // namespace
}  // namespace tovik::jobs
