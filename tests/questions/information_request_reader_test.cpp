// The one reader of stored questions: which rows each combination of worker, status and
// request id selects and in what order, the flags read from the row and the grants table,
// and which changes of a question move its digest.

#include "questions/information_request_reader.h"

#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "support/crypto.h"
#include "store/upgraded_database.h"

namespace tovik::questions {
namespace {

class InformationRequestReader : public tovik::testing::UpgradedDatabaseTest {
protected:
    void SetUp() override {
        execute("INSERT INTO workers (id,name,purpose,created_at,updated_at) VALUES ('w1','One','p',1,1),"
                "('w2','Two','p',1,1);");
        add("q1", "w1", "open", 10);
        add("q2", "w1", "answered", 30);
        add("q3", "w1", "open", 20);
        add("q4", "w2", "open", 40);
    }

    void add(const std::string& id, const std::string& worker, const std::string& status, int64_t created_at) {
        sql("INSERT INTO worker_information_requests (id,worker_id,question,status,created_at) "
            "VALUES (?1,?2,'Which size?',?3,?4)",
            id, worker, status, created_at);
    }

    // The ids the reader answers, in its order.
    std::string ids(std::optional<std::string_view> worker, std::optional<std::string_view> status,
                    std::optional<std::string_view> request) {
        std::string out;
        for (const auto& request_record : MUST(query_information_requests(db, worker, status, request)))
            out += (out.empty() ? "" : " ") + request_record.id;
        return out;
    }

    records::InformationRequest read(const std::string& id) {
        auto found = MUST(query_information_requests(db, std::nullopt, std::nullopt, id));
        EXPECT_EQ(found.size(), 1u);
        return found.empty() ? records::InformationRequest{} : found.front();
    }
};

TEST_F(InformationRequestReader, EachFilterSelectsItsRowsNewestFirst) {
    using std::nullopt;
    struct Case {
        const char* name;
        std::optional<std::string_view> worker, status, request;
        const char* ids;
    } cases[] = {
        {"one worker, any status", "w1", nullopt, nullopt, "q2 q3 q1"},
        {"one worker, open only", "w1", "open", nullopt, "q3 q1"},
        {"every worker, open only", nullopt, "open", nullopt, "q4 q3 q1"},
        {"everything", nullopt, nullopt, nullopt, "q4 q2 q3 q1"},
        {"one request", nullopt, nullopt, "q3", "q3"},
        {"one request of its worker", "w1", "open", "q3", "q3"},
        {"one request of another worker", "w2", nullopt, "q3", ""},
        {"one request of another status", "w1", "open", "q2", ""},
        {"an unknown request", "w1", nullopt, "q9", ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(ids(c.worker, c.status, c.request), c.ids);
    }
    EXPECT_EQ(MUST(find_worker_information_request(db, "w2", std::nullopt, "q1")).has_value(), false);
    EXPECT_EQ(MUST(find_worker_information_request(db, "w1", "answered", "q2"))->id, "q2");
}

TEST_F(InformationRequestReader, FlagsComeFromTheRowAndAnAgentSuggestion) {
    execute("UPDATE worker_information_requests SET blocks_worker=0 WHERE id='q1';"
            "INSERT INTO agent_question_grants (request_id,token_hash,question_digest,expires_at,suggestion_json) "
            "VALUES ('q1','t1','d',1,'{\"text\":\"M\"}'),('q3','t3','d',1,NULL);");
    const records::InformationRequest q1 = read("q1");
    EXPECT_TRUE(q1.suggestion_ready);
    EXPECT_FALSE(q1.blocks_worker);
    const records::InformationRequest q3 = read("q3");
    EXPECT_FALSE(q3.suggestion_ready) << "a grant without a suggestion";
    EXPECT_TRUE(q3.blocks_worker);
    EXPECT_FALSE(read("q2").suggestion_ready);
}

TEST_F(InformationRequestReader, TheDigestFollowsWhatTheQuestionAsksAndNothingElse) {
    const std::string before = read("q1").review_revision;
    EXPECT_TRUE(support::is_sha256_hex_digest(before)) << before;
    struct Case {
        const char* name;
        const char* change;
        bool moves;
    } cases[] = {
        {"an answer", "answer_json='{\"text\":\"M\"}',status='answered',remember_answer=1,answer_scope='always'",
         false},
        {"a resumption and dismissal", "resumed_at=5,dismissed=1,resolved_at=6", false},
        {"downstream records", "downstream_request_id='x',resulting_entity_type='fact',resulting_entity_id='f1'",
         false},
        {"one more character", "question='Which size?!'", true},
        {"other choices", "suggested_choices_json='[\"S\"]'", true},
        {"another reason", "why_required='Needed'", true},
        {"an empty stage instead of none", "stage_id=''", true},
        {"another context", "context_json='{\"a\":1}'", true},
        {"another provenance", "provenance_json='{\"a\":1}'", true},
        {"no longer blocking", "blocks_worker=0", true},
        {"may continue without", "can_continue_without_answer=1", true},
        {"another operation", "operation_id='op1'", true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        execute("SAVEPOINT change; UPDATE worker_information_requests SET " + std::string(c.change) +
                " WHERE id='q1';");
        EXPECT_EQ(read("q1").review_revision != before, c.moves);
        execute("ROLLBACK TO change; RELEASE change;");
    }
}

TEST_F(InformationRequestReader, TheDigestIsTakenOverTheEscapedTextsAsStored) {
    execute("UPDATE worker_information_requests SET question='Size\n\"M\"?',stage_id=NULL,"
            "context_json='{ \"a\" : 1 }' WHERE id='q1'");
    const std::string text =
        "[[\"q1\",\"w1\",null,null,10,null,null,null,null],"
        "[\"Size\\n\\\"M\\\"?\",\"short_text\",\"[]\",\"[\\\"use_this_time\\\"]\",null,null,false,true,"
        "\"{ \\\"a\\\" : 1 }\",\"{}\"]]";
    EXPECT_EQ(read("q1").review_revision, support::sha256_hex(text));
}

}  // namespace
}  // namespace tovik::questions
