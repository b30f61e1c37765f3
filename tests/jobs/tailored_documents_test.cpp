// Tailored résumés and cover letters end to end: their HTML, their preparation through the
// dispatcher against a loopback provider, the versions they keep and their review by
// version.

#include <gtest/gtest.h>

#include <string>

#include <nlohmann/json.hpp>

#include "ai/commands.h"
#include "ai/skills/skill_prompt.h"
#include "jobs/document_commands.h"
#include "jobs/tailored_document_html.h"
#include "../ai/ai_commands_fixture.h"

namespace tovik::jobs {
namespace {

using nlohmann::json;

// The model's content picks what to show, and the library supplies the facts. Entry "zz" matches
// no library entry and disappears, and entry "a" is headed "Analyst" from the library although the
// model's display title says "CEO". A summary of blanks gives no paragraph, and a bullet or skill
// whose value is a number is passed over without failing the rest.
TEST(TailoredDocumentHtml, ResumeFactsComeFromTheLibraryAndEveryTextIsEscaped) {
    records::CandidateCareerEntry a;
    a.id = "a";
    a.entry_type = "job";
    a.title = "Analyst";
    a.organization = "Hill & Co";
    a.end_date = "2021";
    const json content = json::parse(R"({"headline":"Data <lead>","summary":"  ",
        "entries":[{"entry_id":"zz","display_title":"Ignored"},{"entry_id":"a","display_title":"CEO",
                    "bullets":[{"text":"Grew \"sales\""},{"text":3}]}],
        "skills":[{"name":"SQL"},{"name":1},{"name":"R&D"}]})");
    // The headline differs from the job title here, so the title gets its own line above it. With
    // no start date, the meta line holds the end date alone, without a range mark.
    EXPECT_EQ(render_resume_html("Ada 'A' Baker", "Analyst", content, {a}),
              "<article class=\"tailored-resume-document\"><header><h1>Ada &#39;A&#39; Baker</h1><p>Analyst</p>"
              "<h2>Data &lt;lead&gt;</h2></header><section class=\"resume-entry\"><h3>Analyst</h3>"
              "<p class=\"resume-meta\">Hill &amp; Co \u00b7 2021</p><small>job</small><ul><li>Grew &quot;sales&quot;"
              "</li></ul></section><section><h3>Relevant skills</h3><p class=\"resume-skills\">SQL \u00b7 R&amp;D</p>"
              "</section></article>");
    // A headline equal to the job title (case and blanks aside) gives no role line.
    EXPECT_EQ(render_resume_html("Ada", " analyst ", json::parse(R"({"headline":"Analyst","summary":"Hi"})"), {}),
              "<article class=\"tailored-resume-document\"><header><h1>Ada</h1><h2>Analyst</h2>"
              "<p class=\"resume-summary\">Hi</p></header></article>");
}

// The model's salutation is discarded for "Dear Hiring Team,", so a name it made up cannot reach
// the letter. Its closing is kept only when it cites evidence; with an empty reference list the
// stock thanks take its place. The paragraph whose text is the number 5 is left out.
TEST(TailoredDocumentHtml, LettersUseAFixedSalutationAndOnlyAReferencedClosing) {
    const json content = json::parse(R"({"salutation":"Dear Ms Smith,","opening":"I bake.",
        "paragraphs":[{"text":"Early <shifts>."},{"text":5}],"closing":"Hire me now!","closing_source_refs":[]})");
    const std::string unreferenced = render_cover_letter_html("Ada & Bo", "Baker", std::string("Hill"), content);
    EXPECT_EQ(unreferenced,
              "<article class=\"tailored-cover-letter-document\"><header><h1>Cover letter</h1><p>Baker \u00b7 Hill</p>"
              "</header><p>Dear Hiring Team,</p><p>I bake.</p><p>Early &lt;shifts&gt;.</p><p>Thank you for your "
              "consideration.</p><p class=\"cover-letter-signoff\">Sincerely,<br>Ada &amp; Bo</p></article>");
    // Only the reference list changes between the two letters, so the different closing can come
    // from nothing else. One reference is enough.
    json referenced = content;
    referenced["closing_source_refs"] = {"e1"};
    const std::string html = render_cover_letter_html("Ada", "Baker", std::nullopt, referenced);
    EXPECT_NE(html.find("<p>Baker</p>"), std::string::npos);
    EXPECT_NE(html.find("<p>Hire me now!</p>"), std::string::npos);
    // An absent company drops the separator, but an empty string counts as a company that is
    // present: the separator stays with nothing after it.
    EXPECT_NE(render_cover_letter_html("Ada", "Baker", std::string(), content).find("<p>Baker \u00b7 </p>"),
              std::string::npos);
}

