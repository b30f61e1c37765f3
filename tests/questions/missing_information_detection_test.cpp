// The missing-information detector's deterministic answer.

#include "questions/missing_information_detection.h"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

namespace tovik::questions {
namespace {

nlohmann::json detect(std::string_view input, std::vector<records::AiContextItem> context = {}) {
    return detect_missing_information_deterministically(nlohmann::json::parse(input), context);
}

TEST(MissingInformationDetection, OutcomesByInput) {
    struct Case {
        const char* name;
        const char* input;
        std::string status;
        bool requirement_used;
        int count;
    } cases[] = {
        {"not an object", "[1]", "no_information_missing", false, 0},
        {"empty object", "{}", "no_information_missing", false, 0},
        {"prohibited wins over missing facts",
         R"({"required_facts":[{"id":"a"}],"policy_restrictions":[{"prohibited":true,"id":"p1"}]})", "policy_blocked",
         false, 0},
        {"prohibited as text does not block",
         R"({"required_facts":[{"id":"a"}],"policy_restrictions":[{"prohibited":"true"},{"prohibited":1}]})",
         "clarification_required", false, 1},
        {"numeric factId is skipped even with a string id", R"({"required_facts":[{"factId":7,"id":"a"}]})",
         "no_information_missing", false, 0},
        {"answered before", R"({"required_facts":[{"id":"a"}],"previous_answers":[{"fact_id":"a"}]})",
         "no_information_missing", false, 0},
        {"second of three settled",
         R"({"required_facts":[{"id":"a"},{"id":"b"},{"id":"c"}],"available_facts":[{"factId":"b"}]})",
         "multiple_items_missing", false, 2},
        {"requirement without a string id", R"({"deterministic_requirement":{"id":3},"required_facts":[{"id":"a"}]})",
         "no_information_missing", true, 0},
        {"settled requirement",
         R"({"deterministic_requirement":{"id":"a"},"available_facts":[{"id":"a"}],"required_facts":[{"id":"b"}]})",
         "no_information_missing", true, 0},
        {"requirement missing", R"({"deterministic_requirement":{"id":"a"}})", "deterministic_requirement_available",
         true, 1},
        {"null requirement is absent", R"({"deterministic_requirement":null,"required_facts":[{"id":"a"}]})",
         "clarification_required", false, 1},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        auto output = detect(c.input);
        EXPECT_EQ(output["status"], c.status);
        EXPECT_EQ(output["validation_metadata"]["deterministic_requirement_used"], c.requirement_used);
        EXPECT_EQ(output["validation_metadata"]["validated_requirement_count"], c.count);
        EXPECT_EQ(output["validation_metadata"]["provider_invoked"], false);
        EXPECT_EQ(output["confidence"], "deterministic");
        EXPECT_EQ(output.size(), 15u);
    }
}

TEST(MissingInformationDetection, AFactWithOnlyAnIdGetsTheWordsOfItsId) {
    auto output = detect(R"({"required_facts":[{"factId":"move-in_date"}]})");
    const auto& item = output["primary_missing_item"];
    EXPECT_EQ(item, nlohmann::json::parse(R"({"fact_id":"move-in_date","label":"Move in date","why_required":
        "Tovik needs this before it can safely continue.","expected_answer_type":"short_text",
        "requirement_refs":["move-in_date"],"priority":0})"));
    EXPECT_EQ(output["user_question"], "What should Tovik use for move in date?");
    EXPECT_EQ(output["why_required"], "This is required by the next action.");
    EXPECT_EQ(output["expected_answer_type"], "short_text");
    EXPECT_EQ(output["short_explanation"], "Tovik needs one answer before it can safely continue.");
    EXPECT_EQ(output["allowed_answer_scopes"], nlohmann::json::parse(R"(["use_this_time"])"));
    EXPECT_EQ(output["requirement_refs"], nlohmann::json::parse(R"(["move-in_date"])"));
    EXPECT_EQ(output["can_continue_without_answer"], false);
    EXPECT_EQ(output["safe_alternative"], nullptr);
    EXPECT_EQ(output["source_refs"], nlohmann::json::array());
}

TEST(MissingInformationDetection, TheFirstMissingFactAsksWithItsOwnWords) {
    auto output = detect(R"({"required_facts":[{"id":"a","available":1},
        {"id":"b","question":"","whyRequired":null,"why_required":"ignored","expected_answer_type":"number",
         "suggested_choices":["1","2"],"requirementRefs":"r"},{"id":"c"}],
        "available_facts":[{"id":"a"}],"allowed_answer_scopes":null,"safe_alternatives":[null,{"id":"x"}]})",
                         {{.id = "ctx-1"}, {.id = "ctx-2"}});
    EXPECT_EQ(output["status"], "multiple_items_missing");
    EXPECT_EQ(output["missing_information_items"][0]["priority"], 1);
    EXPECT_EQ(output["missing_information_items"][1]["priority"], 2);
    EXPECT_EQ(output["user_question"], "");
    EXPECT_EQ(output["why_required"], nullptr);
    EXPECT_EQ(output["expected_answer_type"], "number");
    EXPECT_EQ(output["suggested_choices"], nlohmann::json::parse(R"(["1","2"])"));
    EXPECT_EQ(output["requirement_refs"], "r");
    EXPECT_EQ(output["allowed_answer_scopes"], nullptr);
    EXPECT_EQ(output["can_continue_without_answer"], true);
    EXPECT_EQ(output["safe_alternative"], nullptr);
    EXPECT_EQ(output["source_refs"], nlohmann::json::parse(R"(["ctx-1","ctx-2"])"));
}

TEST(MissingInformationDetection, PolicyAndNothingMissingOutputs) {
    auto blocked = detect(R"({"policy_restrictions":[{"prohibited":false},{"prohibited":true,"message":"No."}]})");
    EXPECT_EQ(blocked["short_explanation"], "No.");
    EXPECT_EQ(blocked["requirement_refs"], nlohmann::json::parse(R"(["policy"])"));
    EXPECT_EQ(blocked["allowed_answer_scopes"], nlohmann::json::array());
    EXPECT_EQ(blocked["can_continue_without_answer"], false);
    auto unnamed = detect(R"({"policy_restrictions":[{"prohibited":true,"id":"p9","message":4}]})");
    EXPECT_EQ(unnamed["short_explanation"], "This action is not allowed by the current safety policy.");
    EXPECT_EQ(unnamed["requirement_refs"], nlohmann::json::parse(R"(["p9"])"));

    auto settled = detect(R"({"allowed_answer_scopes":["remember_for_future_tasks"]})");
    EXPECT_EQ(settled["short_explanation"], "Tovik has the required information to continue.");
    EXPECT_EQ(settled["allowed_answer_scopes"], nlohmann::json::array());
    EXPECT_EQ(settled["can_continue_without_answer"], true);
    EXPECT_EQ(settled["primary_missing_item"], nullptr);
    EXPECT_EQ(settled["user_question"], nullptr);
}

TEST(MissingInformationDetection, LabelsOfFactIds) {
    struct Case {
        const char* requirement;
        const char* label;
    } cases[] = {
        {R"({"id":"budget"})", "Budget"}, {R"({"id":"ßize"})", "SSize"}, {R"({"id":"-"})", " "},
        {R"({"id":""})", "One detail"},   {R"({})", "Missing detail"},   {R"({"id":"x","label":"Own"})", "Own"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.requirement);
        EXPECT_EQ(missing_fact_from_requirement(nlohmann::json::parse(c.requirement), 3)["label"], c.label);
    }
}

}  // namespace
}  // namespace tovik::questions
