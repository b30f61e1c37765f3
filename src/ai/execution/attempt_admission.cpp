// The checks an attempt of the provider loop passes before it reaches its provider: the
// operation's time limit and the stage's cancellation, the token and cost limits, the
// account's key and the spending reservation.

#include <algorithm>
#include <chrono>

#include "ai/execution/attempt_steps.h"
#include "ai/model_catalogue.h"
#include "ai/provider_connection_queries.h"
#include "ai/skills/skill_prompt.h"
#include "ai/stage_cancellation.h"
#include "json/writer.h"

namespace tovik::ai::execution {

namespace {

// Used for amounts in messages: a text of "2.0" becomes "2", while "0.25" stays as it is.
std::string shortest_decimal(double value) {
    std::string text;
    tovik::json::write_double(text, value);
    if (text.ends_with(".0"))
        text.resize(text.size() - 2);
    return text;
}

// The most the attempt can cost: nothing for a test provider, none for a model whose price
// is not current.
std::optional<double> attempt_cost_ceiling(const Attempts& attempts, std::uint64_t estimate) {
    // Zero is a present value, so a test provider passes the unknown-price check in
    // admit_attempt_budget, which an empty optional does not.
    if (attempts.test_provider)
        return 0.0;
    const records::AiModel* model = find_catalogue_model(attempts.request.model);
    // Both prices are needed; with one missing, the sum would understate the ceiling.
    if (!model || model->pricing_status != "current" || !model->input_cost_per_million ||
        !model->output_cost_per_million)
        return std::nullopt;
    // Prices are per million tokens, and the whole output limit is assumed to be used. With 2000
    // estimated input tokens at 3 dollars and 600 output tokens at 15 dollars, this gives 0.006 +
    // 0.009 = 0.015.
    return static_cast<double>(estimate) * *model->input_cost_per_million / 1'000'000.0 +
           static_cast<double>(attempts.request.max_output_tokens) * *model->output_cost_per_million / 1'000'000.0;
}

}  // namespace

// Builds the failures that end the call from this side, which is why retryable is false. A caller
// with usage to report adds it afterwards, as stopped_over_budget does.
ProviderFailure stop_failure(std::string category, std::string message) {
    ProviderFailure failure;
    failure.category = std::move(category);
    failure.message = std::move(message);
    failure.retryable = false;
    return failure;
}

// The validation counterpart of stop_failure: one issue under the outcome "disallowed", which
// after_success does not treat as a reason to retry.
records::AiValidationResult refusal(std::string category, std::string path, std::string message) {
    records::AiValidationResult validation;
    validation.outcome = records::AiValidationOutcome::disallowed;
    validation.issues.push_back({std::move(category), std::move(path), std::move(message), false});
    return validation;
}

// True means the call ends and loop.last already holds the reason. An error result means that the
// cancellation state could not be read.
Result<bool> stopped_before_attempt(Attempts& attempts) {
    CallState& state = attempts.state;
    records::AiOperationObservability& seen = state.observability;
    if (const auto& limit = state.policy.max_latency_ms) {
        // The time runs from the start of the loop, so earlier attempts count too. The steady
        // clock is not affected by changes to the system time.
        auto elapsed = static_cast<std::uint64_t>(
            std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() -
                                                                  attempts.loop.started)
                .count());
        if (elapsed >= *limit) {
            seen.blocked_policy_layer = "operation";
            attempts.loop.last = stop_failure("latency_limit", "The AI stage reached its maximum allowed time");
            return true;
        }
        // The test above guarantees that elapsed is below the limit, so the unsigned subtraction
        // cannot wrap. With a limit of 30000 ms and 12000 ms gone, a timeout of 60000 shrinks to
        // 18000.
        attempts.request.timeout_ms = std::min(*limit - elapsed, attempts.request.timeout_ms);
    }
    if (TRY(is_ai_stage_cancelled(state.connection, state.request.run_id, state.request.stage_id))) {
        seen.cancellation_outcome = "cancelled_before_attempt";
        seen.blocked_policy_layer = "operation";
        attempts.loop.last = stop_failure("cancelled", "The AI stage was cancelled");
        return true;
    }
    return false;
}