// Gives each test one worker with a saved job match, a linked profile and one career entry, and a
// stub that plays the provider. Tests queue a model answer with answer_with, run a command through
// the dispatcher, then check both its answer and the rows it left.
class TailoredDocumentsTest : public tovik::testing::AiCommandsFixture {
protected:
    // Built with the fixture, so it already exists when SetUp passes it to the document commands.
    std::shared_ptr<ai::execution::AiExecutionServices> services =
        std::make_shared<ai::execution::AiExecutionServices>();

    // The base set-up goes first, because the registrations and the rows below build on what it
    // prepares.
    void SetUp() override {
        AiCommandsFixture::SetUp();
        ai::register_commands(table);
        register_document_commands(table, services, {});
        ready_openai("sk-test-documents-0001");
        // Rows that others refer to are inserted first, so the batch holds whether or not foreign
        // keys are enforced. The values matter to the tests: 'job1' is marked as a job match while
        // the metadata of 'note1' is not JSON, the full name is a profile fact, and the only
        // career evidence is the job at Hillside Bank with its 40% highlight and the skill SQL.
        // The queue item has no description, which makes the result's 'Posting text' the posting.
        sql("INSERT INTO workers(id,name,purpose,created_at,updated_at) VALUES ('w1','Jobs','p',1,1);"
            "INSERT INTO worker_runs(id,worker_id,status,started_at,trigger_type,created_at) "
            "VALUES ('r1','w1','completed',1,'manual',1);"
            "INSERT INTO worker_results(id,worker_id,worker_run_id,title,source_url,content,metadata_json,created_at) "
            "VALUES ('job1','w1','r1','Data analyst','https://jobs.example/1','Posting text',"
            "'{\"resultKind\":\"job_match\"}',1);"
            "INSERT INTO worker_results(id,worker_id,worker_run_id,title,metadata_json,created_at) "
            "VALUES ('note1','w1','r1','Note','not json',1);"
            "INSERT INTO candidate_profiles(id,label,original_filename,mime_type,stored_path,content_hash,byte_size,"
            "created_at,updated_at) VALUES ('p1','Me','cv.pdf','application/pdf','x','h1',1,1,1);"
            "INSERT INTO worker_candidate_profiles VALUES ('w1','p1',1,1,1);"
            "INSERT INTO candidate_profile_facts(id,candidate_profile_id,fact_type,value,created_at,updated_at) "
            "VALUES ('f1','p1','full_name','Ada Baker',1,1);"
            "INSERT INTO candidate_career_entries(id,candidate_profile_id,entry_type,title,organization,"
            "highlights_json,skills_json,position,created_at,updated_at) VALUES ('a','p1','job','Analyst',"
            "'Hillside Bank','[\"Grew sales by 40% in 2021\"]','[\"SQL\"]',0,1,1);"
            "INSERT INTO job_application_queue(id,worker_id,worker_run_id,result_id,canonical_job_url,status,position,"
            "job_title,company,created_at,updated_at) VALUES ('q1','w1','r1','job1','https://jobs.example/1',"
            "'detail_ready',0,'Data analyst','Globex',1,1);");
    }
    // Writes straight to the database, past the commands, to set up states that no command in
    // these tests produces.
    void sql(const std::string& statements) {
        store::Database db = MUST(store::open_database());
        MUST(db.execute_batch(statements));
    }
    // An answer that passes the grounding checks as it stands. References name an entry and a part
    // of it, with a zero-based index for lists: "entry:a:highlight:0" is the first highlight of
    // entry "a". Changing the bullet leaves its references alone, so a test can make a claim its
    // cited evidence does not bear out.
    static json resume(std::string bullet = "Grew sales 40%") {
        // nlohmann::json turns a braced list into an object when every item is a pair starting
        // with a string, and into an array otherwise. The extra braces around the entry, bullet
        // and skill therefore make arrays holding one object. Empty lists need json::array(),
        // since bare braces would give null.
        return json{{"headline", "Data analyst"},
                    {"headline_source_refs", {"entry:a:identity"}},
                    {"summary", "Analyst at Hillside Bank"},
                    {"summary_source_refs", {"entry:a:identity"}},
                    {"entries", {{{"entry_id", "a"},
                                  {"display_title", "Analyst"},
                                  {"relevance_reason", "Reporting"},
                                  {"source_refs", {"entry:a:identity"}},
                                  {"bullets", {{{"text", bullet}, {"source_refs", {"entry:a:highlight:0"}}}}}}}},
                    {"skills", {{{"name", "SQL"}, {"source_refs", {"entry:a:skill:0"}}}}},
                    {"source_refs", {"entry:a:identity"}},
                    {"validation_notes", json::array()},
                    {"requires_review", false}};
    }
    // The opening joins two facts, the 40% and the employer, so it cites both the highlight and
    // the identity of entry "a". The closing cites nothing.
    static json letter() {
        return json{{"salutation", "Dear team,"},
                    {"opening", "I grew sales 40% at Hillside Bank"},
                    {"opening_source_refs", {"entry:a:highlight:0", "entry:a:identity"}},
                    {"paragraphs", {{{"text", "Analyst work with SQL"}, {"source_refs", {"entry:a:identity", "entry:a:skill:0"}}}}},
                    {"closing", "Thank you."},
                    {"closing_source_refs", json::array()},
                    {"signoff", "Ada"},
                    {"source_refs", {"entry:a:identity"}},
                    {"validation_notes", json::array()},
                    {"requires_review", false}};
    }
    // Has to come before the command that asks the model, as the stub answers with what was set
    // here.
    void answer_with(const json& output) { stub.reply({200, tovik::testing::responses_reply(output)}); }
    // For preparations expected to succeed. Tests of refusals use call instead, which returns the
    // text with its "ok:" or "error:" prefix.
    json prepare(const char* command) {
        return ok(command, R"({"input":{"workerId":"w1","resultId":"job1"}})");
    }
};

