// Guided apply through the dispatcher: each outcome or resume commits, announces itself,
// then opens the next employer page in the worker's own browser with a load and nothing
// else (no script fills or submits the employer's form), and answers the worker. The
// material the user copies from is read for the current job only.

#include "browser/profiles/profile_network.h"
#include "ipc/window_labels.h"
#include "jobs/application_batches.h"
#include "run_test_support.h"
#include "runs/jobs/guided_apply.h"

namespace tovik::runs {
namespace {

class GuidedApply : public testing::RunStore {
protected:
    void SetUp() override {
        register_guided_apply_commands(table);
        add_worker({.id = "w1", .name = "Jobs", .status = "active", .browser_profile_id = "p1"});
        add_profile("p1");
        add_step("open", "w1", 0, "open_page", R"({"url":"https://jobs.example.com/"})", true, "Open jobs");
        add_run({.id = "r1", .worker_id = "w1", .status = "completed"});
        sql("INSERT INTO candidate_profiles (id, label, original_filename, mime_type, stored_path, content_hash, "
            "byte_size, status, created_at, updated_at) VALUES ('cp', 'Me', 'cv.pdf', 'application/pdf', 'x', 'h', 1, "
            "'approved', 1, 1)");
        sql("INSERT INTO worker_candidate_profiles VALUES ('w1', 'cp', 1, 1, 1)");
        int n = 0;
        for (auto [type, value] : {std::pair{"skill", "SQL"}, {"email", "me@example.com"}, {"full_name", "Ada Lane"}})
            sql("INSERT INTO candidate_profile_facts (id, candidate_profile_id, fact_type, value, approved, created_at, "
                "updated_at) VALUES (?1, 'cp', ?2, ?3, 1, 1, 1)",
                "f" + std::to_string(++n), type, value);
        add_job("q1", 0, "https://jobs.example.com/one");
        add_job("q2", 1, "https://jobs.example.com/two");
        MUST(jobs::ensure_job_application_batch(db, "w1", "r1"));
        MUST(app().shell().create_window(
            {.label = "workspace-shell", .url = "tovik://localhost/index.html", .size = {1440, 940}}));
    }

    void add_job(const std::string& id, int position, const std::string& url) {
        sql("INSERT INTO worker_results (id, worker_id, worker_run_id, title, created_at) VALUES (?1, 'w1', 'r1', "
            "'Analyst', 1)",
            "res-" + id);
        sql("INSERT INTO tailored_resumes (id, worker_id, worker_run_id, result_id, candidate_profile_id, job_title, "
            "selected_entry_ids_json, selection_notes_json, rendered_html, created_at, updated_at) VALUES "
            "(?1, 'w1', 'r1', ?2, 'cp', 'Analyst', '[]', '[]', '<p>Résumé</p>', 1, 1)",
            "cv-" + id, "res-" + id);
        sql("INSERT INTO job_application_queue (id, worker_id, worker_run_id, result_id, canonical_job_url, status, "
            "position, job_title, tailored_resume_id, created_at, updated_at) VALUES (?1, 'w1', 'r1', ?2, ?3, "
            "'application_ready', ?4, 'Analyst', ?5, 1, 1)",
            id, "res-" + id, url, position, "cv-" + id);
        sql("INSERT INTO job_application_attempts (id, queue_item_id, worker_run_id, tailored_resume_id, status, "
            "approved_profile_snapshot_json, created_at, updated_at) VALUES (?1, ?2, 'r1', ?3, "
            "'ready_for_guided_apply', '{\"candidateProfileId\":\"cp\"}', 1, 1)",
            "att-" + id, id, "cv-" + id);
    }

    std::string from_workspace(const std::string& command, const nlohmann::json& body) {
        return call_from_view("workspace-shell", "tovik://localhost/index.html", command, body);
    }
    std::string report(const std::string& queue_id, const std::string& action) {
        return from_workspace("update_guided_application",
                              {{"input", {{"workerId", "w1"}, {"queueItemId", queue_id}, {"action", action}}}});
    }
    // The addresses loaded in the profile's website pane, in order.
    std::vector<std::string> site_loads() {
        std::vector<std::string> urls;
        for (const auto& load : headless_shell().loads())
            if (load.label == ipc::focused_site_label("p1"))
                urls.push_back(load.url);
        return urls;
    }
    size_t site_scripts() {
        size_t count = 0;
        for (const auto& script : headless_shell().scripts())
            count += script.label == ipc::focused_site_label("p1");
        return count;
    }
};

TEST_F(GuidedApply, EachStepCommitsAnnouncesOpensTheNextJobAndAnswersTheWorker) {
    const size_t scripts_before = site_scripts();
    std::string answer = from_workspace("continue_guided_applications", {{"workerId", "w1"}, {"queueItemId", nullptr}});
    EXPECT_TRUE(answer.starts_with("ok:{")) << answer;
    EXPECT_NE(answer.find(R"("jobApplicationBatches":)"), std::string::npos);
    EXPECT_EQ(wait_for_events(k_guided_application_updated, 1).back(), (nlohmann::json{{"workerId", "w1"}}));
    EXPECT_EQ(site_loads().back(), "https://jobs.example.com/one");
    EXPECT_TRUE(browser::profile_requires_public_destinations("p1"));

    // The controls page of the worker's profile reads what to copy: application details
    // only, and the job's résumé.
    const std::string materials = call_from_view(
        ipc::focused_shell_label("p1"), "tovik://localhost/src/browser.html?profile=p1&worker=w1",
        "get_guided_application_materials", {{"workerId", "w1"}, {"queueItemId", "q1"}});
    EXPECT_EQ(materials,
              R"(ok:{"cover_letter":null,"facts":[{"factType":"full_name","id":"f3","value":"Ada Lane"},)"
              R"({"factType":"email","id":"f2","value":"me@example.com"}],)"
              R"("resume":{"id":"cv-q1","renderedHtml":"<p>Résumé</p>","versionNumber":0}})")
        << "facts by value";
    EXPECT_EQ(from_workspace("get_guided_application_materials", {{"workerId", "w1"}, {"queueItemId", "q2"}}),
              "error:Application materials are unavailable. Check the current application and its bound candidate "
              "profile in Tovik.");

    EXPECT_TRUE(report("q1", "submitted").starts_with("ok:{"));
    EXPECT_EQ(site_loads().back(), "https://jobs.example.com/two");
    EXPECT_EQ(text("SELECT status FROM job_application_attempts WHERE id='att-q1'"), "submitted_confirmed_by_user");

    const size_t loads = site_loads().size();
    EXPECT_TRUE(report("q2", "pause").starts_with("ok:{"));
    EXPECT_EQ(wait_for_events(k_guided_application_updated, 3).size(), 3u);
    EXPECT_EQ(site_loads().size(), loads) << "a pause opens no page";
    // The system never types into or submits the employer's form: it only loads pages.
    EXPECT_EQ(site_scripts(), scripts_before);

    EXPECT_EQ(report("q2", "submitted"), "error:That application is no longer current. Reopen Guided Apply.");
    EXPECT_EQ(events(k_guided_application_updated).size(), 3u) << "no event for a refused report";
}

TEST_F(GuidedApply, AnEmployerPageMustBePublicAndTheOutcomeStaysRecorded) {
    const std::string local = "Guided Apply opens job postings only on public websites, not on local or private addresses.";
    const std::string unfit =
        "Guided Apply opens job postings only at complete HTTP(S) addresses without a user name or password.";
    const std::pair<const char*, std::string> cases[] = {
        {"http://127.0.0.1:8080/job", local},
        {"http://localhost/job", local},
        {"http://10.1.2.3/job", local},
        {"ftp://jobs.example.com/job", unfit},
        {"https://ann:secret@jobs.example.com/job", unfit},
    };
    for (const auto& [address, refusal] : cases) {
        SCOPED_TRACE(address);
        sql("UPDATE job_application_queue SET canonical_job_url=?1", address);
        sql("UPDATE job_application_batches SET status='ready',current_queue_item_id=NULL");
        sql("UPDATE job_application_batch_items SET status='ready'");
        const size_t loads = site_loads().size();
        EXPECT_EQ(from_workspace("continue_guided_applications", {{"workerId", "w1"}}),
                  "error:This application is active. Choose Continue applying to reopen its website. " + refusal);
        EXPECT_EQ(text("SELECT status FROM job_application_batches"), "active");
        EXPECT_EQ(site_loads().size(), loads);
    }
}

TEST_F(GuidedApply, AMissingBrowserSessionFailsOnlyTheOpening) {
    from_workspace("continue_guided_applications", {{"workerId", "w1"}});
    sql("UPDATE workers SET browser_profile_id='gone'");
    EXPECT_EQ(report("q1", "submitted"),
              "error:Outcome recorded. Reopen Guided Apply to open the next job. Assigned browser session is missing");
    EXPECT_EQ(text("SELECT status FROM job_application_queue WHERE id='q1'"), "submitted");
    EXPECT_EQ(text("SELECT current_queue_item_id FROM job_application_batches"), "q2");
    EXPECT_EQ(wait_for_events(k_guided_application_updated, 2).size(), 2u);
}

}  // namespace
}  // namespace tovik::runs
