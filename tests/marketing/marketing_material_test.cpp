// The material the marketing assistant may rely on, through the dispatcher: sources and
// their versions, facts previewed, confirmed one statement at a time and withdrawn with the
// approvals that cited them, and drafts saved as versions that always need review again.

#include <gtest/gtest.h>

#include <signal.h>
#include <sqlite3.h>
#include <sys/wait.h>
#include <unistd.h>

#include "handoff_fixture.h"
#include "marketing/checks/marketing_grounding.h"
#include "marketing/material_commands.h"
#include "marketing/sources/source_versions.h"
#include "marketing/workspace/workspace.h"

namespace tovik::marketing {
namespace {

using nlohmann::json;

// Adds the material commands and a marketing profile for w1 to the handoff fixture, and builds
// valid requests in which a test overrides only the fields it is about.
class MarketingMaterialTest : public tovik::testing::HandoffFixture {
protected:
    void SetUp() override {
        // Comes first because the lines below use the store and the command table that the base
        // prepares.
        HandoffFixture::SetUp();
        register_material_commands(table);
        run("INSERT INTO marketing_profiles (worker_id, goal, audience, created_at, updated_at) "
            "VALUES ('w1', 'More office orders', 'Office managers in Leeds', 1, 1)");
    }
    // Members in `changes` replace defaults of the same name and add the rest, so
    // source({{"label", "  "}}) is a valid request except for its blank name.
    json source(const json& changes) {
        json input = {{"workerId", "w1"}, {"sourceType", "description"}, {"label", "About us"}};
        input.update(changes);
        return json{{"input", input}};
    }
    // The default is accepted as it stands: a short post that cites source version "v1". Each
    // refusal in the draft test changes what it needs from there.
    json draft(const json& changes) {
        json input = {{"workerId", "w1"}, {"format", "x_post"}, {"title", "Rye"},
                      {"content", "We deliver to local offices."}, {"sourceRefs", {"v1"}}};
        input.update(changes);
        return json{{"input", input}};
    }
};

// Follows a source from refusal to its second version. A version is written only for content that
// differs from the current one, and its diff record describes the step from the version before.
TEST_F(MarketingMaterialTest, SourcesAreCheckedAndTheirVersionsKeptOnlyWhenTheContentChanged) {
    // A website source without a url and one with an empty url get different refusals. A name
    // ending in .local is turned down as a private network address although the url itself is well
    // formed.
    struct Case {
        json changes;
        std::string refusal;
    } cases[] = {
        {{{"label", "  "}}, "Give this source a recognizable name"},
        {{{"sourceType", "website"}}, "Add the public website address"},
        {{{"sourceType", "website"}, {"url", ""}}, "Enter a complete http or https website address"},
        {{{"sourceType", "website"}, {"url", "http://printer.local/"}},
         "Local and private network sources are not supported by website ingestion"},
        {{{"sourceType", "podcast"}}, "Unsupported marketing source type"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.changes.dump());
        EXPECT_EQ(call("add_marketing_source", source(c.changes)), "error:" + c.refusal);
    }
    EXPECT_EQ(text("SELECT count(*) || '' FROM marketing_sources"), "0");

    json workspace = ok("add_marketing_source", source({{"content", "Acme sells boots. We ship fast"}}));
    EXPECT_EQ(workspace["workerId"], "w1");
    // Content made only of spaces is accepted but counts as no content, so this source stays
    // "pending" while the one with text is "ready".
    ok("add_marketing_source", source({{"label", "Blank"}, {"content", "   "}}));
    EXPECT_EQ(text("SELECT group_concat(label || ':' || status, ',') FROM marketing_sources ORDER BY label"),
              "About us:ready,Blank:pending");
    // The first version has nothing to be compared with, so "changed" is false and the previous
    // hash and length are null. The length 30 counts the whole text, while the first extracted
    // fact is its first sentence without the full stop.
    EXPECT_EQ(text("SELECT json_extract(extracted_facts_json, '$[0].value') || '|' || diff_json FROM "
                   "marketing_source_versions"),
              "Acme sells boots|{\"changed\":false,\"newHash\":\"" +
                  support::sha1_hex("Acme sells boots. We ship fast") +
                  "\",\"newLength\":30,\"previousHash\":null,\"previousLength\":null}");

    std::string source_id = text("SELECT id FROM marketing_sources WHERE label='About us'");
    store::Database db = MUST(tables::open_database_with_foreign_keys());
    // The same text again answers "unchanged" in place of a version id, so a caller must not treat
    // every answer as an id.
    EXPECT_EQ(MUST(create_marketing_source_version(db, source_id, "Acme sells boots. We ship fast", json::object())),
              "unchanged");
    std::string second = MUST(create_marketing_source_version(db, source_id, "Acme sells boots.", json::object()));
    // Reads as version 2, changed, previous length 30. SQLite's json_extract gives a JSON true as
    // 1.
    EXPECT_EQ(text("SELECT version_number || ':' || json_extract(diff_json, '$.changed') || ':' || "
                   "json_extract(diff_json, '$.previousLength') FROM marketing_source_versions WHERE id='" + second + "'"),
              "2:1:30");
    // Writing a version also makes it the current one for its source.
    EXPECT_EQ(text("SELECT current_version_id FROM marketing_sources WHERE id='" + source_id + "'"), second);
}

// The child process dies the moment its store reaches `stop_here()`: a trigger of the test
// calls it before the first version is written, after the source row is.
void kill_at_stop_here(sqlite3_context*, int, sqlite3_value**) { raise(SIGKILL); }
// Has the form of a SQLite extension entry point, because sqlite3_auto_extension runs it on each
// connection opened afterwards. Its return value is the result of registering the function, and an
// error there would make opening the connection fail.
int add_stop_here(sqlite3* db, char**, const sqlite3_api_routines*) {
    return sqlite3_create_function(db, "stop_here", 0, SQLITE_UTF8, nullptr, kill_at_stop_here, nullptr, nullptr);
}

// SIGKILL cannot be caught, so no destructor or rollback runs in the child and the store file is
// left as a sudden stop leaves it. The source and its first version must therefore share one
// transaction.
TEST_F(MarketingMaterialTest, AProcessKilledBetweenASourceAndItsTypedContentLeavesNeither) {
    // SQLite does not look up the function when the trigger is created, so the parent can add the
    // trigger without knowing stop_here(). The lookup happens when a version is inserted.
    run("CREATE TRIGGER stop_before_version BEFORE INSERT ON marketing_source_versions BEGIN SELECT stop_here(); END");
    pid_t child = fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        // Connections kept from the parent would not know the function.
        store::close_idle_connections();
        // Has to be registered before add_marketing_source opens its connection. The cast only
        // fits the function to the parameter type SQLite declares.
        sqlite3_auto_extension(reinterpret_cast<void (*)()>(add_stop_here));
        auto added = add_marketing_source(records::MarketingSourceInput{"w1", "description", "About us", std::nullopt,
                                                                        "Acme sells boots. We ship fast"});
        // Reached only if the kill did not happen. _exit ends the child without destructors or
        // exit handlers, which would otherwise remove the temporary folder the parent is still
        // using.
        _exit(added ? 0 : 3);
    }
    int status = 0;
    ASSERT_EQ(waitpid(child, &status, 0), child);
    // Makes sure the child died at the trigger. A child that merely failed and exited with 3 would
    // also leave no rows, and the checks below would then prove nothing.
    ASSERT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == SIGKILL) << status;
    // The parent has no stop_here(), so with the trigger in place its own insert of a version
    // below would fail.
    run("DROP TRIGGER stop_before_version");

