// A job-search task run from start to finish in a real website pane (under Xvfb): a job
// board and its postings are served on the loopback interface and a loopback stand-in
// plays the AI provider. Everything the user would do goes through the dispatcher as the
// workspace page sends it: the career profile is built and bound, the run is started, and
// once it completed the queue and both tailored documents are read back, reviewed and the
// job is prepared for guided apply. The test ends there, before guided apply would open
// the employer's page, which must be a public address and so can never be a loopback one.

#include <algorithm>
#include <chrono>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "ai/provider_addresses.h"
#include "app/command_registry.h"
#include "app/program_services.h"
#include "browser/gtk/pane_test_application.h"
#include "ipc/call_harness.h"
#include "ipc/origin_gate.h"
#include "platform/credentials/memory_credential_store.h"
#include "platform/credentials/system_credential_store.h"
#include "platform/gtk/local_http_server.h"
#include "platform/gtk/spin_main_loop.h"
#include "platform/test_environment.h"
#include "store/sqlite/connection.h"
#include "store/sqlite/query.h"
#include "../../ai/stub_provider.h"

namespace tovik::browser {
namespace {

namespace shell = platform::shell;
using nlohmann::json;

// One page for every address, as the loopback server serves it: the board at /jobs lists
// three openings, and /jobs/<n> shows that opening's posting, written before the page
// finishes loading.
constexpr std::string_view k_job_site = R"html(<!doctype html>
<html><head><meta charset="utf-8"><title>Hillside careers</title></head><body>
<main id="page"></main>
<script>
const openings = {
  '1': ['Data analyst', 'Reports on sales for the finance team.'],
  '2': ['Pastry chef', 'Bakes bread and cakes before dawn.'],
  '3': ['Senior data analyst', 'Leads the reporting of the sales team.'],
};
const page = document.getElementById('page');
const opening = location.pathname.match(/^\/jobs\/(\d+)$/);
if (opening) {
  const [title, duty] = openings[opening[1]];
  page.innerHTML = '<h1></h1><div class="company-name">Globex</div><article></article>';
  page.querySelector('h1').textContent = title;
  page.querySelector('article').textContent = duty + ' You will build weekly SQL reports, explain the numbers to ' +
      'managers and keep the sales dashboards correct and current for every region.';
} else {
  page.innerHTML = '<h1>Open roles</h1><ul>' + Object.entries(openings).map(([n, [title]]) =>
      '<li class="job"><a href="/jobs/' + n + '?utm_source=board">' + title + '</a></li>').join('') + '</ul>';
}
</script></body></html>)html";

class JobSearchRunTest : public ::testing::Test {
protected:
    void SetUp() override {
        m_environment.set("XDG_DATA_HOME", m_home.path().string());
        m_environment.set("XDG_STATE_HOME", (m_home.path() / "state").string());
        MUST(test::create_pane_test_store());
        platform::credentials::install_credential_store_for_tests(&m_keys);
        // The stub's origin, with the "/v1" of the public addresses after it.
        ai::install_provider_origin_for_tests(m_provider.base_address().substr(0, m_provider.base_address().size() - 3));

        auto built = test::build_program_pane_test_application();
        ASSERT_TRUE(built) << built.error();
        m_shell = built->shell;
        m_application.emplace(std::move(built->application));
    }

    void TearDown() override {
        ai::install_provider_origin_for_tests(std::nullopt);
        platform::credentials::install_credential_store_for_tests(nullptr);
    }

    // One command as the workspace page sends it, through the origin gate and the
    // dispatcher; the main loop turns while an asynchronous command works. "ok:<json>" or
    // "error:<text>".
    std::string call(const std::string& command, const json& body) {
        return test::call_from_workspace(m_application->handle(), command, body);
    }

    json ok(const std::string& command, const json& body) {
        const std::string answer = call(command, body);
        EXPECT_TRUE(answer.starts_with("ok:")) << command << ": " << answer;
        return answer.starts_with("ok:") ? json::parse(answer.substr(3)) : json();
    }

    std::string text(const std::string& query) { return test::query_text(query); }

