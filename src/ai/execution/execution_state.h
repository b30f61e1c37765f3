#pragma once
// The working state of one AI call while the coordinator's stages run; private to the
// coordinator's sources.

#include <chrono>
#include <cstdint>
#include <optional>
#include <set>
#include <string>
#include <variant>
#include <vector>

#include <nlohmann/json.hpp>

#include "ai/execution/coordinator.h"
#include "ai/execution/execution_trace.h"
#include "ai/model_routing.h"
#include "ai/provider_adapter.h"
#include "ai/provider_connections.h"

namespace tovik::ai::execution {

struct CallState {
    store::Database& connection;
    const AiExecutionServices& services;
    records::AiSkillRequest request;
    std::optional<records::ResolvedAiExecution> resolved;
    records::AiSkillDefinition skill;
    records::AiPromptTemplate prompt;
    std::string capability;
    std::set<std::string, std::less<>> available_providers;
    std::vector<AiProviderConfiguration> connections;
    std::optional<std::string> provider_kind;
    std::optional<AiProviderConfiguration> account;
    records::AiPolicy policy;
    records::AiRoutingDecision routing;
    records::AiOperationObservability observability;
    AiExecutionTrace trace;
    std::optional<std::uint64_t> input_token_limit;
    std::uint64_t base_estimate = 0;
    std::vector<records::AiContextItem> assembled;
    std::string rendered_prompt;
    std::vector<std::string> known_secrets;
};

// How the attempt loop ended.
struct LoopResult {
    std::optional<std::variant<ProviderSuccess, ProviderFailure>> last;
    records::AiValidationResult success_validation;      // of the last success
    std::optional<records::AiValidationResult> refusal;  // set by an admission, reservation or cost refusal
    std::optional<std::string> provider_reference;
    std::string execution_id;
    std::chrono::steady_clock::time_point started;
    std::string current_model;
};

// Part of the call after the checks: the provider attempts, then the finishing of the
// result. Errors end the call with nothing recorded but committed spending.
Result<LoopResult> run_attempt_loop(CallState& state);
Result<records::AiSkillResult> finish_ai_result(CallState& state, LoopResult& loop);

// Post-processing of a provider's output before it is validated.
void post_process_output(const CallState& state, nlohmann::json& output);

// The call's check of an answer, a provider's or a deterministic stand-in's: the skill's
// output rules against the assembled context, the request's input and the policy's review
// requirement, with the grounding area's checks.
records::AiValidationResult check_call_output(const CallState& state, const nlohmann::json& output);

// Cuts "(source: id)", "(id)" and "[id]" markers of the given ids from the end of every
// text in `output`, with the white space before them, until nothing changes.
void strip_trailing_citation_markers(nlohmann::json& output, const std::vector<std::string>& ids);

}  // namespace tovik::ai::execution
