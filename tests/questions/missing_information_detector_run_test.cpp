// The missing-information detector through the dispatcher: the cases that need no model
// answer on the deterministic path whatever provider the caller named, the rest reach
// the provider (here a loopback stub) under the detector's capped limits, every call is
// recorded as the detector's, and the inspector's replay of one is prepared the same way.

#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include "../ai/ai_commands_fixture.h"
#include "ai/commands.h"
#include "ai/execution/coordinator.h"
#include "ai/inspector_commands.h"
#include "app/ai_execution_services.h"
#include "questions/missing_information_detection.h"
#include "questions/missing_information_detector_run.h"
#include "questions/missing_information_request.h"

namespace tovik::questions {
namespace {

using nlohmann::json;

// A buyer's next action that needs the pick-up window and the budget.
json buyer_input() {
    return {{"responsibility_type", "marketplace_buyer"},
            {"responsibility_id", "buyer-1"},
            {"run_id", nullptr},
            {"current_phase", "contact_seller"},
            {"current_action", "prepare_inquiry"},
            {"action_contract_id", nullptr},
            {"intended_outcome", "Ask the seller whether the bike is still available."},
            {"available_facts", json::array()},
            {"required_facts", json::array({json{{"id", "pickup_window"}, {"label", "Pick-up window"}},
                                            json{{"id", "budget"}, {"label", "Budget"}}})},
            {"optional_facts", json::array()},
            {"previous_questions", json::array()},
            {"previous_answers", json::array()},
            {"policy_restrictions", json::array()},
            {"allowed_answer_scopes", json::array({"use_this_time"})},
            {"source_references", json::array()},
            {"blocked_reason", "The inquiry needs the buyer's details."},
            {"deterministic_requirement", nullptr},
            {"safe_alternatives", json::array({json{{"id", "skip"}, {"label", "Skip this listing"},
                                                    {"description", "Leave the listing without contacting it."}}})}};
}

std::string detector_call(const json& input, const char* provider) {
    return json{{"input", {{"skillId", "summarization"}, {"input", input}, {"providerKind", provider},
                           {"policy", {{"maxOutputTokens", 2000}}}}}}
        .dump();
}

class MissingInformationDetectorRunTest : public tovik::testing::AiCommandsFixture {
protected:
    std::shared_ptr<ai::execution::AiExecutionServices> services =
        std::make_shared<ai::execution::AiExecutionServices>();