    EXPECT_EQ(text("SELECT count(*) || ':' || (SELECT count(*) FROM marketing_source_versions) FROM marketing_sources"),
              "0:0");
    EXPECT_TRUE(MUST(get_marketing_workspace("w1"))["sources"].empty());
    // The same source can be added again after the interruption and appears once, with its content
    // as the current version.
    json workspace = ok("add_marketing_source", source({{"content", "Acme sells boots. We ship fast"}}));
    ASSERT_EQ(workspace["sources"].size(), 1u);
    EXPECT_EQ(text("SELECT status || ':' || (SELECT content FROM marketing_source_versions WHERE id=current_version_id) "
                   "FROM marketing_sources"),
              "ready:Acme sells boots. We ship fast");
}

TEST_F(MarketingMaterialTest, AFirstVersionTheStoreRefusesLeavesNoSource) {
    // RAISE(ABORT) undoes only the failing statement and leaves the transaction open. The source
    // row inserted before it goes away only because the code gives up the whole transaction.
    run("CREATE TRIGGER refuse_version BEFORE INSERT ON marketing_source_versions "
        "BEGIN SELECT RAISE(ABORT, 'database or disk is full'); END");
    // The store's message reaches the caller unchanged.
    EXPECT_EQ(call("add_marketing_source", source({{"content", "Acme sells boots."}})), "error:database or disk is full");
    EXPECT_EQ(text("SELECT count(*) || '' FROM marketing_sources"), "0");
}