// An empty result means that the refusal is already recorded through stop_with. The estimate and
// ceiling are stored before the checks, so a refused attempt shows them as well.
std::optional<AttemptBudget> admit_attempt_budget(Attempts& attempts) {
    CallState& state = attempts.state;
    const records::AiPolicy& policy = state.policy;
    records::AiOperationObservability& seen = state.observability;
    // Worked out anew for each attempt, because a correction makes the instructions longer and a
    // fallback changes the model that is priced.
    const std::uint64_t estimate = skills::estimate_text_tokens(attempts.request.instructions) + state.base_estimate;
    const std::optional<double> max_cost = attempt_cost_ceiling(attempts, estimate);
    seen.input_token_estimate = estimate;
    seen.request_cost_ceiling_usd = max_cost;

    // An estimate equal to the limit passes; the cost check below treats equality the same way.
    if (state.input_token_limit && estimate > *state.input_token_limit) {
        std::string message = "The selected prompt and required input exceed the " +
                              std::to_string(*state.input_token_limit) + "-token input limit";
        seen.blocked_policy_layer = "stage";
        attempts.stop_with(refusal("input_token_limit", "prompt", message), stop_failure("context_too_large", message));
        return std::nullopt;
    }
    if (max_cost && policy.max_request_cost_usd && *max_cost > *policy.max_request_cost_usd) {
        std::string message = "The estimated maximum cost for this attempt exceeds the configured $" +
                              shortest_decimal(*policy.max_request_cost_usd) + " limit";
        seen.blocked_policy_layer = "skill";
        attempts.stop_with(refusal("request_budget", "cost", message),
                           stop_failure("request_budget_exhausted", message));
        return std::nullopt;
    }
    // Must stay ahead of the return, which dereferences max_cost.
    if (!max_cost) {
        std::string message = "Live generation is blocked because this model's cost cannot be estimated";
        seen.cost_unknown = true;
        seen.blocked_policy_layer = "skill";
        attempts.stop_with(refusal("unknown_pricing", "model", message), stop_failure("unknown_pricing", message));
        return std::nullopt;
    }
    return AttemptBudget{estimate, *max_cost};
}

Result<AttemptKey> read_attempt_key(Attempts& attempts) {
    if (attempts.test_provider)
        return AttemptKey{};
    // A missing account is an error of the whole call, whereas an unusable connection or key sets
    // stopped and leaves a failure in loop.last.
    CallState& state = attempts.state;
    if (!state.account)
        return fail("No ready AI account was selected for this request.");
    AttemptKey key;
    // Asked again on each attempt, so a connection that changed since the previous one is noticed.
    bool ready = TRY(connection_is_ready_with_reference(state.connection, state.account->id,
                                                        state.account->secret_reference, state.routing.provider_id));
    if (ready) {
        auto saved = read_saved_api_key(credential_entry_name(*state.account));
        if (saved && !saved->empty()) {
            key.api_key = std::move(*saved);
            // A retry reads the same key again; the search keeps it from being listed twice.
            if (std::ranges::find(state.known_secrets, *key.api_key) == state.known_secrets.end())
                state.known_secrets.push_back(*key.api_key);
        }
    }
    // Reached alike when the connection is not ready, the key cannot be read or the saved key is
    // empty.
    if (!key.api_key) {
        state.observability.blocked_policy_layer = "connection";
        attempts.loop.last =
            stop_failure("invalid_credentials", "Reconnect the selected AI account in Settings and try again.");
        key.stopped = true;
    }
    return key;
}

// An empty optional inside a good result means a budget refused the attempt, while an error result
// means the reservation itself failed. The amount already accounted in this call is passed along
// with the new ceiling.
Result<std::optional<std::string>> reserve_attempt(Attempts& attempts, const AttemptBudget& budget) {
    CallState& state = attempts.state;
    AiReservationOutcome reservation = TRY(reserve_ai_spending(
        state.connection, attempts.loop.execution_id, attempts.scope, state.policy,
        attempts.account ? &*attempts.account : nullptr, budget.max_cost, state.observability.accounted_cost_usd));
    if (auto* violation = std::get_if<AiBudgetViolation>(&reservation)) {
        state.observability.blocked_policy_layer = violation->scope;
        attempts.stop_with(refusal("budget", "cost", violation->message),
                           stop_failure(violation->code, violation->message));
        return std::optional<std::string>{};
    }
    // With the violation ruled out, the variant holds the reservation id, which charge_attempt
    // needs for settling.
    return std::optional<std::string>(std::get<std::string>(std::move(reservation)));
}

}  // namespace tovik::ai::execution