// Preparing again keeps the one résumé row and raises its version, and a review must name the
// version that was read. That stops an approval given to version 1 from landing on version 2.
TEST_F(TailoredDocumentsTest, AResumeIsStoredAsVersionsAndReviewedByTheVersionSeen) {
    // Having no résumé yet is an ordinary answer, null, and not an error.
    EXPECT_EQ(call("get_tailored_resume", R"({"workerId":"w1","resultId":"job1"})"), "ok:null");
    answer_with(resume());
    json first = prepare("prepare_tailored_resume");
    EXPECT_EQ(first["versionNumber"], 1);
    EXPECT_EQ(first["status"], "ready");
    EXPECT_EQ(first["generationOrigin"], "ai_grounded");
    EXPECT_EQ(first["sourceRefs"], json({"entry:a:identity"}));
    // The notes are gathered from the relevance reasons of the entries the model chose.
    EXPECT_EQ(first["selectionNotes"], json({"Reporting"}));
    EXPECT_EQ(first["selectedEntries"][0]["id"], "a");
    EXPECT_EQ(first["validation"]["outcome"], "valid");
    // The name comes from the profile's full_name fact; the model's answer carries none.
    EXPECT_NE(first["renderedHtml"].get<std::string>().find("<h1>Ada Baker</h1>"), std::string::npos);
    // Storing the résumé also moves the queue item on from 'detail_ready' and links it, so the two
    // must stay in step.
    EXPECT_EQ(text("SELECT status||' '||tailored_resume_id FROM job_application_queue WHERE id='q1'"),
              "resume_ready " + first["id"].get<std::string>());
    // The posting the model saw is the queue item's description or, without one, the result's content.
    EXPECT_NE(stub.requests().back().body.find("Posting text"), std::string::npos);

    // The new bullet adds 2021, which the cited highlight also contains, so it is still supported.
    answer_with(resume("Grew sales 40% in 2021"));
    json second = prepare("prepare_tailored_resume");
    EXPECT_EQ(second["id"], first["id"]);
    EXPECT_EQ(second["createdAt"], first["createdAt"]);
    EXPECT_EQ(second["versionNumber"], 2);
    EXPECT_EQ(count("SELECT COUNT(*) FROM tailored_resumes"), 1);

    const std::string id = first["id"];
    auto review = [&](int version, const char* action) {
        return call("review_tailored_resume", json{{"input", {{"id", id}, {"versionNumber", version}, {"action", action}}}}.dump());
    };
    // The current version is 2, so a review of version 1 is refused. An unknown action on the
    // right version is refused too, and neither touches the status.
    EXPECT_EQ(review(1, "approve"), "error:This document has changed. Reopen the job to review its current version.");
    EXPECT_EQ(review(2, "publish"), "error:Choose approve or request changes.");
    EXPECT_EQ(text("SELECT status FROM tailored_resumes"), "ready");
    EXPECT_TRUE(review(2, "approve").starts_with("ok:"));
    EXPECT_EQ(text("SELECT status FROM tailored_resumes"), "approved");
    // Approval is not final: the same version can still be sent back for changes.
    EXPECT_TRUE(review(2, "request_changes").starts_with("ok:"));
    EXPECT_EQ(text("SELECT status FROM tailored_resumes"), "changes_requested");
    EXPECT_EQ(call("review_tailored_resume", R"({"input":{"id":"nope","versionNumber":1,"action":"approve"}})"),
              "error:This r\u00e9sum\u00e9 is no longer available.");

    // A résumé made for another profile is no longer the worker's.
    sql("INSERT INTO candidate_profiles(id,label,original_filename,mime_type,stored_path,content_hash,byte_size,"
        "created_at,updated_at) VALUES ('p2','Other','cv2.pdf','application/pdf','y','h2',1,1,1);"
        "UPDATE worker_candidate_profiles SET candidate_profile_id='p2'");
    EXPECT_EQ(call("get_tailored_resume", R"({"workerId":"w1","resultId":"job1"})"), "ok:null");
    // Version 2 is still the current one, yet the review is refused, because the worker's profile
    // is no longer the one the résumé was made for.
    EXPECT_EQ(review(2, "approve"), "error:This document has changed. Reopen the job to review its current version.");
}