// The preview splits a text into candidate statements and says for each whether it can be
// confirmed. Markdown signs are removed first: "## Services:" is shown as "Services:" and
// "**deliver**" as "deliver".
TEST_F(MarketingMaterialTest, APreviewShowsWhichStatementsCanBeConfirmed) {
    struct Case {
        const char* text;
        // A missing reason means the statement is usable; the loop below derives both the "usable"
        // and the "reason" checks from it.
        std::vector<std::pair<std::string, std::optional<std::string>>> candidates;  // statement, reason
        bool atomic;
    } cases[] = {
        {"## Services:", {{"Services:", "This is a heading, not a statement Tovik can check."}}, false},
        {"Please mention that we deliver to local offices.",
         {{"Please mention that we deliver to local offices.",
           "This describes what the marketing should say, not the business fact itself. Confirm only the statement "
           "after “that”."}},
         false},
        {"We **deliver** to local offices.", {{"We deliver to local offices.", std::nullopt}}, true},
        {"", {}, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        json analysis = ok("analyze_marketing_fact", {{"statement", c.text}});
        // Stops before the loop on a different size, since the loop indexes both lists together.
        ASSERT_EQ(analysis["candidates"].size(), c.candidates.size());
        for (std::size_t i = 0; i < c.candidates.size(); ++i) {
            EXPECT_EQ(analysis["candidates"][i]["statement"], c.candidates[i].first);
            EXPECT_EQ(analysis["candidates"][i]["usable"], !c.candidates[i].second.has_value());
            if (c.candidates[i].second)
                EXPECT_EQ(analysis["candidates"][i]["reason"], *c.candidates[i].second);
            else
                EXPECT_TRUE(analysis["candidates"][i]["reason"].is_null());
        }
        // A single candidate is not enough to be atomic: the heading and the instruction each give
        // one, but neither is usable. An empty text gives none and is not atomic either.
        EXPECT_EQ(analysis["atomic"], c.atomic);
    }
    EXPECT_EQ(ok("analyze_marketing_fact", {{"statement", "We bake bread. We deliver to offices."}})["candidates"].size(),
              2u);
}

TEST_F(MarketingMaterialTest, AFactIsConfirmedAloneAndItsWithdrawalTakesTheApprovalsThatCitedIt) {
    // Returns the raw answer, because the same call is expected to be refused in some places and
    // accepted in others.
    auto confirm = [&](const std::string& statement) {
        return call("confirm_marketing_fact", {{"input", {{"workerId", "w1"}, {"statement", statement}}}});
    };
    EXPECT_EQ(confirm("We bake bread. We deliver to offices."),
              "error:This contains 2 separate statements. Confirm one fact at a time so Tovik records exactly what "
              "you meant.");
    // Two letters remain once the spaces are trimmed, which is too short to count as a statement.
    EXPECT_EQ(confirm(" ab "), "error:Write the fact you want to confirm, in a short sentence.");
    EXPECT_EQ(confirm("We deliver " + std::string(400, 'x') + "."), "error:Keep a confirmed fact to a short sentence.");
    EXPECT_EQ(text("SELECT count(*) || '' FROM marketing_confirmed_facts"), "0");

    ASSERT_TRUE(confirm("  We **deliver** to local offices.  ").starts_with("ok:"));
    // Needs no WHERE clause, because the refusals above stored nothing and this is the only fact.
    std::string fact = text("SELECT id FROM marketing_confirmed_facts");
    // The stored statement is the cleaned one, without the outer spaces and the asterisks.
    EXPECT_EQ(text("SELECT statement || '|' || version || '|' || parser_version || '|' || origin || '|' || "
                   "json_extract(structured_json, '$[0].confirmation') FROM marketing_confirmed_facts"),
              "We deliver to local offices.|1|2|user_confirmed|user_confirmed");

    // The approved draft cites the fact in its approval record; another draft does not.
    run("UPDATE marketing_drafts SET approval_validation_json='{\"supportingFactIds\":[\"" + fact +
        "@v1p2#0\"]}' WHERE id='d1';"
        "INSERT INTO marketing_drafts (id, worker_id, format, title, status, current_version_id, approved_version_id, "
        "approval_validation_json, created_at, updated_at) VALUES ('d2', 'w1', 'x_post', 'Other', 'approved', 'dv1', "
        "'dv1', '{\"supportingFactIds\":[\"" + fact + "x@v1p2\"]}', 1, 1);");
    // Only d1 is affected. Its citation is the fact id followed by "@v1p2#0", while d2 cites the
    // id with an extra "x" before the "@", which is a different fact.
    json revoked = ok("revoke_marketing_fact", {{"id", fact}});
    EXPECT_EQ(revoked["statement"], "We deliver to local offices.");
    EXPECT_EQ(revoked["affectedApprovals"],
              json::array({{{"entityType", "draft"}, {"id", "d1"}, {"title", "Morning loaves"}}}));
    EXPECT_EQ(revoked["workspace"]["workerId"], "w1");
    // Withdrawal clears the approved version as well as changing the status, and d2 keeps both.
    EXPECT_EQ(text("SELECT group_concat(id || ':' || status || ':' || ifnull(approved_version_id, '-'), ',') "
                   "FROM marketing_drafts ORDER BY id"),
              "d1:invalidated:-,d2:approved:dv1");
    // A withdrawn fact is still known, so withdrawing it again gets a different refusal from an id
    // that never existed.
    EXPECT_EQ(call("revoke_marketing_fact", {{"id", fact}}), "error:That fact has already been withdrawn.");
    EXPECT_EQ(call("revoke_marketing_fact", {{"id", "nothing"}}), "error:That confirmed fact no longer exists");

    ASSERT_TRUE(confirm("We deliver to local offices.").starts_with("ok:"));
    // Confirming the same statement again records version 2 and does not revive the withdrawn
    // version 1.
    EXPECT_EQ(text("SELECT max(version) || '' FROM marketing_confirmed_facts"), "2");
}

// Saving over an approved draft takes its approval away, whatever the new text says. The limits on
// length depend on the format.
TEST_F(MarketingMaterialTest, EverySavedVersionOfADraftNeedsReviewAgain) {
    // The first case is wrong twice, with blank content and an unknown format, and the answer
    // shows that content is checked first. "X_post" shows that format names are case-sensitive.
    struct Case {
        json changes;
        std::string refusal;
    } cases[] = {
        {{{"content", " \n "}, {"format", "nope"}}, "A marketing draft needs content and grounded source references"},
        {{{"sourceRefs", json::array()}}, "A marketing draft needs content and grounded source references"},
        {{{"format", "X_post"}}, "That marketing format is not supported in this release"},
        {{{"content", std::string(281, 'a')}}, "This draft is 281 characters. The X post format allows up to 280."},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.changes.dump());
        EXPECT_EQ(call("save_marketing_draft", draft(c.changes)), "error:" + c.refusal);
    }
    // Accented letters count one each, not their bytes.
    std::string accented;
    // In UTF-8 this is 140 bytes but 70 characters, exactly the limit for the format. Counting
    // bytes would refuse it.
    for (int i = 0; i < 70; ++i)
        accented += "é";
    EXPECT_TRUE(call("save_marketing_draft", draft({{"format", "seo_title"}, {"content", accented}})).starts_with("ok:"));
    EXPECT_EQ(call("save_marketing_draft", draft({{"format", "seo_title"}, {"content", accented + "é"}})),
              "error:This draft is 71 characters. The SEO title format allows up to 70.");

    // Marks the draft dismissed so that the query below can show that saving brings it back.
    run("UPDATE marketing_drafts SET dismissed=1 WHERE id='d1'");
    json again = draft({{"draftId", "d1"}, {"title", "Ignored"}, {"originRequestId", "request-1"}});
    ok("save_marketing_draft", again);
    // Repeats the request with the same origin id, as a retry would. It is accepted but adds no
    // version, so the draft ends with two: its original and this one.
    ok("save_marketing_draft", again);
    // The title stays "Morning loaves", so the title sent with an existing draft is not applied.
    // The final 1 says that the current version is number 2.
    EXPECT_EQ(text("SELECT title || '|' || status || '|' || ifnull(approved_version_id, '-') || '|' || dismissed || '|' "
                   "|| (current_version_id = (SELECT id FROM marketing_draft_versions WHERE version_number=2)) "
                   "FROM marketing_drafts WHERE id='d1'"),
              "Morning loaves|review_required|-|0|1");
    EXPECT_EQ(text("SELECT count(*) || '' FROM marketing_draft_versions WHERE draft_id='d1'"), "2");
    EXPECT_EQ(text("SELECT validation_json FROM marketing_draft_versions WHERE origin_request_id='request-1'"),
              "{\"reviewRequired\":true}");
}

// The summary separates three situations: no version given, a version that cannot be found, and a
// version whose claims lack support.
TEST_F(MarketingMaterialTest, TheGroundingSummaryJudgesTheCurrentVersion) {
    store::Database db = MUST(tables::open_database_with_foreign_keys());
    EXPECT_EQ(checks::marketing_grounding_summary(db, "draft", "w1", std::nullopt)["state"], "none");
    json missing = checks::marketing_grounding_summary(db, "draft", "w1", std::string("dv-none"));
    EXPECT_EQ(missing["state"], "unknown");
    EXPECT_EQ(missing["message"], "Tovik could not read that draft version, so it cannot approve it.");
    // The fixture's copy cites no approved material at all.
    EXPECT_EQ(checks::marketing_grounding_summary(db, "draft", "w1", std::string("dv1"))["state"], "unsupported");
    // Entries that are not strings are dropped and the rest kept; JSON that is not an array gives
    // an empty list and no error.
    EXPECT_EQ(checks::parse_source_refs(R"([1, "v1", {"a": 2}])"), std::vector<std::string>{"v1"});
    EXPECT_TRUE(checks::parse_source_refs("{}").empty());
}

}  // namespace
}  // namespace tovik::marketing
