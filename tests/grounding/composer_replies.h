#pragma once
// The answers the loopback OpenAI stand-in gives the grounded message composer, wrapped as
// the Responses API wraps them.

#include <string>

#include <nlohmann/json.hpp>

namespace tovik::testing {

inline std::string composer_reply(const std::string& body) {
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
    nlohmann::json response = {
        {"id", "resp_1"},
        {"output", nlohmann::json::array({{{"type", "message"},
                                           {"content", nlohmann::json::array({{{"type", "output_text"},
                                                                              {"text", envelope.dump()}}})}}})},
        {"usage", {{"input_tokens", 100}, {"output_tokens", 20}, {"cost_usd", 0.0001}}}};
    return response.dump();
}

}  // namespace tovik::testing