// Refusals must leave no trace: no résumé or letter row, and a queue item still at 'detail_ready'.
TEST_F(TailoredDocumentsTest, AnUnsupportedClaimIsNeverStored) {
    // The failure is written without the "error:" prefix, which is added at the comparison.
    struct Case {
        const char* name;
        json output;
        std::string failure;
    } cases[] = {
        {"inflated number", resume("Grew sales 90%"),
         "AI r\u00e9sum\u00e9 tailoring stopped safely: The resume introduced an unsupported number: 90%"},
        {"invented employer", resume("Led sales teams at Globex Corporation worldwide"),
         "AI r\u00e9sum\u00e9 tailoring stopped safely: A resume claim was not sufficiently grounded in its cited "
         "career evidence"},
    };
    // Both bullets cite the highlight "Grew sales by 40% in 2021". The first fails on its number,
    // as 90% is not there. The second has no number and fails on its words: Globex is the company
    // offering the job, not one in the career evidence.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        answer_with(c.output);
        EXPECT_EQ(call("prepare_tailored_resume", R"({"input":{"workerId":"w1","resultId":"job1"}})"),
                  "error:" + c.failure);
    }
    // The result exists and belongs to the worker, but its metadata does not mark it as a job
    // match. No model answer is queued for this call or the next.
    EXPECT_EQ(call("prepare_tailored_resume", R"({"input":{"workerId":"w1","resultId":"note1"}})"),
              "error:Tailored r\u00e9sum\u00e9s can only be prepared for saved job matches");
    // Without the fact there is no confirmed name to sign a document with, so preparation is
    // refused even though the rest of the profile is intact.
    sql("DELETE FROM candidate_profile_facts");
    EXPECT_EQ(call("prepare_tailored_cover_letter", R"({"input":{"workerId":"w1","resultId":"job1"}})"),
              "error:Confirm your full name in the career profile before preparing application documents.");
    EXPECT_EQ(count("SELECT COUNT(*) FROM tailored_resumes") + count("SELECT COUNT(*) FROM tailored_cover_letters"), 0);
    EXPECT_EQ(text("SELECT status FROM job_application_queue"), "detail_ready");
}

