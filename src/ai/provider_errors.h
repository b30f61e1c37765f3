#pragma once
// Provider refusals reduced to one failure category, and the one sentence the user sees
// for each category. Pure functions; the provider's own error text is never shown.

#include <cstdint>
#include <string>
#include <string_view>

#include <nlohmann/json_fwd.hpp>

namespace tovik::ai {

// For a status in 400-499, a recognised error code of the body ("error"."details"."error_code",
// then "error"."code", then "error"."type") or Google ErrorInfo reason decides; otherwise,
// and for every other status, the status does.
std::string classify_provider_error(std::uint16_t status, const nlohmann::json& body);

// classify_provider_error with the body text read as JSON for a 4xx status (text that is
// not JSON counts as null); the body of any other status is not read.
std::string parse_provider_error_body(std::uint16_t status, std::string_view body);

// The sentence of a category; a category the table does not list gets the generic one.
std::string_view provider_failure_message(std::string_view category);

// The sentence for a failed Google long-running operation, from its "/error/code".
std::string_view google_operation_error_message(const nlohmann::json& operation);

}  // namespace tovik::ai
