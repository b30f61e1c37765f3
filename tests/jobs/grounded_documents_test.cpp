// The grounded résumé and cover-letter requests: what the skill is asked and may cite, and
// the run through the coordinator against a loopback stand-in for the provider.

#include <gtest/gtest.h>

#include <string>

#include <nlohmann/json.hpp>

#include "ai/commands.h"
#include "ai/execution/coordinator.h"
#include "jobs/grounded_documents.h"
#include "records/engine/json_forms.h"
#include "../ai/ai_commands_fixture.h"

namespace tovik::jobs {
namespace {

using nlohmann::json;

// Every test starts from this request, and only the approval policy varies. Of the two pieces of
// evidence, the first has the id e1 and the second has none, so a test can tell what reaches the
// skill's input from what becomes a context item.
GroundedJobDocumentRequest job_request(std::string approval_policy = "ask_first") {
    GroundedJobDocumentRequest request;
    request.worker_id = "w1";
    request.run_id = "r1";
    request.job_title = "Pastry chef";
    request.job_description = "Early shifts in a busy bakery.";
    request.career_evidence = {json{{"id", "e1"}, {"kind", "role"}, {"title", "Baker at Hillside"}},
                               json{{"kind", "note"}, {"text", "No id here"}}};
    request.approval_policy = std::move(approval_policy);
    return request;
}

// Keeps the order of the context, so a comparison checks which items are there, how many there are
// and where each one stands.
std::vector<std::string> context_ids(const records::AiSkillRequest& request) {
    std::vector<std::string> ids;
    for (const records::AiContextItem& item : request.context)
        ids.push_back(item.id);
    return ids;
}

TEST(GroundedDocumentRequests, TheTwoDocumentsShareOneRecipe) {
    // The 5 is the time of the request. It comes back as the provenance timestamp of the job
    // posting and of the evidence.
    records::AiSkillRequest resume = grounded_resume_request(job_request(), 5);
    EXPECT_EQ(resume.skill_id, "grounded-resume-tailor");
    EXPECT_EQ(resume.stage_id, "tailored-resume");
    // Only the prefix is compared, because the rest differs from one request to the next.
    EXPECT_TRUE(resume.operation_id->starts_with("resume_tailoring_"));
    // Both pieces of evidence reach the input unchanged, including the one without an id.
    EXPECT_EQ(resume.input, json::parse(R"({"job_title":"Pastry chef","job_description":"Early shifts in a busy bakery.",
        "career_evidence":[{"id":"e1","kind":"role","title":"Baker at Hillside"},{"kind":"note","text":"No id here"}],
        "approval_policy":"ask_first"})"));
    // The job posting comes first, under an id made from the run: r1 gives job:r1. The note
    // without an id gets no context item.
    EXPECT_EQ(context_ids(resume), (std::vector<std::string>{"job:r1", "e1"}));
    EXPECT_EQ(records::to_value(resume.context[0]), json::parse(R"({"id":"job:r1","category":"current_stage_inputs",
        "value":{"jobTitle":"Pastry chef","jobDescription":"Early shifts in a busy bakery."},
        "provenance":{"sourceType":"saved_job_posting","sourceId":"r1","enteredByUser":false,"imported":true,
            "aiGenerated":false,"userConfirmed":false,"approvedForAutomaticReuse":false,"timestamp":5,"version":"1"}})"));
    EXPECT_EQ(resume.context[1].category, "candidate_profile");
    EXPECT_EQ(resume.context[1].provenance.timestamp, 5);
    EXPECT_EQ(resume.policy.automatic_execution, "grounded_artifact");
    // The policy ask_first turns human review on. The loop at the end of this test shows how exact
    // that match is.
    EXPECT_EQ(resume.policy.human_review_required, true);
    // The worker's id serves as both the task and the responsibility.
    EXPECT_EQ(resume.task_id, "w1");
    EXPECT_EQ(resume.responsibility_id, "w1");
    EXPECT_EQ(resume.run_id, "r1");
    // The same request built twice gets two operation ids, so the id does not depend on the
    // contents alone.
    EXPECT_NE(grounded_resume_request(job_request(), 5).operation_id, resume.operation_id);

    GroundedJobDocumentRequest staged = job_request();
    // A stage id in the request replaces the default one, which was tailored-resume for the résumé
    // above.
    staged.stage_id = "step-7";
    records::AiSkillRequest letter = grounded_cover_letter_request(staged, "Ada Baker", std::nullopt, 5);
    EXPECT_EQ(letter.skill_id, "grounded-cover-letter-writer");
    EXPECT_EQ(letter.stage_id, "step-7");
    EXPECT_TRUE(letter.operation_id->starts_with("cover_letter_"));
    EXPECT_EQ(context_ids(letter), (std::vector<std::string>{"job:r1", "e1"}));
    EXPECT_EQ(letter.input["candidate_name"], "Ada Baker");
    // Without a company the name reads as null in the input and in the posting's context value.
    EXPECT_EQ(letter.input["company_name"], nullptr);
    EXPECT_EQ(letter.context[0].value["companyName"], nullptr);
    EXPECT_EQ(grounded_cover_letter_request(staged, "Ada Baker", "Hillside", 5).input["company_name"], "Hillside");

    // Review depends on the exact text: a capital letter or a trailing blank is enough to leave it
    // off, just as a different policy does.
    for (const char* policy : {"Ask_first", "ask_first ", "automatic_with_guardrails"}) {
        SCOPED_TRACE(policy);
        EXPECT_EQ(grounded_resume_request(job_request(policy), 5).policy.human_review_required, false);
    }
}

// Runs both documents through the real coordinator. The set-up leaves a provider configuration
// marked ready and the worker and run that job_request names; each test then tells the stub what
// to answer before it makes a call.
class GroundedDocumentsTest : public tovik::testing::AiCommandsFixture {
protected:
    ai::execution::AiExecutionServices services;