// The library's entries beyond the first are ordinary ones: a job with its employer, place
// and dates and two short bullets.
TEST_F(TailoredDocumentsTest, TheTokenEstimateIsWhatTheProviderReceivesAndARefusalNamesTheLimit) {
    // The count includes entry "a" from the fixture, so 14 means 13 added entries.
    struct Case {
        const char* name;
        int entries;
        std::string answer;  // "ok" or the refusal
    } cases[] = {
        {"14 ordinary entries", 14, "ok"},
        {"30 ordinary entries", 30,
         "error:AI r\u00e9sum\u00e9 tailoring stopped safely: The selected prompt and required input exceed the "
         "8000-token input limit"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Each case starts again from entry "a" alone. Versions go before the résumés they belong
        // to.
        sql("DELETE FROM tailored_resume_versions; DELETE FROM tailored_resumes; "
            "DELETE FROM candidate_career_entries WHERE id<>'a'");
        for (int i = 1; i < c.entries; ++i) {
            const std::string n = std::to_string(i);
            // The month is 1 + i % 9, which stays between 1 and 9 and so fits after the written
            // zero: entry 8 starts in 2015-09 and entry 9 in 2015-01. The number also serves as
            // position, placing these entries after "a" at 0.
            sql("INSERT INTO candidate_career_entries(id,candidate_profile_id,entry_type,title,organization,location,"
                "start_date,end_date,highlights_json,position,created_at,updated_at) VALUES ('e" +
                n + "','p1','job','Reporting analyst " + n + "','Northwind Traders " + n + "','Leeds','2015-0" +
                std::to_string(1 + i % 9) + "','2017-06',"
                "'[\"Built the weekly sales report for 12 stores\",\"Cut the monthly close from 5 days to 3\"]'," + n +
                ",1,1)");
        }
        // The stub keeps its requests across cases, so only the difference tells what this case
        // sent.
        const std::size_t requests_before = stub.requests().size();
        answer_with(resume());
        const std::string answer = call("prepare_tailored_resume", R"({"input":{"workerId":"w1","resultId":"job1"}})");
        // A success carries the whole document, so it is shortened to "ok", while a refusal is
        // compared in full.
        EXPECT_EQ(answer.starts_with("ok:") ? "ok" : answer, c.answer);
        if (c.answer != "ok") {
            // The limit is checked before anything is sent, so a refused preparation costs no
            // provider call.
            EXPECT_EQ(stub.requests().size(), requests_before);
            continue;
        }
        // What the provider received: the instructions, the input as the user message and the
        // output schema, each estimated as the coordinator estimates a text.
        ASSERT_EQ(stub.requests().size(), requests_before + 1);
        const json body = json::parse(stub.requests().back().body);
        const std::uint64_t received =
            ai::skills::estimate_text_tokens(body["input"][0]["content"][0]["text"].get<std::string>()) +
            ai::skills::estimate_text_tokens(body["input"][1]["content"][0]["text"].get<std::string>()) +
            ai::skills::estimate_json_tokens(body["text"]["format"]["schema"]);
        // The newest row belongs to this case's request. Its stored estimate must equal the sum of
        // the three parts exactly, so text added to the request without being counted would fail
        // here.
        EXPECT_EQ(count("SELECT input_token_estimate FROM ai_requests ORDER BY rowid DESC LIMIT 1"),
                  static_cast<std::int64_t>(received));
    }
}

// Letters follow the same version rules as résumés, but their review takes a document reference
// with a kind, and the queue item links them in a column of their own.
TEST_F(TailoredDocumentsTest, ACoverLetterIsStoredLinkedAndReviewedByReference) {
    // Only this flag differs from the plain letter, and it alone makes the status
    // "review_required" instead of "ready".
    json review_asked = letter();
    review_asked["requires_review"] = true;
    answer_with(review_asked);
    json first = prepare("prepare_tailored_cover_letter");
    EXPECT_EQ(first["versionNumber"], 1);
    EXPECT_EQ(first["status"], "review_required");
    EXPECT_EQ(first["company"], "Globex");
    EXPECT_NE(first["renderedHtml"].get<std::string>().find("Data analyst \u00b7 Globex"), std::string::npos);
    EXPECT_EQ(text("SELECT tailored_cover_letter_id FROM job_application_queue"), first["id"]);
    EXPECT_EQ(ok("get_tailored_cover_letter", R"({"workerId":"w1","resultId":"job1"})"), first);

    json reference = {{"kind", "cover_letter"}, {"id", first["id"]}, {"workerId", "w1"}, {"resultId", "job1"},
                      {"versionNumber", 1}};
    // Everything but the kind is right, so the refusal shows that the kind is checked and not just
    // the id.
    json resume_ref = reference;
    resume_ref["kind"] = "resume";
    EXPECT_EQ(call("review_tailored_cover_letter", json{{"document", resume_ref}, {"action", "approve"}}.dump()),
              "error:Choose a cover letter to review.");
    json approved = ok("review_tailored_cover_letter", json{{"document", reference}, {"action", "approve"}}.dump());
    EXPECT_EQ(approved["status"], "approved");

    json unsupported = letter();
    // Entry "a" exists but has no such part, so a reference must match a known piece of evidence
    // as a whole. The failed attempt adds no version and leaves the earlier approval standing.
    unsupported["paragraphs"][0]["source_refs"] = {"entry:a:invented"};
    answer_with(unsupported);
    EXPECT_EQ(call("prepare_tailored_cover_letter", R"({"input":{"workerId":"w1","resultId":"job1"}})"),
              "error:AI cover-letter writing stopped safely: The resume cited unknown evidence entry:a:invented");
    EXPECT_EQ(count("SELECT COUNT(*) FROM tailored_cover_letter_versions"), 1);
    EXPECT_EQ(text("SELECT status FROM tailored_cover_letters"), "approved");

    // A document without versions is reviewed at version 0, with its own HTML; approving
    // one that has no readable body is refused and changes nothing.
    sql("DELETE FROM tailored_cover_letter_versions; UPDATE tailored_cover_letters SET current_version_id=NULL,"
        "status='ready',rendered_html='<p>old</p>'");
    reference["versionNumber"] = 0;
    EXPECT_EQ(call("review_tailored_cover_letter", json{{"document", reference}, {"action", "approve"}}.dump()),
              "error:The saved document has no readable body.");
    EXPECT_EQ(text("SELECT status FROM tailored_cover_letters"), "ready");
    // Asking for changes needs no readable body, so it succeeds where approval was refused. With
    // no version to describe it, the document reports the legacy origin and outcome.
    json legacy = ok("review_tailored_cover_letter", json{{"document", reference}, {"action", "request_changes"}}.dump());
    EXPECT_EQ(legacy["generationOrigin"], "legacy_deterministic");
    EXPECT_EQ(legacy["validation"], json({{"outcome", "legacy"}}));
    EXPECT_EQ(legacy["status"], "changes_requested");
}

}  // namespace
}  // namespace tovik::jobs
