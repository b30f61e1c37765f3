// A saved job's documents in one read, the Word export of a pinned version, and putting a
// reviewed job into the application queue: main paths, refusals and the version guards,
// through the dispatcher; the export also through it, against a home folder of its own.

#include "jobs/reviewed_jobs.h"

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <fstream>
#include <optional>
#include <string>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "jobs/deep_markup.h"
#include "jobs/document_commands.h"
#include "jobs/queue_commands.h"
#include "store/sqlite/query.h"
#include "../ai/ai_commands_fixture.h"

namespace tovik::jobs {
namespace {

using nlohmann::json;

// Checks the saved job commands by sending them through the dispatcher table and comparing the
// answer as text, ok: with JSON or error: with a sentence; some exports call export_job_document
// directly to choose the folder. Each test starts from one live job with a bound profile and the
// approved résumé tr1 at version 2, then changes single rows by SQL to bring about one refusal at
// a time. After a refusal the tests look at the tables or the folder as well, since an error must
// leave nothing behind. Tests that review a résumé register the document commands first.
constexpr const char* k_resume_html =
    "<article class=\"tailored-resume-document\"><h1>Ada Baker</h1><p>Analyst</p></article>";

class ReviewedJobs : public tovik::testing::AiCommandsFixture {
protected:
    void SetUp() override {
        // The base fixture goes first, because the lines below use its command table and the
        // database.
        AiCommandsFixture::SetUp();
        register_queue_commands(table);
        // These rows form one chain: an assistant worker, its live run, a result marked job_match,
        // and a profile bound to the worker with two approved facts. Later tests break single
        // links of it, such as the run's execution mode or the binding, and expect the answer to
        // change.
        sql("INSERT INTO workers(id,name,purpose,template_id,template_version,created_at,updated_at) "
            "VALUES ('w1','Jobs','p','job-application-assistant',1,1,1);"
            "INSERT INTO worker_runs(id,worker_id,status,started_at,trigger_type,execution_mode,created_at) "
            "VALUES ('r1','w1','completed',1,'manual','live',1);"
            "INSERT INTO worker_results(id,worker_id,worker_run_id,title,source_url,metadata_json,created_at) "
            "VALUES ('job1','w1','r1','Data analyst','https://boards.greenhouse.io/acme/1',"
            "'{\"resultKind\":\"job_match\"}',1);"
            "INSERT INTO candidate_profiles(id,label,original_filename,mime_type,stored_path,content_hash,byte_size,"
            "created_at,updated_at) VALUES ('p1','Me','cv.pdf','application/pdf','x','h1',1,1,1);"
            "INSERT INTO worker_candidate_profiles VALUES ('w1','p1',1,1,1);"
            "INSERT INTO candidate_profile_facts(id,candidate_profile_id,fact_type,value,approved,created_at,"
            "updated_at) VALUES ('f1','p1','full_name','Ada Baker',1,1,1),('f2','p1','email','ada@example.com',1,1,1);");
        // Two versions give the tests a stale one to pin, 1, beside the current one, 2.
        add_document("resume", "tr1", "approved", 2);
    }
    // Opens a connection of its own for each call and runs several statements parted by
    // semicolons, which the setup texts of the cases rely on.
    void sql(const std::string& statements) {
        store::Database db = MUST(store::open_database());
        MUST(db.execute_batch(statements));
    }
    // A document of job1 for p1 with versions 1..`versions`, the last one current.
    void add_document(const std::string& kind, const std::string& id, const std::string& status, int versions) {
        const bool resume = kind == "resume";
        const std::string table = resume ? "tailored_resumes" : "tailored_cover_letters";
        const std::string html = resume ? k_resume_html
                                        : "<article class=\"tailored-cover-letter-document\"><p>Dear team,</p></article>";
        // Only the résumé table has the two selection columns, so their names and values are added
        // together or not at all. The values are joined into the statement, so none may hold a
        // single quote; HTML that does goes in through set_resume_html.
        sql("INSERT INTO " + table + "(id,worker_id,worker_run_id,result_id,candidate_profile_id,job_title,status," +
            (resume ? "selected_entry_ids_json,selection_notes_json," : "") + "rendered_html,created_at,updated_at) " +
            "VALUES ('" + id + "','w1','r1','job1','p1','Data analyst','" + status + "'," +
            (resume ? "'[]','[]'," : "") + "'" + html + "',1,1)");
        // Dropping the last letter turns the table name into the singular that its version table
        // is built on: tailored_resumes gives tailored_resume_versions and the column
        // tailored_resume_id. Version ids are the document's id with the number, such as tr1-v2.
        for (int n = 1; n <= versions; ++n)
            sql("INSERT INTO " + table.substr(0, table.size() - 1) + "_versions(id," + table.substr(0, table.size() - 1) +
                "_id,version_number,origin," + (resume ? "resume_json" : "letter_json") +
                ",rendered_html,created_at) VALUES ('" + id + "-v" + std::to_string(n) + "','" + id + "'," +
                std::to_string(n) + ",'ai','{}','" + html + "',1)");
        // Set last, when the version row it names exists. This needs at least one version, since
        // with none the id would end in v0 and name no row.
        sql("UPDATE " + table + " SET current_version_id='" + id + "-v" + std::to_string(versions) + "' WHERE id='" +
            id + "'");
    }
    // Each document is pinned by its id and version number. Without a second argument coverLetter
    // is sent as null, meaning that the caller saw no letter.
    std::string prepare(const json& resume, const json& letter = nullptr) {
        return call("prepare_reviewed_job",
                    json{{"workerId", "w1"}, {"resultId", "job1"}, {"resume", resume}, {"coverLetter", letter}}.dump());
    }
    // The stored HTML of the résumé's current version.
    void set_resume_html(const std::string& html) {
        store::Database db = MUST(store::open_database());
        // The id is that of the version SetUp makes current, so this works for tr1 at version 2
        // only. The HTML is bound as a value and may hold quotes of either kind. The copy in
        // tailored_resumes stays as it was; the readers tested here follow the version row.
        MUST(store::execute(db, "UPDATE tailored_resume_versions SET rendered_html=?1 WHERE id='tr1-v2'", html));
    }
    // Always pins version 2, the current one, so an error comes from the document's content or
    // status and not from a stale version.
    std::string review_resume(const char* action) {
        return call("review_tailored_resume",
                    json{{"input", {{"id", "tr1"}, {"versionNumber", 2}, {"action", action}}}}.dump());
    }
    // Puts the row into one string that a test can compare at once. The document ids may be NULL,
    // and in SQL joining a NULL makes the whole string NULL, so each of them becomes a dash.
    std::string queue_row() {
        return text("SELECT status||' '||position||' '||connector_id||' '||COALESCE(tailored_resume_id,'-')||' '||"
                    "COALESCE(tailored_cover_letter_id,'-') FROM job_application_queue");
    }
};

TEST_F(ReviewedJobs, DocumentsViewTellsTheProfileTheQueueStatusAndBothDocuments) {
    json view = ok("get_job_documents", R"({"workerId":"w1","resultId":"job1"})");
    EXPECT_EQ(view["hasCandidateProfile"], true);
    // No queue row exists yet, which the view reports as available.
    EXPECT_EQ(view["applicationStatus"], "available");
    EXPECT_EQ(view["resume"]["id"], "tr1");
    EXPECT_EQ(view["resume"]["versionNumber"], 2);
    EXPECT_TRUE(view["cover_letter"].is_null());

    // From here the job has a queue row, and the view gives the status of that row instead of
    // available.
    sql("INSERT INTO job_application_queue(id,worker_id,worker_run_id,result_id,canonical_job_url,status,position,"
        "job_title,created_at,updated_at) VALUES ('q1','w1','r1','job1','x','detail_ready',0,'Data analyst',1,1)");
    EXPECT_EQ(ok("get_job_documents", R"({"workerId":"w1","resultId":"job1"})")["applicationStatus"], "detail_ready");
    // A result that no live run saved as a job: no status, the documents still shown.
    sql("UPDATE worker_runs SET execution_mode='test_step'");
    view = ok("get_job_documents", R"({"workerId":"w1","resultId":"job1"})");
    EXPECT_TRUE(view["applicationStatus"].is_null());
    EXPECT_EQ(view["resume"]["id"], "tr1");
    // Without a bound profile the documents of the old profile are not the job's.
    sql("DELETE FROM worker_candidate_profiles");
    view = ok("get_job_documents", R"({"workerId":"w1","resultId":"job1"})");
    EXPECT_EQ(view["hasCandidateProfile"], false);
    EXPECT_TRUE(view["resume"].is_null());
}

TEST_F(ReviewedJobs, ExportSavesOnlyTheCurrentReviewedVersion) {
    tovik::testing::TempFolder downloads;
    store::Database db = MUST(store::open_database());
    // Names the kind, document, worker, job and version, in that order; the cases below change
    // only the version.
    records::DocumentRef reference{records::DocumentKind::resume, "tr1", "w1", "job1", 2};
    EXPECT_EQ(MUST(export_job_document(db, reference, downloads.path())), "Resume Data analyst v2.docx");
    // A second export of the same version keeps the first file and puts the count before the
    // extension.
    EXPECT_EQ(MUST(export_job_document(db, reference, downloads.path())), "Resume Data analyst v2 (2).docx");

    struct Case {
        const char* name;
        const char* setup;
        int64_t version;
        const char* refusal;
    };
    // The cases share one database, so each builds on the rows the one before it left. The last
    // sets the status back to approved, so that the newly bound profile p2 is the only reason left
    // to refuse.
    const Case cases[] = {
        {"older version", "", 1, "This document has changed. Reopen the job to review its current version."},
        {"awaiting review", "UPDATE tailored_resumes SET status='review_required'", 2,
         "Review and approve this version before exporting it."},
        {"changes requested", "UPDATE tailored_resumes SET status='changes_requested'", 2,
         "Review and approve this version before exporting it."},
        {"another profile bound",
         "UPDATE tailored_resumes SET status='approved';"
         "INSERT INTO candidate_profiles(id,label,original_filename,mime_type,stored_path,content_hash,byte_size,"
         "created_at,updated_at) VALUES ('p2','New','cv.pdf','application/pdf','x','h2',1,1,1);"
         "UPDATE worker_candidate_profiles SET candidate_profile_id='p2'",
         2, "This document has changed. Reopen the job to review its current version."},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        sql(c.setup);
        reference.version_number = c.version;
        auto exported = export_job_document(db, reference, downloads.path());
        // A successful export is turned into text starting with saved, so it cannot match a
        // refusal and the failure message shows the file name.
        EXPECT_EQ(exported ? "saved " + *exported : exported.error(), c.refusal);
    }
    // The two files are those of the exports at the top; none of the four refusals added one.
    EXPECT_EQ(std::distance(std::filesystem::directory_iterator(downloads.path()), {}), 2);
}

// Every command that reads a stored document's paragraphs (the approval, the Word export,
// the hand-over to guided apply) refuses a résumé nested a hundred thousand levels deep
// with the reader's sentence and changes nothing; the same résumé written flat passes.
TEST_F(ReviewedJobs, EveryReaderRefusesADocumentNestedTooDeepAndReadsItWrittenFlat) {
    register_document_commands(table, std::make_shared<ai::execution::AiExecutionServices>(), {});
    tovik::testing::TempFolder downloads;
    // The heading sits inside all the nested elements, so the document has its root and visible
    // text, and depth alone is the reason to refuse it.
    const std::string deep = "<article class=\"tailored-resume-document\">" +
                             testing::nested("<div>", "</div>", testing::k_deep, "<h1>Ada Baker</h1>") + "</article>";
    struct Reader {
        const char* name;
        std::function<std::string()> read;  // "ok" or the refusal
    };
    const Reader readers[] = {
        {"approval",
         [&] {
             // The approval answers with more than the word ok, so a success is cut down to that
             // word and the three readers can be compared alike.
             const std::string answer = review_resume("approve");
             return answer.starts_with("ok:") ? std::string("ok") : answer;
         }},
        {"Word export",
         [&] {
             store::Database db = MUST(store::open_database());
             // Called directly rather than through the dispatcher, so the file goes to the test's
             // folder. The error prefix is added by hand to match what the dispatcher's answers
             // look like.
             auto saved = export_job_document(db, {records::DocumentKind::resume, "tr1", "w1", "job1", 2},
                                              downloads.path());
             return saved ? std::string("ok") : "error:" + saved.error();
         }},
        {"guided apply", [&] {
             const std::string answer = prepare({{"id", "tr1"}, {"versionNumber", 2}});
             return answer.starts_with("ok:") ? std::string("ok") : answer;
         }},
    };
    // Each reader meets the deep document first and the flat one straight after, with nothing else
    // changed, so the refusal can only come from the stored HTML. The résumé is already approved
    // from SetUp, and approving it again is accepted.
    for (const Reader& reader : readers) {
        SCOPED_TRACE(reader.name);
        set_resume_html(deep);
        EXPECT_EQ(reader.read(), "error:Cannot read this document.");
        EXPECT_EQ(text("SELECT status FROM tailored_resumes"), "approved");
        EXPECT_EQ(count("SELECT COUNT(*) FROM job_application_attempts"), 0);
        EXPECT_EQ(std::distance(std::filesystem::directory_iterator(downloads.path()), {}), 0);
        set_resume_html(k_resume_html);
        EXPECT_EQ(reader.read(), "ok");
        // What the reader wrote is undone for the next one.
        sql("DELETE FROM job_application_attempts; DELETE FROM job_application_queue;");
        // The next reader expects an empty folder, so the exported file has to go; the folder
        // itself is made again because the export writes into it.
        std::filesystem::remove_all(downloads.path());
        std::filesystem::create_directories(downloads.path());
    }
}

// Markup that once ended the whole program inside the HTML parser (svg or math content in
// a table) is refused by every command that reads a stored document's paragraphs, with the
// reader's sentence and nothing changed. Each reading runs in a child process, so a reader
// that still hands the markup to the parser fails this test instead of ending the tests.
// Each reader runs in a child process, started afresh: a child forked from a test program
// whose earlier tests left threads behind has no dispatcher thread to answer it, and ends
// by a signal in what those threads held.
TEST_F(ReviewedJobs, EveryReaderRefusesSvgOrMathMarkupThatStopsTheParserAndChangesNothing) {
    // In this style the child runs the test again from its beginning up to the one exit check it
    // was started for. Everything before that check must therefore be repeatable and may not
    // depend on what the parent did.
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    register_document_commands(table, std::make_shared<ai::execution::AiExecutionServices>(), {});
    tovik::testing::TempFolder downloads;
    // The article is left open here, and each document below adds its own ending.
    const std::string root = "<article class=\"tailored-resume-document\"><h1>Ada Baker</h1>";
    const std::string documents[] = {
        root + "<table><math><select><mi><select><table></article>",
        root + "<table><svg><title><![CDATA[>]]>x</table></article>",
        root + "<table><math><th><ms><select></table></article>",
    };
    struct Reader {
        const char* name;
        std::function<std::string()> read;  // the answer
    };
    // These give the whole answer, also on success, so that the child can print what it got
    // instead of the expected sentence.
    const Reader readers[] = {
        {"approval", [&] { return review_resume("approve"); }},
        {"Word export",
         [&] {
             store::Database db = MUST(store::open_database());
             auto saved = export_job_document(db, {records::DocumentKind::resume, "tr1", "w1", "job1", 2},
                                              downloads.path());
             return saved ? "ok:" + *saved : "error:" + saved.error();
         }},
        {"guided apply", [&] { return prepare({{"id", "tr1"}, {"versionNumber", 2}}); }},
    };
    for (const std::string& html : documents) {
        for (const Reader& reader : readers) {
            SCOPED_TRACE(std::string(reader.name) + " of " + html);
            // The approval needs a document waiting for review; the others an approved one.
            sql(std::string("UPDATE tailored_resumes SET status='") +
                (std::string_view(reader.name) == "approval" ? "ready" : "approved") + "'");
            // Read after the update above, so the comparison holds for either starting status,
            // ready or approved.
            const std::string status = text("SELECT status FROM tailored_resumes");
            set_resume_html(html);
            // The parent never calls the reader; the child does, and it also checks the answer,
            // the status, both tables and the folder, because it alone sees what the call did. It
            // reports by its exit code, 0 when all is as expected and 1 otherwise. A child ended
            // by a signal has not exited with 0, so that fails the check too.
            EXPECT_EXIT(
                {
                    const std::string answer = reader.read();
                    const bool unchanged = text("SELECT status FROM tailored_resumes") == status &&
                                           count("SELECT COUNT(*) FROM job_application_attempts") == 0 &&
                                           count("SELECT COUNT(*) FROM job_application_queue") == 0 &&
                                           std::filesystem::is_empty(downloads.path());
                    const bool right = answer == "error:Cannot read this document." && unchanged;
                    if (!right)
                        std::fprintf(stderr, "%s (unchanged: %d)\n", answer.c_str(), unchanged);
                    std::exit(right ? 0 : 1);
                },
                ::testing::ExitedWithCode(0), "");
        }
    }
}

// An approval reads the document as the Word export does: the root element of the kind's
// class, found by the parser wherever its attribute stands, holding a heading, paragraph,
// list item or small text with visible text.
TEST_F(ReviewedJobs, AResumeIsApprovedOnlyWhenTheWordExportFindsTextInIt) {
    register_document_commands(table, std::make_shared<ai::execution::AiExecutionServices>(), {});
    struct Case {
        const char* name;
        const char* html;
        const char* refusal;  // nullptr: approved
    };
    // The cases fall into three groups. In the first the root is found but holds no visible text
    // in an element that counts, as with the loose words in a plain div. In the second no element
    // carries the class, even if a comment spells it out. In the third the approval goes through,
    // also when the root is another element, has several classes or uses single quotes.
    const Case cases[] = {
        {"empty root", "<div class=\"tailored-resume-document\"></div>", "The saved document is empty."},
        {"white space paragraph", "<article class=\"tailored-resume-document\"><p> \n\t</p><li></li></article>",
         "The saved document is empty."},
        {"text in a div outside any selected element",
         "<div class=\"tailored-resume-document\"><div>Loose words</div></div>", "The saved document is empty."},
        {"no root", "<article><p>Ada Baker</p></article>", "The saved document has no readable body."},
        {"the class only in a comment", "<!-- class=\"tailored-resume-document\" --><p>Ada Baker</p>",
         "The saved document has no readable body."},
        {"no HTML at all", "", "The saved document has no readable body."},
        {"a real paragraph", "<article class=\"tailored-resume-document\"><p>Ada Baker</p></article>", nullptr},
        {"the root among other classes", "<section class='cv tailored-resume-document'><h1>Ada</h1></section>",
         nullptr},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // The case before ended by asking for changes, so the status is put back to one that can
        // be approved.
        sql("UPDATE tailored_resumes SET status='ready'");
        set_resume_html(c.html);
        const std::string answer = review_resume("approve");
        if (c.refusal) {
            EXPECT_EQ(answer, std::string("error:") + c.refusal);
            // A refused approval must leave the document waiting for review.
            EXPECT_EQ(text("SELECT status FROM tailored_resumes"), "ready");
        } else {
            EXPECT_TRUE(answer.starts_with("ok:")) << answer;
            EXPECT_EQ(text("SELECT status FROM tailored_resumes"), "approved");
        }
        // Sending a document back for changes never reads it.
        EXPECT_TRUE(review_resume("request_changes").starts_with("ok:"));
    }
}

// GLib reads HOME and the user-dirs file once per process, so each home the command meets
// gets a fresh process of its own.
TEST_F(ReviewedJobs, ExportThroughTheDispatcherWritesIntoTheDownloadsFolderItFinds) {
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    // The same five fields as the DocumentRef of the direct export, under the names the command
    // expects in its JSON.
    const json reference = {{"kind", "resume"}, {"id", "tr1"}, {"workerId", "w1"}, {"resultId", "job1"},
                            {"versionNumber", 2}};
    struct Case {
        const char* name;
        bool home;
        bool downloads_is_a_file;
        json document;
        std::string answer;
        const char* written;  // the one file then in Downloads, or "" for none
    };
    json older = reference;
    older["versionNumber"] = 1;
    // Only the kind differs, the id stays tr1. No letter has that id, and the answer is the same
    // sentence as for a stale version.
    json letter = reference;
    letter["kind"] = "cover_letter";
    // Only the first case writes a file, and the Downloads folder does not exist before it: the
    // command has to create it. The two stale references are refused by their content, the last
    // two by the state of the home folder.
    const Case cases[] = {
        {"a new Downloads folder", true, false, reference, "ok:\"Resume Data analyst v2.docx\"",
         "Resume Data analyst v2.docx"},
        {"an older version", true, false, older,
         "error:This document has changed. Reopen the job to review its current version.", ""},
        {"a letter the job does not have", true, false, letter,
         "error:This document has changed. Reopen the job to review its current version.", ""},
        {"Downloads is a file", true, true, reference, "error:Tovik could not open the Downloads folder.", ""},
        {"no home at all", false, false, reference, "error:Your Downloads folder is unavailable.", ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        tovik::testing::TempFolder home;
        // The folder stays empty and XDG_CONFIG_HOME points to it, so no user-dirs file is found
        // and the settings of whoever runs the tests cannot send the export elsewhere.
        std::filesystem::create_directories(home.path() / "config");
        // A plain file in the folder's place makes it impossible to open or create Downloads.
        if (c.downloads_is_a_file)
            std::ofstream(home.path() / "Downloads") << "not a folder";
        // Both variables must be set before the command runs in the child, since GLib keeps what
        // it reads first. They are put in place anew for each case.
        tovik::testing::ScopedEnvironment home_variable{
            "HOME", c.home ? std::optional<std::string>(home.path().string()) : std::nullopt};
        tovik::testing::ScopedEnvironment config{"XDG_CONFIG_HOME", (home.path() / "config").string()};
        // The child joins the names of all files in Downloads, so one file too many shows up as a
        // different text. The error code makes a missing folder read as an empty one, which is
        // right for the refusals that create nothing. Where Downloads is itself a file, the
        // listing is skipped.
        EXPECT_EXIT(
            {
                const std::string answer = call("export_job_document", json{{"document", c.document}}.dump());
                std::string written;
                std::error_code ignored;
                if (!c.downloads_is_a_file)
                    for (const auto& entry : std::filesystem::directory_iterator(home.path() / "Downloads", ignored))
                        written += entry.path().filename().string();
                const bool right = answer == c.answer && written == c.written;
                if (!right)
                    std::fprintf(stderr, "%s [%s]\n", answer.c_str(), written.c_str());
                std::exit(right ? 0 : 1);
            },
            ::testing::ExitedWithCode(0), "");
    }
}

// The queue holds the candidate's applications, so both queue reads answer only the
// workspace page itself; each reads its arguments by their names.
TEST_F(ReviewedJobs, TheQueueReadsAnswerTheWorkspaceAndReadTheirArguments) {
    // Time 5 and position 0 are the values that the cursor case below repeats together with the
    // id, so the page after this row is empty.
    sql("INSERT INTO job_application_queue(id,worker_id,worker_run_id,result_id,canonical_job_url,status,position,"
        "job_title,company,created_at,updated_at) VALUES ('q1','w1','r1','job1','https://boards.greenhouse.io/acme/1',"
        "'detail_ready',0,'Data analyst','Globex',5,5)");
    // Unlike call, this lets a case choose the label and address the command comes from. The
    // dispatch has to recognise the command, and the answer is read only after waiting for it.
    auto from = [&](const char* label, std::optional<std::string> url, const char* command, const json& body) {
        auto test_call = ipc::testing::make_call(label, std::move(url), command, body.dump().c_str());
        EXPECT_TRUE(table.dispatch_command(test_call.call));
        EXPECT_TRUE(test_call.answer->wait());
        return test_call.answer->describe();
    };
    // The blanks around the text and its capitals must not matter: it still finds Data analyst.
    // The row also passes the active filter, so detail_ready counts as active.
    const json page = {{"workerId", "w1"}, {"query", " ANALYST "}, {"activeOnly", true}};
    // The queue row is q1, while the answer expected below carries job1, the saved result behind
    // it.
    const json result = {{"workerId", "w1"}, {"queueId", "q1"}};
    const std::string workspace = ipc::testing::workspace_url;
    const std::string refused = "error:This action is available only from the local Tovik workspace.";
    // Two things vary: the arguments and the caller. A missing activeOnly is an error that names
    // the key, while a missing before simply means the first page; a cursor without its time is
    // refused rather than filled in. A website pane is turned away even with good arguments, and a
    // caller without an address gets a sentence of its own.
    struct Case {
        const char* name;
        const char* label;
        std::optional<std::string> url;
        const char* command;
        json body;
        std::string answer;  // the whole answer, or its start when it ends in "…"
    } cases[] = {
        {"a page of the queue", "workspace-shell", workspace, "job_application_queue_page", page,
         "ok:{\"items\":[{\"id\":\"q1\",\"workerRunId\":\"r1\",\"resultId\":\"job1\",\"jobTitle\":"
         "\"Data analyst\",\"company\":\"Globex\",\"status\":\"detail_ready\",\"lastError\":null,"
         "\"informationNote\":null,\"canResume\":false,\"tailoredResumeId\":null,\"tailoredCoverLetterId\":null,"
         "\"createdAt\":5,\"position\":0}],\"nextCursor\":null}"},
        {"the page after the last row", "workspace-shell", workspace, "job_application_queue_page",
         json{{"workerId", "w1"}, {"query", ""}, {"activeOnly", false},
              {"before", {{"createdAt", 5}, {"position", 0}, {"id", "q1"}}}},
         "ok:{\"items\":[],\"nextCursor\":null}"},
        {"a search too long", "workspace-shell", workspace, "job_application_queue_page",
         json{{"workerId", "w1"}, {"query", std::string(257, 'a')}, {"activeOnly", true}},
         "error:Search with 256 characters or fewer."},
        {"no scope", "workspace-shell", workspace, "job_application_queue_page",
         json{{"workerId", "w1"}, {"query", ""}},
         "error:invalid args `activeOnly` for command `job_application_queue_page`: command "
         "job_application_queue_page missing required key activeOnly"},
        {"a cursor without its time", "workspace-shell", workspace, "job_application_queue_page",
         json{{"workerId", "w1"}, {"query", ""}, {"activeOnly", true}, {"before", {{"position", 0}, {"id", "q1"}}}},
         "error:invalid args `before` for command `job_application_queue_page`: missing field `createdAt`"},
        {"the page from a website pane", "focused-site-p1", "https://boards.greenhouse.io/acme", "job_application_queue_page",
         page, refused},
        {"the page from an unknown address", "workspace-shell", std::nullopt, "job_application_queue_page", page,
         "error:The local workspace caller could not be verified."},
        {"the saved job", "workspace-shell", workspace, "get_job_queue_result", result,
         "ok:{\"id\":\"job1\",…"},
        {"a job of another task", "workspace-shell", workspace, "get_job_queue_result",
         json{{"workerId", "w2"}, {"queueId", "q1"}}, "error:This job is no longer in the application queue."},
        {"the saved job from a website pane", "focused-site-p1", "https://boards.greenhouse.io/acme",
         "get_job_queue_result", result, refused},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string answer = from(c.label, c.url, c.command, c.body);
        // The ellipsis takes three bytes in UTF-8, so cutting three from the size leaves just the
        // text before it. Only the start is compared then, as the case does not spell out the rest
        // of the saved job.
        if (c.answer.ends_with("\u2026"))
            EXPECT_TRUE(answer.starts_with(c.answer.substr(0, c.answer.size() - 3))) << answer;
        else
            EXPECT_EQ(answer, c.answer);
    }
}

TEST_F(ReviewedJobs, APreparedJobIsQueuedWithItsAttemptOnceAndAgainChangesNothing) {
    EXPECT_EQ(prepare({{"id", "tr1"}, {"versionNumber", 2}}), "ok:\"application_ready\"");
    // The connector follows from the job's address, which is on the Greenhouse board, and the dash
    // shows that no letter was attached. It is the first row in the queue, so its position is 0.
    EXPECT_EQ(queue_row(), "application_ready 0 greenhouse_hosted tr1 -");
    EXPECT_EQ(count("SELECT COUNT(*) FROM job_application_attempts WHERE tailored_resume_id='tr1'"), 1);
    // The same materials again: the status as it stands, nothing written.
    EXPECT_EQ(prepare({{"id", "tr1"}, {"versionNumber", 2}}), "ok:\"application_ready\"");
    // Counts all attempts, not just those of tr1, so a second one of any kind would show.
    EXPECT_EQ(count("SELECT COUNT(*) FROM job_application_attempts"), 1);
    // Other materials for a job past preparation are refused.
    add_document("cover_letter", "cl1", "ready", 1);
    // The letter is pinned at its current version, so the pins are in order. What is refused is
    // the change itself: the queue entry is already application_ready with the résumé alone.
    EXPECT_EQ(prepare({{"id", "tr1"}, {"versionNumber", 2}}, {{"id", "cl1"}, {"versionNumber", 1}}),
              "error:This job already has an application with different materials. Review its existing queue entry.");
}

TEST_F(ReviewedJobs, RefusalsLeaveTheQueueAsItWas) {
    // The current version, used in each case but the first, so that a stale pin is not what gets
    // refused there.
    const json pin = {{"id", "tr1"}, {"versionNumber", 2}};
    struct Case {
        const char* name;
        const char* setup;
        json resume;
        json letter;
        const char* refusal;
    };
    // The rows carry over from case to case, so a setup first takes away the reason of the case
    // before: the résumé is approved again, the letter deleted, the address replaced. The last
    // case leaves the entry at reading_posting, yet the answer is about the live run, so that
    // check comes before the one on the queue status. In the same way an unpinned letter is
    // reported as changed although it also awaits review.
    const Case cases[] = {
        {"stale résumé version", "", {{"id", "tr1"}, {"versionNumber", 1}}, nullptr,
         "This document has changed. Reopen the job to review its current version."},
        {"résumé awaiting review", "UPDATE tailored_resumes SET status='review_required'", pin, nullptr,
         "Review the current application documents before preparing this job."},
        {"unpinned cover letter, even unreviewed",
         "UPDATE tailored_resumes SET status='approved';"
         "INSERT INTO tailored_cover_letters(id,worker_id,worker_run_id,result_id,candidate_profile_id,job_title,"
         "status,rendered_html,created_at,updated_at) VALUES ('cl1','w1','r1','job1','p1','Data analyst',"
         "'review_required','',1,1)",
         pin, nullptr, "The cover letter changed. Reopen the job and review its current documents."},
        {"ftp address", "DELETE FROM tailored_cover_letters; UPDATE worker_results SET source_url='ftp://acme.example/1'",
         pin, nullptr, "This job needs a valid web address."},
        {"address with a user name", "UPDATE worker_results SET source_url='https://ann@acme.example/1'", pin, nullptr,
         "This job needs a valid web address."},
        {"unreadable address", "UPDATE worker_results SET source_url='not an address'", pin, nullptr,
         "This job has an unreadable application address."},
        {"job being read",
         "UPDATE worker_results SET source_url='https://acme.example/1';"
         "INSERT INTO job_application_queue(id,worker_id,worker_run_id,result_id,canonical_job_url,status,position,"
         "job_title,created_at,updated_at) VALUES ('q1','w1','r1','job1','x','reading_posting',0,'Data analyst',1,1)",
         pin, nullptr, "This job is being prepared. Reopen it once the current step finishes."},
        {"not a live job", "UPDATE worker_runs SET execution_mode='test_step'", pin, nullptr,
         "Open a saved job from a live Job Application Assistant run."},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        sql(c.setup);
        EXPECT_EQ(prepare(c.resume, c.letter), std::string("error:") + c.refusal);
        // Checked after each case, so an attempt left behind is traced to the refusal that wrote
        // it.
        EXPECT_EQ(count("SELECT COUNT(*) FROM job_application_attempts"), 0);
    }
    // The row is the one inserted by the case of the job being read. Its status is unchanged and
    // both document ids are still empty, so neither of the last two refusals attached the résumé
    // to it.
    EXPECT_EQ(queue_row(), "reading_posting 0 direct_employer - -");
}

}  // namespace
}  // namespace tovik::jobs
