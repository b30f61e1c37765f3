/*
 * Runs list_ai_inspector_requests over four seeded requests to pin what each filter keeps, when a
 * further page is announced, and which costs, receipt and mode a row carries. Rows come back
 * newest first, from req_d (created at 400) to req_a (100), and the second test relies on that
 * order when it picks rows by index. The first test reduces each page to a line of ids, while the
 * second reads the page in its written JSON form.
 */
#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include "ai/inspector_request_list.h"
#include "records/engine/json_forms.h"
#include "store/upgraded_database.h"

namespace tovik::ai {
namespace {

class InspectorRequestListTest : public testing::UpgradedDatabaseTest {
protected:
    void SetUp() override {
        execute(R"sql(
INSERT INTO ai_requests(id,skill_id,skill_version,prompt_id,prompt_version,provider_id,model_id,requested_capability,
  routing_reason,started_at,status,validation_json,error_category,latency_ms,created_at,cost_unknown)
VALUES
 ('req_a','classification',1,'classification',1,'openai','gpt-5.6-terra','classification','Stage override',1,'completed',
  '{"outcome":"valid"}',NULL,120,100,0),
 ('req_b','summarization',1,'summarization',1,'mock','mock-v1','summarization','Test provider',1,'validation_failed',
  '[1]',NULL,NULL,200,0),
 ('req_c','summarization',1,'summarization',1,'replay','replay-v1','summarization','Replay',1,'policy_failed',
  '{"outcome":3}','run_budget_exhausted',NULL,300,1),
 ('req_d',' spaced',1,'p',1,'anthropic','claude-sonnet-5-5','grounded_writing','Account default',1,'failed',NULL,
  'malformed_response',NULL,400,0);
INSERT INTO ai_usage_records(id,request_id,provider_id,model_id,requests,estimated_cost_usd,actual_cost_usd,created_at)
  VALUES ('u_a','req_a','openai','gpt-5.6-terra',1,0.002,0.0015,100);
INSERT INTO ai_replay_records(id,source_request_id,skill_id,skill_version,prompt_id,prompt_version,sanitized_output_json,created_at)
  VALUES ('rp','req_a','classification',1,'classification',1,'{}',100);
INSERT INTO ai_cost_reservations(id,execution_id,request_id,amount_usd,status,settlement_basis,created_at,updated_at)
  VALUES ('c1','e','req_a',0.001,'settled','provider',1,1),('c2','e','req_a',0.0005,'settled','provider',1,1),
         ('c3','e','req_a',0.01,'reserved',NULL,1,1),('c4','e2','req_a',0.002,'settled',NULL,1,1);
)sql");
    }