    void SetUp() override {
        AiCommandsFixture::SetUp();
        services->detector_input_schema = missing_information_detector_input_schema();
        services->deterministic_detector = [](const json& input, std::span<const records::AiContextItem> context) {
            return detect_missing_information_deterministically(input, context);
        };
        ai::register_commands(table);
        register_detector_commands(table, services);
        ai::register_inspector_commands(table, app::inspector_replay_services(app::make_ai_execution_services()));
    }
    void ready_openai_connection() {
        ok("save_openai_provider_configuration", R"({"input":{"apiKey":"sk-detector-test"}})");
        store::Database db = MUST(store::open_database());
        MUST(db.execute_batch("UPDATE ai_provider_configurations SET status='ready'"));
    }
};

TEST_F(MissingInformationDetectorRunTest, OneMissingFactIsAnsweredWithoutAModelWhateverTheCallerAsked) {
    json input = buyer_input();
    input["available_facts"] = json::array({json{{"factId", "budget"}, {"value", 300}}});
    json result = ok("detect_missing_information", detector_call(input, "openai"));
    EXPECT_EQ(result["status"], "completed");
    EXPECT_EQ(result["skillId"], "missing-information-detector");
    EXPECT_EQ(result["routing"]["providerId"], "deterministic");
    EXPECT_EQ(result["output"]["status"], "clarification_required");
    EXPECT_EQ(result["output"]["primary_missing_item"]["fact_id"], "pickup_window");
    EXPECT_EQ(result["output"]["source_refs"],
              json::array({"detector-context-1", "detector-context-2", "detector-context-3"}));
    EXPECT_TRUE(stub.requests().empty());
    const std::string id = result["requestId"];
    EXPECT_EQ(count("SELECT COUNT(*) FROM ai_requests WHERE id='" + id +
                    "' AND skill_id='missing-information-detector' AND provider_id='deterministic'"),
              1);
}

TEST_F(MissingInformationDetectorRunTest, TwoMissingFactsGoToTheCallersProviderUnderTheDetectorsCaps) {
    ready_openai_connection();
    json answer = detect_missing_information_deterministically(buyer_input(), {});
    answer["confidence"] = "high";
    answer["validation_metadata"]["provider_invoked"] = true;
    answer["source_refs"] = json::array({"detector-context-2"});
    stub.reply({200, json{{"id", "resp_1"},
                          {"output", json::array({json{{"type", "message"},
                                                       {"content", json::array({json{{"type", "output_text"},
                                                                                     {"text", answer.dump()}}})}}})},
                          {"usage", {{"input_tokens", 400}, {"output_tokens", 120}, {"cost_usd", 0.001}}}}
                         .dump()});
    json result = ok("detect_missing_information", detector_call(buyer_input(), "openai"));
    EXPECT_EQ(result["routing"]["providerId"], "openai");
    EXPECT_EQ(result["status"], "completed") << result.dump();
    EXPECT_EQ(result["output"]["status"], "multiple_items_missing");
    ASSERT_EQ(stub.requests().size(), 1u);
    json sent = json::parse(stub.requests().front().body);
    EXPECT_EQ(sent["max_output_tokens"], 600);
    EXPECT_EQ(count("SELECT COUNT(*) FROM ai_requests WHERE skill_id='missing-information-detector' "
                    "AND provider_id='openai'"),
              1);
}

TEST_F(MissingInformationDetectorRunTest, AReplayedDetectorRequestIsPreparedLikeAnyDetectorRequest) {
    ready_openai_connection();
    json answer = detect_missing_information_deterministically(buyer_input(), {});
    answer["confidence"] = "high";
    answer["validation_metadata"]["provider_invoked"] = true;
    answer["source_refs"] = json::array({"detector-context-2"});
    stub.reply({200, json{{"id", "resp_1"},
                          {"output", json::array({json{{"type", "message"},
                                                       {"content", json::array({json{{"type", "output_text"},
                                                                                     {"text", answer.dump()}}})}}})},
                          {"usage", {{"input_tokens", 400}, {"output_tokens", 120}, {"cost_usd", 0.001}}}}
                         .dump()});
    json input = buyer_input();
    json live = ok("detect_missing_information", detector_call(input, "openai"));
    input["previous_answers"] = json::array({json{{"id", "budget"}}});
    json settled = ok("detect_missing_information", detector_call(input, "openai"));
    ASSERT_EQ(stub.requests().size(), 1u);

    // A model chose the question: the replay answers from the stored output.
    json replayed = ok("replay_ai_inspector_request",
                       json{{"requestId", live["requestId"]}}.dump());
    EXPECT_EQ(replayed["routing"]["providerId"], "replay");
    EXPECT_EQ(replayed["output"], live["output"]);
    // No judgement was needed: the replay runs the deterministic path again.
    json rerun = ok("replay_ai_inspector_request", json{{"requestId", settled["requestId"]}}.dump());
    EXPECT_EQ(rerun["routing"]["providerId"], "deterministic");
    EXPECT_EQ(rerun["output"]["primary_missing_item"]["fact_id"], "pickup_window");
    EXPECT_EQ(stub.requests().size(), 1u);
}

TEST_F(MissingInformationDetectorRunTest, AnUnreadableRequestIsRefusedByItsReader) {
    EXPECT_EQ(call("detect_missing_information", R"({"input":{"input":{}}})").substr(0, 6), "error:");
    EXPECT_EQ(call("detect_missing_information", R"({})"),
              "error:invalid args `input` for command `detect_missing_information`: command "
              "detect_missing_information missing required key input");
    EXPECT_EQ(count("SELECT COUNT(*) FROM ai_requests"), 0);
}

}  // namespace
}  // namespace tovik::questions