    void SetUp() override {
        // The base goes first because the command table and the store used below come from it. The
        // commands are registered next, so that the configuration can be saved through one of
        // them.
        AiCommandsFixture::SetUp();
        ai::register_commands(table);
        ok("save_openai_provider_configuration", R"({"input":{"apiKey":"sk-test-jobs-key-0001"}})");
        store::Database db = MUST(store::open_database());
        // The status is written straight into the table, so the set-up sends nothing to the
        // provider. The last test relies on this when it expects the stub to have seen no
        // requests.
        MUST(db.execute("UPDATE ai_provider_configurations SET status='ready'"));
        // These ids must stay the same as those in job_request, and the worker must be inserted
        // before the run that refers to it.
        MUST(db.execute_batch("INSERT INTO workers(id,name,purpose,created_at,updated_at) VALUES ('w1','Jobs','p',1,1);"
                              "INSERT INTO worker_runs(id,worker_id,status,started_at,trigger_type,created_at) "
                              "VALUES ('r1','w1','completed',1,'manual',1);"));
    }
    // Wraps a document the way the provider returns it: the JSON is dumped to a string and placed
    // as the text of one output_text item, so the coordinator has to parse it a second time. Call
    // it before the request it is meant to answer.
    void answer_with(const json& output) {
        json body = {{"id", "resp_1"},
                     {"output", json::array({{{"type", "message"},
                                              {"content", json::array({{{"type", "output_text"},
                                                                        {"text", output.dump()}}})}}})},
                     {"usage", {{"input_tokens", 300}, {"output_tokens", 80}, {"cost_usd", 0.0002}}}};
        stub.reply({200, body.dump()});
    }
};

TEST_F(GroundedDocumentsTest, DocumentsAreWrittenFromConfirmedEvidence) {
    // Each source reference names e1, the one piece of evidence in the context. In these
    // initialisers {"e1"} becomes an array of one string, while an empty list has to be written as
    // json::array(), since empty braces would give null.
    const json resume = {{"headline", "Pastry chef"},
                         {"headline_source_refs", {"e1"}},
                         {"summary", "Baker at Hillside."},
                         {"summary_source_refs", {"e1"}},
                         {"entries", json::array()},
                         {"skills", json::array()},
                         {"source_refs", {"e1"}},
                         {"validation_notes", json::array()},
                         {"requires_review", true}};
    answer_with(resume);
    json tailored = MUST(tailor_grounded_resume(job_request(), services));
    EXPECT_EQ(tailored["status"], "completed");
    EXPECT_EQ(tailored["output"], resume);
    EXPECT_EQ(tailored["routing"]["providerId"], "openai");
    // Both phrases contain only characters that JSON leaves unescaped, so a plain search finds
    // them however deeply the request nests its JSON.
    const std::string sent = stub.requests().back().body;
    EXPECT_NE(sent.find("Baker at Hillside"), std::string::npos);
    EXPECT_NE(sent.find("Early shifts in a busy bakery."), std::string::npos);

    const json letter = {{"salutation", "Dear team,"},
                         {"opening", "I bake at Hillside."},
                         {"opening_source_refs", {"e1"}},
                         {"paragraphs", json::array({{{"text", "Early shifts suit me."}, {"source_refs", {"e1"}}}})},
                         {"closing", "Thank you."},
                         {"closing_source_refs", json::array()},
                         {"signoff", "Ada Baker"},
                         {"source_refs", {"e1"}},
                         {"validation_notes", json::array()},
                         {"requires_review", true}};
    answer_with(letter);
    json written = MUST(write_grounded_cover_letter(job_request(), "Ada Baker", "Hillside", services));
    EXPECT_EQ(written["status"], "completed");
    EXPECT_EQ(written["output"], letter);
    // One row for the résumé and one for the letter, both filed under the worker as task. The
    // count is taken before the refused request below is made.
    EXPECT_EQ(count("SELECT COUNT(*) FROM ai_requests WHERE task_id='w1' AND run_id='r1'"), 2);

    // A provider refusal is the coordinator's recorded result, handed back as it is.
    stub.reply({429, R"({"error":{"code":"insufficient_quota"}})"});
    // MUST passes here because a refusal is not a failed Result: it shows only in the status and
    // the error category of the returned JSON. Status 429 with the code insufficient_quota becomes
    // provider_quota.
    json refused = MUST(tailor_grounded_resume(job_request(), services));
    EXPECT_EQ(refused["status"], "failed");
    EXPECT_EQ(refused["errorCategory"], "provider_quota");
}

TEST_F(GroundedDocumentsTest, WithoutEvidenceNothingIsAsked) {
    GroundedJobDocumentRequest empty = job_request();
    // Everything else in the request stays valid, so the missing evidence alone causes the
    // refusal.
    empty.career_evidence.clear();
    auto resume = tailor_grounded_resume(empty, services);
    // The test has to stop here if the call succeeded, since the next line reads the error.
    ASSERT_FALSE(resume);
    EXPECT_EQ(resume.error(), "Confirmed career evidence is required before tailoring a resume");
    auto letter = write_grounded_cover_letter(empty, "Ada Baker", std::nullopt, services);
    ASSERT_FALSE(letter);
    EXPECT_EQ(letter.error(), "Confirmed career evidence is required before writing a cover letter");
    // The refusal comes before a request is recorded and before anything is sent, so both the
    // table and the stub stay empty.
    EXPECT_EQ(count("SELECT COUNT(*) FROM ai_requests"), 0);
    EXPECT_TRUE(stub.requests().empty());
}

}  // namespace
}  // namespace tovik::jobs
