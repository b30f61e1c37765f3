// Preparing a request to the missing-information detector.

#include "questions/missing_information_request.h"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

namespace tovik::questions {
namespace {

records::AiSkillRequest request_with(std::string_view input) {
    records::AiSkillRequest request;
    request.skill_id = "something-else";
    request.provider_kind = "anthropic";
    request.input = nlohmann::json::parse(input);
    return request;
}

TEST(MissingInformationRequest, AProviderOnlyWhereAModelMustChoose) {
    struct Case {
        const char* name;
        const char* input;
        std::string provider;
    } cases[] = {
        {"two missing", R"({"required_facts":[{"id":"a"},{"id":"b"}]})", "anthropic"},
        {"one available by factId", R"({"required_facts":[{"id":"a"},{"id":"b"}],"available_facts":[{"factId":"a"}]})",
         "deterministic"},
        {"one available by fact_id",
         R"({"required_facts":[{"id":"a"},{"id":"b"}],"available_facts":[{"fact_id":"b"}]})", "deterministic"},
        {"one answered before", R"({"required_facts":[{"id":"a"},{"id":"b"}],"previous_answers":[{"id":"a"}]})",
         "deterministic"},
        {"ids that are no text do not count", R"({"required_facts":[{"id":1},{"label":"x"},{"id":"a"}]})",
         "deterministic"},
        {"a prohibiting text is no prohibition",
         R"({"required_facts":[{"id":"a"},{"id":"b"}],"policy_restrictions":[{"prohibited":"true"}]})", "anthropic"},
        {"prohibited", R"({"required_facts":[{"id":"a"},{"id":"b"}],"policy_restrictions":[{"prohibited":true}]})",
         "deterministic"},
        {"null requirement", R"({"required_facts":[{"id":"a"},{"id":"b"}],"deterministic_requirement":null})",
         "anthropic"},
        {"empty requirement", R"({"required_facts":[{"id":"a"},{"id":"b"}],"deterministic_requirement":{}})",
         "deterministic"},
        {"no required facts", R"({"required_facts":[]})", "deterministic"},
        {"not an object", "7", "deterministic"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        auto request = request_with(c.input);
        prepare_missing_information_detector_request(request);
        EXPECT_EQ(request.provider_kind, c.provider);
        EXPECT_EQ(request.skill_id, "missing-information-detector");
    }
}

TEST(MissingInformationRequest, OnlyTheMissingContextCategoriesAreAdded) {
    auto request = request_with(R"({"current_phase":"search"})");
    records::AiContextItem own;
    own.id = "mine";
    own.category = "action_requirements";
    request.context.push_back(own);
    prepare_missing_information_detector_request(request);
    ASSERT_EQ(request.context.size(), 3u);
    EXPECT_EQ(request.context[0].id, "mine");
    EXPECT_EQ(request.context[1].id, "detector-context-1");
    EXPECT_EQ(request.context[1].category, "current_stage_inputs");
    EXPECT_EQ(request.context[2].id, "detector-context-3");
    EXPECT_EQ(request.context[2].category, "policy_constraints");
    const auto& added = request.context[2];
    EXPECT_EQ(added.value, request.input);
    EXPECT_EQ(added.provenance.source_type, "action_contract");
    EXPECT_EQ(added.provenance.source_id, "detector-context-3");
    EXPECT_EQ(added.provenance.version, "1");
    EXPECT_TRUE(added.provenance.user_confirmed);
    EXPECT_FALSE(added.provenance.approved_for_automatic_reuse);
    EXPECT_TRUE(added.provenance.timestamp.has_value());
}

TEST(MissingInformationRequest, LimitsAreCapped) {
    auto request = request_with("{}");
    request.policy.max_output_tokens = 200;
    request.policy.max_input_tokens = 20000;
    request.policy.max_run_cost_usd = 0.01;
    prepare_missing_information_detector_request(request);
    const auto& policy = request.policy;
    EXPECT_EQ(policy.max_output_tokens, 200u);
    EXPECT_EQ(policy.max_input_tokens, 8000u);
    EXPECT_EQ(policy.max_requests, 2u);
    EXPECT_EQ(policy.max_retries, 1u);
    EXPECT_EQ(policy.max_request_cost_usd, 0.05);
    EXPECT_EQ(policy.max_operation_cost_usd, 0.10);
    EXPECT_EQ(policy.max_run_cost_usd, 0.01);
}

TEST(MissingInformationRequest, TheInputSchemaRequiresItsEighteenKeysInOrder) {
    auto schema = missing_information_detector_input_schema();
    EXPECT_EQ(schema["required"],
              nlohmann::json::parse(R"(["responsibility_type","responsibility_id","run_id","current_phase",
        "current_action","action_contract_id","intended_outcome","available_facts","required_facts","optional_facts",
        "previous_questions","previous_answers","policy_restrictions","allowed_answer_scopes","source_references",
        "blocked_reason","deterministic_requirement","safe_alternatives"])"));
    EXPECT_EQ(schema["additionalProperties"], false);
    EXPECT_EQ(schema["properties"].size(), 18u);
    EXPECT_EQ(schema["properties"]["run_id"], nlohmann::json::parse(R"({"type":["string","null"]})"));
    EXPECT_EQ(schema["properties"]["deterministic_requirement"],
              nlohmann::json::parse(R"({"type":["object","null"]})"));
    EXPECT_EQ(schema["properties"]["required_facts"],
              nlohmann::json::parse(R"({"type":"array","items":{"type":"object"}})"));
    EXPECT_EQ(schema["properties"]["allowed_answer_scopes"]["items"]["enum"],
              nlohmann::json::parse(R"(["use_this_time","remember_for_future_tasks"])"));
}

}  // namespace
}  // namespace tovik::questions
