#pragma once
// What the drafting tests with the loopback OpenAI stand-in share: the AI execution
// services with the real detector and draft checks, and the answers the stand-in gives
// the grounded message composer, wrapped as the Responses API wraps them.

#include <memory>
#include <span>
#include <string>

#include <nlohmann/json.hpp>

#include "ai/execution/coordinator.h"
#include "grounding/message_draft_checks.h"
#include "questions/missing_information_detection.h"
#include "questions/missing_information_request.h"

namespace tovik::testing {

// Builds a new object on each call, so a test may change its services without affecting another.
// What is not set here keeps its default.
inline std::shared_ptr<ai::execution::AiExecutionServices> drafting_test_services() {
    auto services = std::make_shared<ai::execution::AiExecutionServices>();
    services->detector_input_schema = questions::missing_information_detector_input_schema();
    // Captures nothing, so it can outlive this function, and passes both arguments on unchanged.
    services->deterministic_detector = [](const nlohmann::json& input, std::span<const records::AiContextItem> context) {
        return questions::detect_missing_information_deterministically(input, context);
    };
    // Stores the function itself; it runs when the services call it.
    services->grounding_checks.message_draft = grounding::run_deterministic_draft_checks;
    return services;
}

// Only the body varies. It must be valid UTF-8, because dump() throws on anything else.
inline std::string composer_reply(const std::string& body) {
    // Carries all ten keys the composer's output schema requires; the null subject has to stay,
    // since a missing one is refused.
    nlohmann::json envelope = {{"message_body", body},
                               {"subject", nullptr},
                               {"intent", "initial_inquiry"},
                               {"used_source_ids", nlohmann::json::array()},
                               {"claim_annotations", nlohmann::json::array()},
                               {"missing_information", nlohmann::json::array()},
                               {"requires_review", true},
                               {"validation_notes", nlohmann::json::array()},
                               {"suggested_questions", nlohmann::json::array()},
                               {"generation_summary", "Prepared from the listing."}};
    // The envelope goes in as text, through dump(), and not as a nested object. The usage numbers
    // are fixed and do not follow the length of the body.
    nlohmann::json response = {
        {"id", "resp_1"},
        {"output", nlohmann::json::array({{{"type", "message"},
                                           {"content", nlohmann::json::array({{{"type", "output_text"},
                                                                              {"text", envelope.dump()}}})}}})},
        {"usage", {{"input_tokens", 100}, {"output_tokens", 20}, {"cost_usd", 0.0001}}}};
    return response.dump();
}

}  // namespace tovik::testing
