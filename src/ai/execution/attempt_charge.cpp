// An attempt of the provider loop at its provider: the call through the adapter or a local
// stand-in, the charge of its usage against the reservation, and the stop when a charge
// above the reservation took a spending budget past its limit.

#include "ai/execution/attempt_steps.h"
#include "ai/execution/local_providers.h"
#include "ai/execution/request_records.h"
#include "ai/model_catalogue.h"

namespace tovik::ai::execution {

namespace {

using nlohmann::json;

// The usage the outcome reports, a success's or a failure's.
std::optional<records::AiUsage> usage_of(const ProviderCallOutcome& outcome) {
    // Both kinds of outcome are looked at because a failed call may have used tokens too.
    if (const auto* success = std::get_if<ProviderSuccess>(&outcome))
        return success->usage;
    return std::get<ProviderFailure>(outcome).usage;
}

}  // namespace

// Chooses the route by provider id alone. An error result ends the whole call without a retry,
// while a ProviderFailure inside the outcome is judged by after_failure.
Result<ProviderCallOutcome> call_provider(Attempts& attempts, const std::optional<std::string>& api_key) {
    CallState& state = attempts.state;
    const std::string& provider = state.routing.provider_id;
    if (provider == "mock")
        return call_mock_provider(attempts.request, state.services.deterministic_detector);
    if (provider == "replay") {
        // A replay takes its usage and output from the store, so nothing is sent; a failed lookup
        // ends the call.
        auto [usage, output] =
            TRY(find_sanitized_replay(state.connection, state.skill, state.request.input, state.assembled));
        return sanitized_replay_outcome(std::move(usage), std::move(output));
    }
    if (provider == "deterministic")
        return call_deterministic_provider(attempts.request, state.services.deterministic_detector);
    if (provider == "openai" || provider == "anthropic") {
        if (!api_key)
            return fail("The selected connection is unavailable");
        // The account can be dereferenced because read_attempt_key hands out a key only after it
        // has found an account. The last value tells the adapter whether the provider is
        // "anthropic".
        ProviderEndpoint endpoint{*api_key, state.account->base_url, provider == "anthropic"};
        return call_provider_adapter(endpoint, attempts.request);
    }
    return fail("Unsupported AI provider adapter");
}

Result<AttemptCharge> charge_attempt(Attempts& attempts, ProviderCallOutcome& outcome, AiAttempt& attempt,
                                     const AttemptBudget& budget, const std::string& reservation_id) {
    CallState& state = attempts.state;
    const std::string& model = attempts.request.model;
    // Has to happen before pricing, so that dropped counts play no part in the charge. It changes
    // the usage inside the outcome, which later steps read again.
    if (auto* success = std::get_if<ProviderSuccess>(&outcome))
        drop_implausible_token_counts(model, success->usage);
    else if (auto& usage = std::get<ProviderFailure>(outcome).usage)
        drop_implausible_token_counts(model, *usage);

    const std::optional<records::AiUsage> usage = usage_of(outcome);
    // Starts from the worst case: if no better figure is found below, the full ceiling is charged.
    AttemptCharge charge{budget.max_cost, "reserved"};
    std::optional<double> priced;
    // The order sets the precedence: test providers cost nothing, then comes an amount reported by
    // the provider, then a price worked out from the usage. With a ceiling of 0.015 and usage
    // priced at 0.004, the charge is 0.004 "estimated"; without usage it stays 0.015 "reserved".
    if (attempts.test_provider) {
        charge = {0, "local"};
    } else if (usage && usage->actual_cost_usd) {
        charge = {*usage->actual_cost_usd, "provider"};
    } else if (usage && (priced = price_ai_usage(model, *usage))) {
        charge = {*priced, "estimated"};
    } else {
        state.observability.cost_unknown = true;
    }
    attempt.cost = json{{"amountUsd", charge.amount},
                        {"basis", charge.basis},
                        {"reservedUsd", budget.max_cost},
                        {"model", model},
                        {"estimatedInputTokens", budget.estimate}};
    // A "reserved" charge equals what was set aside, so there is nothing to settle.
    if (charge.basis != "reserved")
        TRY(settle_ai_cost_reservation(state.connection, reservation_id, charge.amount, charge.basis));
    // Adds up over the attempts of the call; reserve_attempt and stopped_over_budget both read
    // this sum, so the charge has to come before them.
    state.observability.accounted_cost_usd += charge.amount;
    return charge;
}

Result<bool> stopped_over_budget(Attempts& attempts, const ProviderCallOutcome& outcome, AiAttempt& attempt,
                                 const AttemptCharge& charge, const AttemptBudget& budget) {
    // A charge within the ceiling was already covered when reserve_attempt let the attempt
    // through.
    if (charge.amount <= budget.max_cost)
        return false;
    CallState& state = attempts.state;
    std::optional<std::string> exceeded = TRY(find_exceeded_budget_after_cost(
        state.connection, attempts.scope, state.policy, attempts.account ? &*attempts.account : nullptr,
        charge.amount, state.observability.accounted_cost_usd));
    if (!exceeded)
        return false;
    std::string message =
        "The provider usage exceeded the " + *exceeded + " spending limit. Tovik recorded the amount and stopped this step.";
    state.observability.blocked_policy_layer = *exceeded;
    attempt.outcome = "policy_failed";
    attempt.termination_reason = "cost_limit";
    // Even a successful answer is given up here: the trace keeps its status of 200, but the call
    // ends as a "cost_limit" failure.
    attempt.provider_status_code = std::holds_alternative<ProviderSuccess>(outcome)
                                       ? std::optional<std::uint16_t>(200)
                                       : std::get<ProviderFailure>(outcome).http_status;
    // The attempt is moved away, so the caller must not touch it once this function returns true.
    state.trace.attempts.push_back(std::move(attempt));
    ProviderFailure failure = stop_failure("cost_limit", message);
    // Keeps the usage with the failure, since the tokens were spent although the answer is not
    // used.
    failure.usage = usage_of(outcome);
    attempts.stop_with(refusal("cost_limit", "cost", message), std::move(failure));
    return true;
}

}  // namespace tovik::ai::execution
