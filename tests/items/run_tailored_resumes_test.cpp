// Choosing a run's job results that still need a tailored résumé, and preparing them in
// order until one fails.

#include "items/feed/run_tailored_resumes.h"

#include "jobs/jobs_store.h"

namespace tovik::items {
namespace {

// Each test starts with worker w, its run r and two profiles, of which only p1 is bound, so a test
// can move the worker to p2 later.
class RunTailoredResumesTest : public jobs::testing::JobStore {
protected:
    void SetUp() override {
        JobStore::SetUp();
        add_worker("w");
        add_run("r", "w");
        add_profile("p1");
        add_profile("p2");
        bind("w", "p1");
    }
    // A saved result of run r with its queue entry in `status`.
    void job(const std::string& id, std::int64_t created_at, const std::string& status,
             const std::string& metadata = R"({"resultKind":"job_match"})") {
        sql("INSERT INTO worker_results (id, worker_id, worker_run_id, title, metadata_json, created_at) VALUES "
            "(?1, 'w', 'r', 'Job', ?2, ?3)",
            id, metadata, created_at);
        // One number becomes both the result's creation time and its queue position, so the order
        // seen in the tests agrees with either.
        sql("INSERT INTO job_application_queue (id, worker_id, worker_run_id, result_id, canonical_job_url, status, "
            "position, job_title, created_at, updated_at) VALUES (?1, 'w', 'r', ?2, ?3, ?4, ?5, 'Job', 1, 1)",
            "queue-" + id, id, "https://jobs.example/" + id, status, created_at);
    }
    void resume_for(const std::string& result_id, const std::string& profile_id) {
        // The id joins result and profile, so one result can hold a résumé for each profile
        // without a clash.
        sql("INSERT INTO tailored_resumes (id, worker_id, worker_run_id, result_id, candidate_profile_id, job_title, "
            "selected_entry_ids_json, selection_notes_json, rendered_html, created_at, updated_at) VALUES "
            "(?1, 'w', 'r', ?2, ?3, 'Job', '[]', '[]', '', 1, 1)",
            "resume-" + result_id + profile_id, result_id, profile_id);
    }

    std::vector<std::string> asked;
    std::string failing;

    std::string prepared() {
        asked.clear();
        auto count = prepare_run_tailored_resumes(
            db, TailoredResumeRun{"w", "r", true, std::nullopt},
            [this](std::string_view, std::string_view result_id, bool ask_first, std::optional<std::string_view>) -> Result<> {
                EXPECT_TRUE(ask_first);
                // Recorded before the failure check, so the result that fails still appears in the
                // text.
                asked.emplace_back(result_id);
                if (result_id == failing)
                    return fail("The résumé could not be prepared.");
                return {};
            });
        // Gives the count or error first, then the ids in the order they were asked for, such as
        // "2 a c".
        std::string text = count ? std::to_string(*count) : "error:" + count.error();
        for (const std::string& id : asked)
            text.append(" ").append(id);
        return text;
    }
};

TEST_F(RunTailoredResumesTest, ReadyJobMatchesWithoutAResumeForTheCurrentProfileAreChosenOldestFirst) {
    EXPECT_EQ(prepared(), "0");
    job("c", 30, "detail_ready");
    job("a", 10, "resume_ready");
    job("b", 20, "queued");
    job("d", 40, "detail_ready", R"({"resultKind":"marketplace_match"})");
    job("e", 50, "detail_ready", "not json");
    job("f", 5, "detail_ready");
    resume_for("f", "p1");
    // b is still queued, d has another result kind, e has unreadable metadata and f already has a
    // résumé for p1. That leaves a (10) before c (30).
    EXPECT_EQ(prepared(), "2 a c");

    // After the career profile changes, a result prepared for the old one is chosen again.
    execute("UPDATE worker_candidate_profiles SET candidate_profile_id='p2'");
    // a and c come back too, because the callback only records ids and stores no résumé.
    EXPECT_EQ(prepared(), "3 f a c");

    failing = "a";
    // f succeeds, a fails and c is not asked for; the error replaces the count.
    EXPECT_EQ(prepared(), "error:The résumé could not be prepared. f a");
}

}  // namespace
}  // namespace tovik::items