    // Puts a space after each id and adds the next offset only if there is one, so "req_d next=1"
    // checks the rows and the paging together.
    std::string ids(records::AiInspectorFilters filters) {
        auto page = MUST(list_ai_inspector_requests(db, filters));
        std::string text;
        for (const auto& item : page.items)
            text += item.id + " ";
        if (page.next_offset)
            text += "next=" + std::to_string(*page.next_offset);
        return text;
    }
};

TEST_F(InspectorRequestListTest, FiltersNarrowTheNewestFirstList) {
    using F = records::AiInspectorFilters;
    // Starts from default filters and changes only what a case is about, so the other filters stay
    // inactive.
    auto with = [](auto change) {
        F filters;
        change(filters);
        return filters;
    };
    struct Case {
        const char* name;
        F filters;
        const char* expected;
    };
    // A filter value that is not recognised, such as "Success" or "openai" as a mode, is ignored
    // and does not empty the list. Live means neither mock nor replay, which leaves req_d and
    // req_a. Validation failures are found in two ways: req_b by its status and req_d, whose
    // status is plain "failed", by its error category malformed_response. The search text is
    // trimmed before matching; the skill is not.
    const Case cases[] = {
        {"everything, newest first", F{}, "req_d req_c req_b req_a "},
        {"search ignores ASCII case", with([](F& f) { f.search = "  GPT-5.6 "; }), "req_a "},
        {"search of spaces adds nothing", with([](F& f) { f.search = "   "; }), "req_d req_c req_b req_a "},
        {"underscore is a wildcard", with([](F& f) { f.search = "req_"; }), "req_d req_c req_b req_a "},
        {"skill keeps its spaces", with([](F& f) { f.skill = " spaced"; }), "req_d "},
        {"outcome success", with([](F& f) { f.outcome = "success"; }), "req_a "},
        {"outcome failure", with([](F& f) { f.outcome = "failure"; }), "req_d req_c req_b "},
        {"outcome in capitals does nothing", with([](F& f) { f.outcome = "Success"; }), "req_d req_c req_b req_a "},
        {"live mode", with([](F& f) { f.mode = "live"; }), "req_d req_a "},
        {"replay mode", with([](F& f) { f.mode = "replay"; }), "req_c "},
        {"a real provider as mode does nothing", with([](F& f) { f.mode = "openai"; }), "req_d req_c req_b req_a "},
        {"validation failures", with([](F& f) { f.validation_failure = true; }), "req_d req_b "},
        {"policy failures", with([](F& f) { f.policy_failure = true; }), "req_c "},
        {"limit 0 counts as 1", with([](F& f) { f.limit = 0; }), "req_d next=1"},
        {"second page", with([](F& f) {
             // Skips req_d and req_c and returns the last two rows. A full page alone does not
             // announce another one: here, as with limit 4 below, nothing is left, so no next
             // offset appears.
             f.limit = 2;
             f.offset = 2;
         }),
         "req_b req_a "},
        {"exactly a page left", with([](F& f) { f.limit = 4; }), "req_d req_c req_b req_a "},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(ids(c.filters), c.expected);
    }
}

TEST_F(InspectorRequestListTest, EachRowCarriesItsCostsReceiptReplayAndMode) {
    auto page = MUST(list_ai_inspector_requests(db, {}));
    ASSERT_EQ(page.items.size(), 4u);
    // Goes through the written text so that the key names and explicit nulls are checked as a
    // reader of the JSON gets them.
    nlohmann::json written = nlohmann::json::parse(records::write_text(page));
    // The oldest request comes last, so index 3 is req_a.
    const nlohmann::json& a = written["items"][3];
    EXPECT_EQ(a["validationOutcome"], "valid");
    EXPECT_EQ(a["durationMs"], 120);
    // The usage row also holds an actual cost of 0.0015; the estimate must not be replaced by it.
    EXPECT_EQ(a["estimatedCostUsd"], 0.002);
    EXPECT_TRUE(a["hasReplay"].get<bool>());
    EXPECT_EQ(a["requestMode"], "live");
    // The four reservations are grouped by basis: c4 is settled without one and counts as legacy,
    // c1 and c2 add up to 0.0015 in two attempts, and c3 is still reserved. That c4 belongs to
    // another execution does not separate it.
    EXPECT_EQ(a["costReceipt"].dump(),
              R"([{"amountUsd":0.002,"attempts":1,"basis":"legacy"},{"amountUsd":0.0015,"attempts":2,"basis":"provider"},)"
              R"({"amountUsd":0.01,"attempts":1,"basis":"reserved"}])");
    const nlohmann::json& b = written["items"][2];
    // The stored validation is [1], an array without an outcome. For req_c, checked below, the
    // outcome is the number 3 and not a text; both read as null.
    EXPECT_EQ(b["validationOutcome"], nullptr);
    EXPECT_EQ(b["estimatedCostUsd"], nullptr);
    EXPECT_EQ(b["costReceipt"], nlohmann::json::array());
    EXPECT_EQ(b["requestMode"], "mock");
    EXPECT_EQ(written["items"][1]["validationOutcome"], nullptr);
    EXPECT_TRUE(written["items"][1]["costUnknown"].get<bool>());
    EXPECT_EQ(written["nextOffset"], nullptr);
}

}  // namespace
}  // namespace tovik::ai
