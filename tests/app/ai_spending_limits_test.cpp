// The AI calls of the program, with the services the application fills, against an API
// account's combined text and media spending limit: the provider is a loopback stub that
// reports the cost of each call.

#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include "ai/ai_commands_fixture.h"
#include "ai/commands.h"
#include "ai/execution/commands.h"
#include "app/ai_execution_services.h"

namespace tovik::app {
namespace {

using nlohmann::json;

class AiSpendingLimitsTest : public tovik::testing::AiCommandsFixture {
protected:
    void SetUp() override {
        AiCommandsFixture::SetUp();
        ai::register_commands(table);
        ai::execution::register_execution_commands(table, make_ai_execution_services());
    }
};

std::string summary_request() {
    json context_item = {{"id", "listing"},
                         {"category", "current_stage_inputs"},
                         {"value", {{"title", "Bike"}}},
                         {"provenance",
                          {{"sourceType", "page"}, {"sourceId", "listing"}, {"enteredByUser", false},
                           {"imported", false}, {"aiGenerated", false}, {"userConfirmed", false},
                           {"approvedForAutomaticReuse", false}, {"timestamp", 5}, {"version", nullptr}}}};
    return json{{"input",
                 {{"skillId", "summarization"}, {"providerKind", "openai"}, {"input", {{"focus", "price"}}},
                  {"context", json::array({context_item})}, {"modelSelection", json::object()},
                  {"policy", json::object()}}}}
        .dump();
}

// With $60 reported for each call and a $100 daily limit on the account, the second call
// takes the account past its limit; the third and fourth are refused before anything is
// sent.
TEST_F(AiSpendingLimitsTest, TheCombinedDailyLimitOfAnAccountRefusesCallsBeforeTheyAreSent) {
    json saved = ok("save_openai_provider_configuration", R"({"input":{"apiKey":"sk-test-combined-limit"}})");
    const std::string account = saved["id"];
    {
        store::Database db = MUST(store::open_database());
        MUST(db.execute_batch("UPDATE ai_provider_configurations SET status='ready';"
                              "INSERT INTO media_account_budget_policies VALUES ('" +
                              account + "', 100, 0, 0, 1, 1);"));
    }
    stub.reply({200, R"({"id":"r","output":[{"type":"message","content":[{"type":"output_text","text":)"
                     R"("{\"summary\":\"s\",\"key_points\":[],\"source_refs\":[\"listing\"]}"}]}],)"
                     R"("usage":{"input_tokens":120,"output_tokens":30,"cost_usd":60}})"});

    std::vector<json> results;
    for (int call_number = 1; call_number <= 4; ++call_number)
        results.push_back(ok("run_ai_test_harness", summary_request()));
    // $60 is past the skill's own request ceiling too, so each call that was sent stops
    // once its cost is known; what it cost is counted all the same.
    for (std::size_t sent : {0u, 1u}) {
        SCOPED_TRACE(sent + 1);
        EXPECT_EQ(results[sent]["errorCategory"], "cost_limit");
        EXPECT_EQ(results[sent]["observability"]["providerAttemptCount"], 1);
        EXPECT_EQ(results[sent]["observability"]["accountedCostUsd"], 60);
    }
    for (std::size_t refused : {2u, 3u}) {
        SCOPED_TRACE(refused + 1);
        EXPECT_EQ(results[refused]["status"], "failed");
        EXPECT_EQ(results[refused]["errorCategory"], "account_budget_exhausted");
        EXPECT_EQ(results[refused]["validation"]["issues"][0]["message"],
                  "This API account reached its combined text and media spending limit. Nothing was sent to the "
                  "provider.");
        EXPECT_EQ(results[refused]["observability"]["providerAttemptCount"], 0);
    }
    EXPECT_EQ(stub.requests().size(), 2u);
    EXPECT_EQ(count("SELECT COUNT(*) FROM ai_requests"), 4);
    EXPECT_EQ(count("SELECT COUNT(*) FROM ai_cost_reservations"), 2);
}

}  // namespace
}  // namespace tovik::app