    bool spin_until(const std::function<bool()>& done, std::chrono::seconds limit = std::chrono::seconds(90)) {
        return ::tovik::testing::spin_main_loop_until(done, limit);
    }

    // The job-search task the interview saves for "prepare a résumé and a cover letter and
    // help me apply": read the board, keep the analyst roles, save them as job matches,
    // queue them, read each full posting, prepare both documents for review and prepare
    // the reviewed jobs for guided apply.
    void add_job_search_worker(const std::string& site) {
        auto connection = MUST(store::open_database());
        MUST(connection.execute_batch(
            "INSERT INTO workers (id,name,purpose,status,template_id,template_version,created_at,updated_at) VALUES "
            "('worker_jobs','Analyst jobs','Find analyst roles','active','job-application-assistant',1,1,1);"));
        const json review = {{"approvalPolicy", "ask_first"}, {"onFailure", "pause"}};
        const std::pair<const char*, json> steps[] = {
            {"open_page", {{"url", site + "/jobs"}, {"source", "Hillside careers"}}},
            {"wait", {{"milliseconds", 200}}},
            {"extract_links", {{"selector", ".job a"}, {"canonicalize", true}, {"captureContext", true}}},
            {"filter_items",
             {{"matchMode", "any"}, {"rules", {{{"field", "title"}, {"operator", "contains"}, {"value", "analyst"}}}}}},
            {"deduplicate_items", {{"matchBy", {"url"}}, {"keep", "first"}}},
            {"save_result", {{"title", "Analyst jobs"}, {"sourceLabel", "Hillside careers"}, {"resultKind", "job_match"}}},
            {"queue_job_matches", {{"maximumJobsPerRun", 20}}},
            {"read_job_postings", {{"maximumJobsPerRun", 20}, {"minimumDescriptionLength", 120}}},
            {"prepare_tailored_resumes", review},
            {"prepare_tailored_cover_letters", review},
            {"prepare_job_applications", {{"submissionPolicy", "ask_first"}, {"onMissingInformation", "pause"}}},
        };
        int position = 0;
        for (const auto& [type, config] : steps) {
            MUST(store::execute(connection,
                                "INSERT INTO worker_steps (id,worker_id,position,step_type,label,config_json,is_enabled,"
                                "created_at,updated_at) VALUES (?1,'worker_jobs',?2,?3,?4,?5,1,1,1)",
                                std::string("step_") + type, position, std::string(type), std::string(type),
                                config.dump()));
            ++position;
        }
    }

    // The provider's answer to each request: a cover letter for the letter writer's
    // requests (the only ones whose schema asks for a salutation), a résumé otherwise, both
    // citing only the career entry `entry`.
    void answer_documents(const std::string& entry) {
        const std::string identity = "entry:" + entry + ":identity";
        const json resume = {
            {"headline", "Data analyst"},
            {"headline_source_refs", {identity}},
            {"summary", "Analyst at Hillside Bank"},
            {"summary_source_refs", {identity}},
            {"entries", {{{"entry_id", entry},
                          {"display_title", "Analyst"},
                          {"relevance_reason", "Sales reporting"},
                          {"source_refs", {identity}},
                          {"bullets", {{{"text", "Grew sales 40%"}, {"source_refs", {"entry:" + entry + ":highlight:0"}}}}}}}},
            {"skills", {{{"name", "SQL"}, {"source_refs", {"entry:" + entry + ":skill:0"}}}}},
            {"source_refs", {identity}},
            {"validation_notes", json::array()},
            {"requires_review", false}};
        const json letter = {
            {"salutation", "Dear team,"},
            {"opening", "I grew sales 40% at Hillside Bank"},
            {"opening_source_refs", {"entry:" + entry + ":highlight:0", identity}},
            {"paragraphs", {{{"text", "Analyst work with SQL"}, {"source_refs", {identity, "entry:" + entry + ":skill:0"}}}}},
            {"closing", "Thank you."},
            {"closing_source_refs", json::array()},
            {"signoff", "Ada"},
            {"source_refs", {identity}},
            {"validation_notes", json::array()},
            {"requires_review", false}};
        m_provider.reply_by([resume, letter](const ::tovik::testing::StubProvider::Request& request) {
            const bool letter_asked = request.body.find("salutation") != std::string::npos;
            return ::tovik::testing::StubProvider::Reply{
                200, ::tovik::testing::responses_reply(letter_asked ? letter : resume)};
        });
    }

