#pragma once
// What the loopback provider answers in the marketing skill tests: the envelope around a
// structured answer, and one grounded brand brief and campaign post for the bakery of
// marketing_store.h.

#include <string>

#include <nlohmann/json.hpp>

namespace tovik::testing {

// The provider's answer carrying `output` as its structured text.
inline std::string provider_answer(const nlohmann::json& output) {
    using nlohmann::json;
    json body = {{"id", "resp_1"},
                 {"output", json::array({{{"type", "message"},
                                          {"content", json::array({{{"type", "output_text"}, {"text", output.dump()}}})}}})},
                 {"usage", {{"input_tokens", 300}, {"output_tokens", 80}, {"cost_usd", 0.0002}}}};
    return body.dump();
}

inline const nlohmann::json k_bakery_brief = {
    {"brand_name", "Hillside Bakery"},
    {"positioning", "Hillside Bakery delivers fresh sourdough loaves to offices across Leeds every weekday morning."},
    {"audience", nlohmann::json::array({"Office managers in Leeds"})},
    {"voice", nlohmann::json::array()},
    {"offers", nlohmann::json::array({"We deliver to local offices."})},
    {"approved_facts", nlohmann::json::array({"We deliver to local offices."})},
    {"conflicts", nlohmann::json::array()},
    {"source_refs", nlohmann::json::array({"v1"})},
    {"requires_review", true}};

inline const nlohmann::json k_bakery_post = {{"title", "We deliver to local offices."},
                                             {"format", "x_post"},
                                             {"content", "We deliver to local offices."},
                                             {"call_to_action", nullptr},
                                             {"claim_annotations", nlohmann::json::array()},
                                             {"source_refs", nlohmann::json::array({"f1@v2p2"})},
                                             {"validation_notes", nlohmann::json::array()},
                                             {"requires_review", true}};

}  // namespace tovik::testing
