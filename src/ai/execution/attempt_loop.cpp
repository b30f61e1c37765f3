// The provider attempt loop of an AI call: the attempts' shared state set up once, then one
// attempt after another, each admitted, sent, charged and judged (attempt_steps.h), until an
// outcome ends the call.

#include <algorithm>
#include <chrono>

#include "ai/execution/attempt_steps.h"
#include "ai/execution/local_providers.h"
#include "ai/failure_categories.h"
#include "ai/model_catalogue.h"
#include "ai/record_ids.h"
#include "ai/skills/skill_prompt.h"

namespace tovik::ai::execution {

namespace {

using nlohmann::json;
using records::AiValidationOutcome;

// The one model switch in this loop goes from k_terra to k_luna.
constexpr std::string_view k_luna = "gpt-5.6-luna";
constexpr std::string_view k_terra = "gpt-5.6-terra";

// A resolved parameter wins if it is one of the four known words; any other value is ignored as if
// it were absent. After that k_terra gets "low", and other models get no effort.
std::optional<std::string> reasoning_effort(const CallState& state) {
    if (state.resolved && state.resolved->parameters.is_object()) {
        const json& parameters = state.resolved->parameters;
        // The contains test is required: indexing a const JSON object with a missing key is
        // undefined behaviour.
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

// All conditions must hold: no switch made yet, an automatic entry in the chain, the right
// provider and model, a permitted and able target, and a category that points to trouble at the
// provider rather than in the request.
bool may_use_compatible_fallback(const CallState& state, bool used, std::string_view model, std::string_view category) {
    if (used || !state.resolved || !state.resolved->fallback_chain.is_array())
        return false;
    // One entry with the mode "automatic" is enough, wherever it stands in the chain.
    bool automatic = std::ranges::any_of(state.resolved->fallback_chain, [](const json& element) {
        return element.is_object() && element.contains("mode") && element["mode"] == "automatic";
    });
    if (!automatic || state.routing.provider_id != "openai" || model != k_terra)
        return false;
    const auto& allowed = state.policy.allowed_models;
    // An empty list of allowed models places no restriction; a filled one has to name the
    // fallback.
    if (!allowed.empty() && std::ranges::find(allowed, k_luna) == allowed.end())
        return false;
    const records::AiModel* luna = find_catalogue_model(k_luna);
    // The fallback must offer the capability this call needs, or the retry would go to a model
    // unfit for it.
    if (!luna || !luna->enabled ||
        std::ranges::find(luna->capabilities, state.capability) == luna->capabilities.end())
        return false;
    return category == "timeout" || category == "rate_limit" || category == "provider_unavailable" ||
           category == "transient_provider_failure";
}

// Keeps the previous prompt whole and adds the rejected points below it, one line each, such as "-
// output: The structured provider response exceeds the 600-token output limit".
std::string correction_prompt(const std::string& previous, const records::AiValidationResult& validation) {
    std::string prompt = previous +
                         "\n\nCORRECTION REQUIRED\nThe previous response was rejected. Return a complete replacement "
                         "that fixes every issue below without adding new claims:\n";
    // At most eight issues are listed, which bounds how much the prompt grows; any further ones
    // are left out.
    for (std::size_t index = 0; index < validation.issues.size() && index < 8; ++index) {
        if (index)
            prompt += '\n';
        prompt += "- " + validation.issues[index].path + ": " + validation.issues[index].message;
    }
    return prompt;
}

// The first attempt's request, from the call's routing, prompt, input and policy.
ProviderAdapterRequest first_provider_request(const CallState& state) {
    ProviderAdapterRequest request;
    request.model = state.routing.model_id;
    request.instructions = state.rendered_prompt;
    request.assembled_context = state.assembled;
    request.fixture_id = state.request.fixture_id;
    request.input = state.request.input;
    request.output_schema = state.skill.output_schema;
    request.reasoning_effort = reasoning_effort(state);
    // The policy can shorten the timeout but not extend it past 60000 ms: 20000 stays, 90000
    // becomes 60000, and no value gives 60000.
    request.timeout_ms = std::min<std::uint64_t>(state.policy.timeout_ms.value_or(60000), 60000);
    request.max_output_tokens = state.policy.max_output_tokens.value_or(600);
    return request;
}

// The request as the trace shows it, with the retry policy and the cost ceilings in force.
void trace_provider_request(CallState& state, const ProviderAdapterRequest& request, std::uint32_t max_retries,
                            std::uint32_t max_attempts) {
    // Written once, before the first attempt. A later fallback model, shortened timeout or
    // corrected prompt does not change this record.
    const records::AiPolicy& policy = state.policy;
    state.trace.provider_request = json{
        {"provider", state.routing.provider_id},
        {"model", state.routing.model_id},
        {"reasoningEffort", request.reasoning_effort ? json(*request.reasoning_effort) : json()},
        {"temperature", nullptr},
        {"maxInputEstimate", state.observability.input_token_estimate},
        {"maxOutputTokens", request.max_output_tokens},
        {"timeoutMs", request.timeout_ms},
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
}

// The attempts of the call before the first: the skill's and the policy's retries, at most
// two attempts in all, and the spending scope and account they are charged to.
Attempts start_attempts(CallState& state) {
    const records::AiPolicy& policy = state.policy;
    // The policy can only lower the skill's number of retries; with no policy value the skill's
    // own applies.
    const std::uint32_t max_retries =
        std::min(state.skill.max_retries, policy.max_retries.value_or(state.skill.max_retries));
    const std::uint32_t max_attempts = std::min<std::uint32_t>(policy.max_requests.value_or(2), 2);
    // The first attempt is not a retry, hence the minus one, and raising the count to at least 1
    // first keeps the unsigned subtraction from wrapping. A skill with 3 retries and no request
    // limit gets min(2 - 1, 3) = 1 retry; a limit of 0 requests still gives one attempt and no
    // retry.
    Attempts attempts{.state = state,
                      .request = first_provider_request(state),
                      .test_provider = is_test_provider(state.routing.provider_id),
                      .retries_allowed = std::min(std::max<std::uint32_t>(max_attempts, 1) - 1, max_retries),
                      .scope = SpendingScope{state.request.run_id, state.request.acceptance_session_id}};
    trace_provider_request(state, attempts.request, max_retries, max_attempts);
    // One id covers the whole call, so the reservations of all its attempts are made under the
    // same execution.
    attempts.loop.execution_id = new_hashed_record_id("ai_spending", state.skill.id);
    // The latency limit in stopped_before_attempt is measured from this moment, not from the start
    // of an attempt.
    attempts.loop.started = std::chrono::steady_clock::now();
    if (state.account)
        attempts.account = ApiAccount{state.account->provider_id, state.account->id, state.services.media_limits};
    return attempts;
}

// After a retryable failure on the automatic fallback chain, the next attempt asks the
// compatible model instead (once per call).
void switch_to_compatible_fallback(Attempts& attempts, const std::string& category) {
    CallState& state = attempts.state;
    if (!may_use_compatible_fallback(state, attempts.fallback_used, attempts.request.model, category))
        return;
    attempts.fallback_used = true;
    // Request and routing change together, so the next admission prices the new model and the
    // record names it. The effort is cleared because it was chosen for the previous model.
    attempts.request.model = k_luna;
    attempts.request.reasoning_effort.reset();
    state.routing.model_id = k_luna;
    state.routing.reason += "; automatic compatible fallback after " + category;
    state.routing.fallback_used = true;
}

// A failed attempt is tried again while its failure is retryable and retries are left;
// otherwise the failure ends the call.
AfterAttempt after_failure(Attempts& attempts, ProviderFailure failure, AiAttempt attempt) {
    CallState& state = attempts.state;
    records::AiOperationObservability& seen = state.observability;
    // Kept even if the attempt is tried again, so the trace still shows text that could not be
    // parsed after a later attempt succeeds.
    if (failure.raw_provider_text) {
        state.trace.raw_provider_text = failure.raw_provider_text;
        state.trace.parser_failure = failure.message;
    }
    const bool timeout = failure.category == "timeout";
    // The failure's own flag is not enough: its category must be retryable as well. A timeout is
    // not repeated for a skill with a deterministic fallback, even with retries left.
    const bool retry = failure.retryable && is_retryable_ai_failure_category(failure.category) &&
                       !(timeout && skill_has_deterministic_fallback(state.skill.id)) &&
                       attempts.retries_used < attempts.retries_allowed;
    attempt.outcome = "failed";
    attempt.provider_status_code = failure.http_status;
    if (retry) {
        if (timeout)
            seen.timeout_outcome = "timed_out_then_retried";
        seen.retry_reasons.push_back(failure.category);
        attempt.retry_reason = failure.category;
        attempt.retry_classification = "retryable_provider_error";
        // The attempt is moved into the trace, so its fields have to be filled in before this
        // line.
        state.trace.attempts.push_back(std::move(attempt));
        // Runs before the next admission, so that attempt is estimated, priced and reserved for
        // the model it will really ask.
        switch_to_compatible_fallback(attempts, failure.category);
        ++attempts.retries_used;
        return AfterAttempt::another;
    }
    if (timeout)
        seen.timeout_outcome = "timed_out";
    attempt.retry_classification = failure.retryable ? "retryable_provider_error" : "permanent_provider_error";
    // With 1 retry allowed and 1 used, a retryable failure ends as "retry_limit_reached". A
    // timeout held back for a deterministic fallback while retries are left ends as
    // "not_retryable".
    attempt.termination_reason = failure.retryable && attempts.retries_used >= attempts.retries_allowed
                                     ? "retry_limit_reached"
                                     : "not_retryable";
    state.trace.attempts.push_back(std::move(attempt));
    attempts.loop.last = std::move(failure);
    return AfterAttempt::stop;
}

// The provider's answer post-processed, priced and checked against the skill's output
// contract and the output token limit.
records::AiValidationResult validate_success(Attempts& attempts, ProviderSuccess& success, const AttemptCharge& charge) {
    CallState& state = attempts.state;
    attempts.loop.provider_reference = success.provider_response_id;
    // Taken before post-processing, which changes success.output in place, so that the trace shows
    // what the provider returned.
    state.trace.provider_response = success.recorded_output ? *success.recorded_output : success.output;
    post_process_output(state, success.output);
    if (attempts.test_provider) {
        success.usage.estimated_cost_usd = 0.0;
        success.usage.actual_cost_usd.reset();
    } else {
        // Priced from the usage charge_attempt has already cleaned of implausible counts, and kept
        // apart from any actual cost the provider reported.
        success.usage.estimated_cost_usd = price_ai_usage(attempts.request.model, success.usage);
    }
    // "reserved" is the basis left when neither the provider nor the price list gave an amount.
    success.usage.cost_unknown = charge.basis == "reserved";
    records::AiValidationResult validation = check_call_output(state, success.output);
    const std::uint64_t limit = attempts.request.max_output_tokens;
    // Without a reported count, the size of the post-processed output is estimated instead. With a
    // limit of 600, 600 tokens pass and 601 do not.
    if (success.usage.output_tokens.value_or(skills::estimate_json_tokens(success.output)) > limit) {
        validation.issues.push_back({"output_token_limit", "output",
                                     "The structured provider response exceeds the " + std::to_string(limit) +
                                         "-token output limit",
                                     true});
        // Overrides whatever check_call_output decided, so an answer that is too long is always
        // open to another attempt.
        validation.outcome = AiValidationOutcome::retryable_invalid;
    }
    return validation;
}

// An answer that failed a retryable check is asked for again with the corrections while
// retries are left; otherwise the answer ends the call, accepted or not.
AfterAttempt after_success(Attempts& attempts, ProviderSuccess success, AiAttempt attempt,
                           const AttemptCharge& charge) {
    CallState& state = attempts.state;
    records::AiValidationResult validation = validate_success(attempts, success, charge);
    attempt.provider_status_code = 200;
    const bool retryable = validation.outcome == AiValidationOutcome::retryable_invalid;
    if (retryable && attempts.retries_used < attempts.retries_allowed) {
        // The first issue gives the reason. The output limit issue is added last, so it is named
        // only if no other issue was found.
        std::string reason =
            validation.issues.empty() ? "retryable_output_validation" : validation.issues.front().category;
        state.observability.retry_reasons.push_back(reason);
        attempt.outcome = "validation_failed";
        attempt.retry_reason = reason;
        attempt.retry_classification = "retryable_validation";
        state.trace.attempts.push_back(std::move(attempt));
        // The corrected prompt replaces the instructions for good; the next admission counts its
        // extra tokens against the limits.
        attempts.request.instructions = correction_prompt(attempts.request.instructions, validation);
        state.trace.rendered_prompt = attempts.request.instructions;
        ++attempts.retries_used;
        return AfterAttempt::another;
    }
    const bool invalid = retryable || validation.outcome == AiValidationOutcome::permanently_invalid;
    attempt.outcome = invalid ? "validation_failed" : "completed";
    attempt.termination_reason = retryable ? "retry_limit_reached" : "response_accepted";
    state.trace.attempts.push_back(std::move(attempt));
    // The verdict is stored beside the answer, because loop.last holds a success even when
    // validation rejected its content.
    attempts.loop.success_validation = std::move(validation);
    attempts.loop.last = std::move(success);
    return AfterAttempt::stop;
}

// One attempt from its admission to its outcome.
Result<AfterAttempt> run_one_attempt(Attempts& attempts) {
    // The steps run from checks to commitments. The key is read before money is reserved, so an
    // attempt without a usable key makes no reservation. Each stop here has already left its
    // reason behind.
    if (TRY(stopped_before_attempt(attempts)))
        return AfterAttempt::stop;
    const std::optional<AttemptBudget> budget = admit_attempt_budget(attempts);
    if (!budget)
        return AfterAttempt::stop;
    const AttemptKey key = TRY(read_attempt_key(attempts));
    if (key.stopped)
        return AfterAttempt::stop;
    const std::optional<std::string> reservation = TRY(reserve_attempt(attempts, *budget));
    if (!reservation)
        return AfterAttempt::stop;

    records::AiOperationObservability& seen = attempts.state.observability;
    // Counted only after admission, so refused attempts do not appear in the count or use up an
    // attempt number.
    seen.provider_attempt_count += 1;
    AiAttempt attempt;
    attempt.attempt_number = seen.provider_attempt_count;
    attempt.started_at = ai_clock_now_ms();
    ProviderCallOutcome outcome = TRY(call_provider(attempts, key.api_key));
    attempt.completed_at = ai_clock_now_ms();

    // The charge is made before the outcome is judged, so failed and rejected answers count
    // against the budgets too.
    const AttemptCharge charge = TRY(charge_attempt(attempts, outcome, attempt, *budget, *reservation));
    // Comes ahead of the retry decision: once a budget is exceeded, neither a failure nor an
    // invalid answer may start another attempt.
    if (TRY(stopped_over_budget(attempts, outcome, attempt, charge, *budget)))
        return AfterAttempt::stop;
    if (auto* failure = std::get_if<ProviderFailure>(&outcome))
        return after_failure(attempts, std::move(*failure), std::move(attempt));
    return after_success(attempts, std::get<ProviderSuccess>(std::move(outcome)), std::move(attempt), charge);
}

}  // namespace

// Returns a result for refusals and provider failures alike, with the last outcome inside; an
// error result means that a step itself could not be carried out.
Result<LoopResult> run_attempt_loop(CallState& state) {
    Attempts attempts = start_attempts(state);
    // The loop ends because another attempt is granted only while retries_used is below
    // retries_allowed, and each grant raises retries_used by one.
    while (TRY(run_one_attempt(attempts)) == AfterAttempt::another) {
    }
    // Read after the loop, since a fallback may have changed the model on the way.
    attempts.loop.current_model = attempts.request.model;
    // The explicit move is needed because loop is a member of a local object, which a plain return
    // would copy.
    return std::move(attempts.loop);
}

}  // namespace tovik::ai::execution
