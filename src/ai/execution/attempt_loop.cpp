#include <algorithm>
#include <cmath>

#include "ai/execution/execution_state.h"
#include "ai/execution/local_providers.h"
#include "ai/execution/request_records.h"
#include "ai/failure_categories.h"
#include "ai/model_catalogue.h"
#include "ai/provider_connection_queries.h"
#include "ai/record_ids.h"
#include "ai/skills/skill_prompt.h"
#include "ai/stage_cancellation.h"
#include "json/writer.h"

namespace tovik::ai::execution {

namespace {

using nlohmann::json;
using records::AiValidationOutcome;

constexpr std::string_view k_luna = "gpt-5.6-luna";
constexpr std::string_view k_terra = "gpt-5.6-terra";

std::string shortest_decimal(double value) {
    std::string text;
    tovik::json::write_double(text, value);
    if (text.ends_with(".0"))
        text.resize(text.size() - 2);
    return text;
}

records::AiValidationResult refusal(std::string category, std::string path, std::string message) {
    records::AiValidationResult validation;
    validation.outcome = AiValidationOutcome::disallowed;
    validation.issues.push_back({std::move(category), std::move(path), std::move(message), false});
    return validation;
}

ProviderFailure stop_failure(std::string category, std::string message) {
    ProviderFailure failure;
    failure.category = std::move(category);
    failure.message = std::move(message);
    failure.retryable = false;
    return failure;
}

std::optional<std::string> reasoning_effort(const CallState& state) {
    if (state.resolved && state.resolved->parameters.is_object()) {
        const json& parameters = state.resolved->parameters;
        if (parameters.contains("reasoningEffort") && parameters["reasoningEffort"].is_string()) {
            const std::string& effort = parameters["reasoningEffort"].get_ref<const std::string&>();
            if (effort == "low" || effort == "medium" || effort == "high" || effort == "none")
                return effort;
        }
    }
    if (state.routing.model_id == k_terra)
        return "low";
    return std::nullopt;
}

json optional_amount(const std::optional<double>& value) { return value ? json(*value) : json(nullptr); }

bool may_use_compatible_fallback(const CallState& state, bool used, std::string_view model, std::string_view category) {
    if (used || !state.resolved || !state.resolved->fallback_chain.is_array())
        return false;
    bool automatic = std::ranges::any_of(state.resolved->fallback_chain, [](const json& element) {
        return element.is_object() && element.contains("mode") && element["mode"] == "automatic";
    });
    if (!automatic || state.routing.provider_id != "openai" || model != k_terra)
        return false;
    const auto& allowed = state.policy.allowed_models;
    if (!allowed.empty() && std::ranges::find(allowed, k_luna) == allowed.end())
        return false;
    const records::AiModel* luna = find_catalogue_model(k_luna);
    if (!luna || !luna->enabled ||
        std::ranges::find(luna->capabilities, state.capability) == luna->capabilities.end())
        return false;
    return category == "timeout" || category == "rate_limit" || category == "provider_unavailable" ||
           category == "transient_provider_failure";
}

std::string correction_prompt(const std::string& previous, const records::AiValidationResult& validation) {
    std::string prompt = previous +
                         "\n\nCORRECTION REQUIRED\nThe previous response was rejected. Return a complete replacement "
                         "that fixes every issue below without adding new claims:\n";
    for (std::size_t index = 0; index < validation.issues.size() && index < 8; ++index) {
        if (index)
            prompt += '\n';
        prompt += "- " + validation.issues[index].path + ": " + validation.issues[index].message;
    }
    return prompt;
}

}  // namespace

Result<LoopResult> run_attempt_loop(CallState& state) {
    const records::AiPolicy& policy = state.policy;
    records::AiOperationObservability& seen = state.observability;
    const bool test_provider = is_test_provider(state.routing.provider_id);

    ProviderAdapterRequest provider_request;
    provider_request.model = state.routing.model_id;
    provider_request.instructions = state.rendered_prompt;
    provider_request.assembled_context = state.assembled;
    provider_request.fixture_id = state.request.fixture_id;
    provider_request.input = state.request.input;
    provider_request.output_schema = state.skill.output_schema;
    provider_request.reasoning_effort = reasoning_effort(state);
    provider_request.timeout_ms = std::min<std::uint64_t>(policy.timeout_ms.value_or(60000), 60000);
    provider_request.max_output_tokens = policy.max_output_tokens.value_or(600);

    const std::uint32_t max_retries = std::min(state.skill.max_retries, policy.max_retries.value_or(state.skill.max_retries));
    const std::uint32_t max_attempts = std::min<std::uint32_t>(policy.max_requests.value_or(2), 2);
    const std::uint32_t retries_allowed = std::min(std::max<std::uint32_t>(max_attempts, 1) - 1, max_retries);

    state.trace.provider_request = json{
        {"provider", state.routing.provider_id},
        {"model", state.routing.model_id},
        {"reasoningEffort", provider_request.reasoning_effort ? json(*provider_request.reasoning_effort) : json()},
        {"temperature", nullptr},
        {"maxInputEstimate", seen.input_token_estimate},
        {"maxOutputTokens", provider_request.max_output_tokens},
        {"timeoutMs", provider_request.timeout_ms},
        {"retryPolicy", {{"maximumRetries", max_retries}, {"maximumAttempts", max_attempts}}},
        {"costCeilings",
         {{"requestUsd", optional_amount(policy.max_request_cost_usd)},
          {"operationUsd", optional_amount(policy.max_operation_cost_usd)},
          {"runUsd", optional_amount(policy.max_run_cost_usd)},
          {"sessionUsd", optional_amount(policy.max_acceptance_session_cost_usd)},
          {"accountUsd", optional_amount(policy.max_cost_usd)}}},
        {"structuredInput", state.request.input},
        {"outputSchema", state.skill.output_schema},
    };

    LoopResult loop;
    loop.execution_id = new_hashed_record_id("ai_spending", state.skill.id);
    loop.started = std::chrono::steady_clock::now();
    std::uint32_t retries_used = 0;
    bool fallback_used = false;
    const SpendingScope scope{state.request.run_id, state.request.acceptance_session_id};
    std::optional<ApiAccount> account;
    if (state.account)
        account = ApiAccount{state.account->provider_id, state.account->id, state.services.media_limits};

    auto stop_with = [&](records::AiValidationResult validation, ProviderFailure failure) {
        loop.refusal = std::move(validation);
        loop.last = std::move(failure);
    };

    while (true) {
        if (policy.max_latency_ms) {
            auto elapsed = static_cast<std::uint64_t>(std::chrono::duration_cast<std::chrono::milliseconds>(
                                                          std::chrono::steady_clock::now() - loop.started)
                                                          .count());
            if (elapsed >= *policy.max_latency_ms) {
                seen.blocked_policy_layer = "operation";
                loop.last = stop_failure("latency_limit", "The AI stage reached its maximum allowed time");
                break;
            }
            provider_request.timeout_ms = std::min(*policy.max_latency_ms - elapsed, provider_request.timeout_ms);
        }
        if (TRY(is_ai_stage_cancelled(state.connection, state.request.run_id, state.request.stage_id))) {
            seen.cancellation_outcome = "cancelled_before_attempt";
            seen.blocked_policy_layer = "operation";
            loop.last = stop_failure("cancelled", "The AI stage was cancelled");
            break;
        }
        const std::uint64_t estimate = skills::estimate_text_tokens(provider_request.instructions) + state.base_estimate;
        std::optional<double> max_cost = 0.0;
        if (!test_provider) {
            const records::AiModel* model = find_catalogue_model(provider_request.model);
            max_cost.reset();
            if (model && model->pricing_status == "current" && model->input_cost_per_million &&
                model->output_cost_per_million)
                max_cost = static_cast<double>(estimate) * *model->input_cost_per_million / 1'000'000.0 +
                           static_cast<double>(provider_request.max_output_tokens) * *model->output_cost_per_million /
                               1'000'000.0;
        }
        seen.input_token_estimate = estimate;
        seen.request_cost_ceiling_usd = max_cost;

        if (state.input_token_limit && estimate > *state.input_token_limit) {
            std::string message = "The selected prompt and required input exceed the " +
                                  std::to_string(*state.input_token_limit) + "-token input limit";
            seen.blocked_policy_layer = "stage";
            stop_with(refusal("input_token_limit", "prompt", message), stop_failure("context_too_large", message));
            break;
        }
        if (max_cost && policy.max_request_cost_usd && *max_cost > *policy.max_request_cost_usd) {
            std::string message = "The estimated maximum cost for this attempt exceeds the configured $" +
                                  shortest_decimal(*policy.max_request_cost_usd) + " limit";
            seen.blocked_policy_layer = "skill";
            stop_with(refusal("request_budget", "cost", message), stop_failure("request_budget_exhausted", message));
            break;
        }
        if (!max_cost) {
            std::string message = "Live generation is blocked because this model's cost cannot be estimated";
            seen.cost_unknown = true;
            seen.blocked_policy_layer = "skill";
            stop_with(refusal("unknown_pricing", "model", message), stop_failure("unknown_pricing", message));
            break;
        }

        std::optional<std::string> api_key;
        if (!test_provider) {
            if (!state.account)
                return fail("No ready AI account was selected for this request.");
            bool ready = TRY(connection_is_ready_with_reference(state.connection, state.account->id,
                                                                state.account->secret_reference,
                                                                state.routing.provider_id));
            if (ready) {
                auto key = read_saved_api_key(credential_entry_name(*state.account));
                if (key && !key->empty()) {
                    api_key = std::move(*key);
                    if (std::ranges::find(state.known_secrets, *api_key) == state.known_secrets.end())
                        state.known_secrets.push_back(*api_key);
                }
            }
            if (!api_key) {
                seen.blocked_policy_layer = "connection";
                loop.last = stop_failure("invalid_credentials", "Reconnect the selected AI account in Settings and try again.");
                break;
            }
        }

        AiReservationOutcome reservation = TRY(reserve_ai_spending(state.connection, loop.execution_id, scope, policy,
                                                                   account ? &*account : nullptr, *max_cost,
                                                                   seen.accounted_cost_usd));
        if (auto* violation = std::get_if<AiBudgetViolation>(&reservation)) {
            seen.blocked_policy_layer = violation->scope;
            records::AiValidationResult validation = refusal("budget", "cost", violation->message);
            ProviderFailure failure = stop_failure(violation->code, violation->message);
            stop_with(std::move(validation), std::move(failure));
            break;
        }
        const std::string reservation_id = std::get<std::string>(reservation);

        seen.provider_attempt_count += 1;
        AiAttempt attempt;
        attempt.attempt_number = seen.provider_attempt_count;
        attempt.started_at = ai_clock_now_ms();

        ProviderCallOutcome outcome;
        const std::string& provider = state.routing.provider_id;
        if (provider == "mock") {
            outcome = call_mock_provider(provider_request, state.services.deterministic_detector);
        } else if (provider == "replay") {
            auto [usage, output] = TRY(find_sanitized_replay(state.connection, state.skill, state.request.input, state.assembled));
            outcome = sanitized_replay_outcome(std::move(usage), std::move(output));
        } else if (provider == "deterministic") {
            outcome = call_deterministic_provider(provider_request, state.services.deterministic_detector);
        } else if (provider == "openai" || provider == "anthropic") {
            if (!api_key)
                return fail("The selected connection is unavailable");
            ProviderEndpoint endpoint{*api_key, state.account->base_url, provider == "anthropic"};
            outcome = call_provider_adapter(endpoint, provider_request);
        } else {
            return fail("Unsupported AI provider adapter");
        }
        attempt.completed_at = ai_clock_now_ms();
        if (auto* success = std::get_if<ProviderSuccess>(&outcome))
            drop_implausible_token_counts(provider_request.model, success->usage);
        else if (auto& usage = std::get<ProviderFailure>(outcome).usage)
            drop_implausible_token_counts(provider_request.model, *usage);

        const std::optional<records::AiUsage>* outcome_usage = nullptr;
        std::optional<records::AiUsage> success_usage;
        if (auto* success = std::get_if<ProviderSuccess>(&outcome)) {
            success_usage = success->usage;
            outcome_usage = &success_usage;
        } else {
            outcome_usage = &std::get<ProviderFailure>(outcome).usage;
        }
        double charged = *max_cost;
        std::string basis = "reserved";
        std::optional<double> priced;
        if (test_provider) {
            charged = 0;
            basis = "local";
        } else if (*outcome_usage && (*outcome_usage)->actual_cost_usd) {
            charged = *(*outcome_usage)->actual_cost_usd;
            basis = "provider";
        } else if (*outcome_usage && (priced = price_ai_usage(provider_request.model, **outcome_usage))) {
            charged = *priced;
            basis = "estimated";
        } else {
            seen.cost_unknown = true;
        }
        attempt.cost = json{{"amountUsd", charged},
                            {"basis", basis},
                            {"reservedUsd", *max_cost},
                            {"model", provider_request.model},
                            {"estimatedInputTokens", estimate}};
        if (basis != "reserved")
            TRY(settle_ai_cost_reservation(state.connection, reservation_id, charged, basis));
        seen.accounted_cost_usd += charged;

        const std::optional<std::uint16_t> status =
            std::holds_alternative<ProviderSuccess>(outcome) ? std::optional<std::uint16_t>(200)
                                                             : std::get<ProviderFailure>(outcome).http_status;
        if (charged > *max_cost) {
            std::optional<std::string> exceeded = TRY(find_exceeded_budget_after_cost(
                state.connection, scope, policy, account ? &*account : nullptr, charged, seen.accounted_cost_usd));
            if (exceeded) {
                std::string message = "The provider usage exceeded the " + *exceeded +
                                      " spending limit. Tovik recorded the amount and stopped this step.";
                seen.blocked_policy_layer = *exceeded;
                attempt.outcome = "policy_failed";
                attempt.termination_reason = "cost_limit";
                attempt.provider_status_code = status;
                state.trace.attempts.push_back(std::move(attempt));
                ProviderFailure failure = stop_failure("cost_limit", message);
                failure.usage = *outcome_usage;
                stop_with(refusal("cost_limit", "cost", message), std::move(failure));
                break;
            }
        }

        if (auto* failure = std::get_if<ProviderFailure>(&outcome)) {
            if (failure->raw_provider_text) {
                state.trace.raw_provider_text = failure->raw_provider_text;
                state.trace.parser_failure = failure->message;
            }
            bool retry = failure->retryable && is_retryable_ai_failure_category(failure->category) &&
                         !(failure->category == "timeout" && skill_has_deterministic_fallback(state.skill.id)) &&
                         retries_used < retries_allowed;
            attempt.outcome = "failed";
            attempt.provider_status_code = failure->http_status;
            if (retry) {
                if (failure->category == "timeout")
                    seen.timeout_outcome = "timed_out_then_retried";
                seen.retry_reasons.push_back(failure->category);
                attempt.retry_reason = failure->category;
                attempt.retry_classification = "retryable_provider_error";
                state.trace.attempts.push_back(std::move(attempt));
                if (may_use_compatible_fallback(state, fallback_used, provider_request.model, failure->category)) {
                    fallback_used = true;
                    provider_request.model = k_luna;
                    provider_request.reasoning_effort.reset();
                    state.routing.model_id = k_luna;
                    state.routing.reason += "; automatic compatible fallback after " + failure->category;
                    state.routing.fallback_used = true;
                }
                ++retries_used;
                continue;
            }
            if (failure->category == "timeout")
                seen.timeout_outcome = "timed_out";
            attempt.retry_classification = failure->retryable ? "retryable_provider_error" : "permanent_provider_error";
            attempt.termination_reason =
                failure->retryable && retries_used >= retries_allowed ? "retry_limit_reached" : "not_retryable";
            state.trace.attempts.push_back(std::move(attempt));
            loop.last = std::move(*failure);
            break;
        }

        ProviderSuccess success = std::get<ProviderSuccess>(std::move(outcome));
        loop.provider_reference = success.provider_response_id;
        state.trace.provider_response = success.recorded_output ? *success.recorded_output : success.output;
        post_process_output(state, success.output);
        if (test_provider) {
            success.usage.estimated_cost_usd = 0.0;
            success.usage.actual_cost_usd.reset();
        } else {
            success.usage.estimated_cost_usd = price_ai_usage(provider_request.model, success.usage);
        }
        success.usage.cost_unknown = basis == "reserved";
        records::AiValidationResult validation =
            skills::validate_skill_output(state.skill, success.output, state.assembled,
                                          policy.human_review_required.value_or(false), state.services.grounding_checks);
        std::uint64_t output_tokens = success.usage.output_tokens.value_or(skills::estimate_json_tokens(success.output));
        if (output_tokens > provider_request.max_output_tokens) {
            validation.issues.push_back({"output_token_limit", "output",
                                         "The structured provider response exceeds the " +
                                             std::to_string(provider_request.max_output_tokens) + "-token output limit",
                                         true});
            validation.outcome = AiValidationOutcome::retryable_invalid;
        }
        attempt.provider_status_code = 200;
        if (validation.outcome == AiValidationOutcome::retryable_invalid && retries_used < retries_allowed) {
            std::string reason = validation.issues.empty() ? "retryable_output_validation" : validation.issues.front().category;
            seen.retry_reasons.push_back(reason);
            attempt.outcome = "validation_failed";
            attempt.retry_reason = reason;
            attempt.retry_classification = "retryable_validation";
            state.trace.attempts.push_back(std::move(attempt));
            provider_request.instructions = correction_prompt(provider_request.instructions, validation);
            state.trace.rendered_prompt = provider_request.instructions;
            ++retries_used;
            continue;
        }
        bool invalid = validation.outcome == AiValidationOutcome::retryable_invalid ||
                       validation.outcome == AiValidationOutcome::permanently_invalid;
        attempt.outcome = invalid ? "validation_failed" : "completed";
        attempt.termination_reason =
            validation.outcome == AiValidationOutcome::retryable_invalid ? "retry_limit_reached" : "response_accepted";
        state.trace.attempts.push_back(std::move(attempt));
        loop.success_validation = std::move(validation);
        loop.last = std::move(success);
        break;
    }
    loop.current_model = provider_request.model;
    return loop;
}

}  // namespace tovik::ai::execution