    ::tovik::testing::TemporaryDirectory m_home;
    ::tovik::testing::ScopedEnvironment m_environment;
    platform::credentials::MemoryCredentialStore m_keys;
    ::tovik::testing::StubProvider m_provider;
    shell::gtk::GtkShell* m_shell = nullptr;
    std::optional<shell::Application> m_application;
};

TEST_F(JobSearchRunTest, ARunReadsTheBoardAndLeavesGroundedDocumentsReadyForReview) {
    ::tovik::testing::LocalHttpServer site{std::string(k_job_site)};
    add_job_search_worker(site.origin());

    // The AI provider, then the career profile the documents may draw on, bound to the task.
    ok("save_openai_provider_configuration", {{"input", {{"apiKey", "sk-test-job-search-0001"}}}});
    {
        auto connection = MUST(store::open_database());
        MUST(connection.execute_batch("UPDATE ai_provider_configurations SET status='ready'"));
    }
    const std::string profile = ok("create_candidate_career_profile", json::object())["id"];
    const json entries = ok("save_candidate_career_entries",
                            {{"input",
                              {{"candidateProfileId", profile},
                               {"entries", {{{"entryType", "work"},
                                             {"title", "Analyst"},
                                             {"organization", "Hillside Bank"},
                                             {"highlights", {"Grew sales by 40% in 2021"}},
                                             {"skills", {"SQL"}}}}}}}});
    ASSERT_EQ(entries.size(), 1u) << entries.dump();
    ok("save_candidate_profile_facts",
       {{"input",
         {{"candidateProfileId", profile},
          {"facts", {{{"factType", "full_name"}, {"value", "Ada Baker"}}, {{"factType", "email"}, {"value", "ada@example.com"}}}}}}});
    ok("bind_worker_candidate_profile", {{"workerId", "worker_jobs"}, {"candidateProfileId", profile}});
    answer_documents(entries[0]["id"]);

    ok("start_live_worker", {{"id", "worker_jobs"}});
    ASSERT_TRUE(spin_until([&] {
        const std::string status = text("SELECT status FROM worker_runs");
        return status != "running" && status != "waiting" && !status.empty();
    })) << text("SELECT status||' '||COALESCE(error_summary,'') FROM worker_runs");
    ASSERT_EQ(text("SELECT status||COALESCE(' '||error_summary,'') FROM worker_runs"), "completed");
    EXPECT_EQ(text("SELECT runtime_kind FROM worker_runs"), "browser");

    // The pane read the board and then each kept posting; the chef's was never opened.
    auto requested = [&](const std::string& path) {
        for (const std::string& line : site.requests())
            if (line.starts_with("GET " + path + " ") || line.starts_with("GET " + path + "?"))
                return true;
        return false;
    };
    EXPECT_TRUE(requested("/jobs"));
    EXPECT_TRUE(requested("/jobs/1"));
    EXPECT_TRUE(requested("/jobs/3"));
    EXPECT_FALSE(requested("/jobs/2"));
    // Each step says what it did: two jobs queued and read, a résumé and a letter for each,
    // and no application prepared while both documents wait for review.
    EXPECT_EQ(text("SELECT group_concat(step_type_snapshot||'='||COALESCE(json_extract(output_json,'$.queued'),"
                   "json_extract(output_json,'$.resumesCreated'),json_extract(output_json,'$.coverLettersCreated'),"
                   "json_extract(output_json,'$.applicationsPrepared'),'-'),' ') FROM (SELECT * FROM worker_step_runs "
                   "WHERE step_type_snapshot IN ('queue_job_matches','prepare_tailored_resumes',"
                   "'prepare_tailored_cover_letters','prepare_job_applications') ORDER BY position)"),
              "queue_job_matches=2 prepare_tailored_resumes=2 prepare_tailored_cover_letters=2 "
              "prepare_job_applications=0");
    EXPECT_EQ(text("SELECT group_concat(status,' ') FROM job_application_queue"), "resume_ready resume_ready");

    // The queue page shows both jobs with the posting's company, each with its documents.
    const json page = ok("job_application_queue_page", {{"workerId", "worker_jobs"}, {"query", ""}, {"activeOnly", true}});
    ASSERT_EQ(page["items"].size(), 2u) << page.dump();
    EXPECT_TRUE(page["nextCursor"].is_null());
    std::vector<std::string> titles;
    for (const json& item : page["items"]) {
        SCOPED_TRACE(item.dump());
        titles.push_back(item["jobTitle"]);
        EXPECT_EQ(item["company"], "Globex");
        EXPECT_EQ(item["status"], "resume_ready");
        EXPECT_FALSE(item["tailoredResumeId"].is_null());
        EXPECT_FALSE(item["tailoredCoverLetterId"].is_null());
    }
    std::sort(titles.begin(), titles.end());
    EXPECT_EQ(titles, (std::vector<std::string>{"Data analyst", "Senior data analyst"}));
    // Each job is kept at its posting's address, without the board's tracking parameter.
    EXPECT_EQ(text("SELECT group_concat(canonical_job_url,' ') FROM (SELECT canonical_job_url FROM "
                   "job_application_queue ORDER BY canonical_job_url)"),
              site.origin() + "/jobs/1 " + site.origin() + "/jobs/3");

    // Both documents wait for the user's review: grounded in the library, addressed to the
    // posting's company, and not yet prepared for guided apply.
    const std::string result = text("SELECT result_id FROM job_application_queue WHERE job_title='Data analyst'");
    const json resume = ok("get_tailored_resume", {{"workerId", "worker_jobs"}, {"resultId", result}});
    EXPECT_EQ(resume["status"], "review_required");
    EXPECT_EQ(resume["generationOrigin"], "ai_grounded");
    EXPECT_EQ(resume["validation"]["outcome"], "valid");
    EXPECT_NE(resume["renderedHtml"].get<std::string>().find("<h1>Ada Baker</h1>"), std::string::npos);
    const json letter = ok("get_tailored_cover_letter", {{"workerId", "worker_jobs"}, {"resultId", result}});
    EXPECT_EQ(letter["status"], "review_required");
    EXPECT_NE(letter["renderedHtml"].get<std::string>().find("Data analyst \u00b7 Globex"), std::string::npos);
    EXPECT_EQ(text("SELECT COUNT(*) FROM job_application_attempts"), "0");
    // The posting the model wrote from is the one the pane read.
    bool posting_sent = false;
    for (const auto& request : m_provider.requests())
        posting_sent = posting_sent || request.body.find("Reports on sales for the finance team.") != std::string::npos;
    EXPECT_TRUE(posting_sent);

    // The user approves both versions seen; the job is then ready for guided apply.
    const json documents = ok("get_job_documents", {{"workerId", "worker_jobs"}, {"resultId", result}});
    EXPECT_EQ(documents["resume"]["id"], resume["id"]);
    EXPECT_EQ(documents["cover_letter"]["id"], letter["id"]);
    ok("review_tailored_resume",
       {{"input", {{"id", resume["id"]}, {"versionNumber", resume["versionNumber"]}, {"action", "approve"}}}});
    ok("review_tailored_cover_letter", {{"document",
                                         {{"kind", "cover_letter"},
                                          {"id", letter["id"]},
                                          {"workerId", "worker_jobs"},
                                          {"resultId", result},
                                          {"versionNumber", letter["versionNumber"]}}},
                                        {"action", "approve"}});
    EXPECT_EQ(call("prepare_reviewed_job", {{"workerId", "worker_jobs"},
                                            {"resultId", result},
                                            {"resume", {{"id", resume["id"]}, {"versionNumber", resume["versionNumber"]}}},
                                            {"coverLetter", {{"id", letter["id"]}, {"versionNumber", letter["versionNumber"]}}}}),
              "ok:\"application_ready\"");
    EXPECT_EQ(text("SELECT COUNT(*) FROM job_application_attempts"), "1");
}

}  // namespace
}  // namespace tovik::browser
