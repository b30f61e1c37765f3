#pragma once
// The steps of the provider attempt loop (run_attempt_loop, attempt_loop.cpp): the state
// that the attempts of one call share, the checks an attempt passes before it reaches its
// provider (attempt_admission.cpp), and the provider call with the charge of what it cost
// (attempt_charge.cpp). Private to the coordinator's sources.

#include <cstdint>
#include <optional>
#include <string>

#include "ai/execution/execution_state.h"
#include "ai/spending.h"

namespace tovik::ai::execution {

// What the attempts of one call share while the loop runs.
struct Attempts {
    CallState& state;
    // The request the next attempt sends; retries and the compatible fallback change it.
    ProviderAdapterRequest request;
    LoopResult loop;
    bool test_provider = false;
    std::uint32_t retries_allowed = 0;
    std::uint32_t retries_used = 0;
    bool fallback_used = false;
    SpendingScope scope;
    std::optional<ApiAccount> account;

    // Ends the loop with a refusal and the failure the call reports.
    void stop_with(records::AiValidationResult validation, ProviderFailure failure) {
        loop.refusal = std::move(validation);
        loop.last = std::move(failure);
    }
};

// Whether the loop goes on to another attempt.
enum class AfterAttempt { another, stop };

// A failure that ends the call without another attempt.
ProviderFailure stop_failure(std::string category, std::string message);
// A refusal of the call's output in `category` at `path`.
records::AiValidationResult refusal(std::string category, std::string path, std::string message);

// The token estimate and the cost ceiling an attempt was admitted with.
struct AttemptBudget {
    std::uint64_t estimate = 0;
    double max_cost = 0;
};

// True, with the loop's failure set, when the operation's time limit has passed or the stage
// was cancelled; otherwise the time left shortens the attempt's time-out.
Result<bool> stopped_before_attempt(Attempts& attempts);

// The attempt's estimate and cost ceiling, recorded as observed; none, with the loop's
// refusal set, when the input limit, the request budget or an unknown price refuses it.
std::optional<AttemptBudget> admit_attempt_budget(Attempts& attempts);

// The account's key for a live provider (none for a test provider). `stopped`, with the
// loop's failure set, when the account has no usable key; an error when no account was
// chosen or the store fails.
struct AttemptKey {
    bool stopped = false;
    std::optional<std::string> api_key;
};
Result<AttemptKey> read_attempt_key(Attempts& attempts);

// The id of the attempt's cost reservation; none, with the loop's refusal set, when a
// spending budget refuses it.
Result<std::optional<std::string>> reserve_attempt(Attempts& attempts, const AttemptBudget& budget);

// Asks the call's provider, through its adapter or a local stand-in.
Result<ProviderCallOutcome> call_provider(Attempts& attempts, const std::optional<std::string>& api_key);

// What an attempt is charged and on what basis: "local", "provider", "estimated" or
// "reserved" (the reservation stands, the cost being unknown).
struct AttemptCharge {
    double amount = 0;
    std::string basis;
};

// Charges the attempt for its outcome's usage (implausible token counts dropped first),
// writes the cost to `attempt`, settles the reservation unless it stands and adds the amount
// to the call's accounted cost.
Result<AttemptCharge> charge_attempt(Attempts& attempts, ProviderCallOutcome& outcome, AiAttempt& attempt,
                                     const AttemptBudget& budget, const std::string& reservation_id);

// True, with the attempt recorded and the loop's refusal set, when a charge above the
// reservation took a spending budget past its limit.
Result<bool> stopped_over_budget(Attempts& attempts, const ProviderCallOutcome& outcome, AiAttempt& attempt,
                                 const AttemptCharge& charge, const AttemptBudget& budget);

}  // namespace tovik::ai::execution
