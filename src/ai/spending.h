#pragma once
// Spending limits of AI calls: before each provider attempt its maximum cost is reserved,
// but only when no budget (operation, run, acceptance session, account, and the API
// account's combined text and media limit) would be exceeded; afterwards the reservation
// is settled with the real or estimated cost. Reservation reads the sums and inserts in
// one immediate transaction, so two reservations on any threads or connections can never
// both pass on the same remaining budget.

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <variant>

#include "records/ai/ai_policy_records.h"
#include "store/sqlite/database.h"
#include "support/result.h"

namespace tovik::ai {

struct AiBudgetViolation {
    std::string scope;  // "operation", "run", "acceptance_session", "account"
    std::string code;
    std::string message;
    bool operator==(const AiBudgetViolation&) const = default;
};

// The reservation id, or the budget that refused it.
using AiReservationOutcome = std::variant<std::string, AiBudgetViolation>;

// Whether the API account's combined text and media spending limit would be reached by
// `amount` more (true: refuse). Owned by the media budgets; passed in by the caller.
using MediaSpendingCheck = std::function<Result<bool>(store::Database&, std::string_view provider_id,
                                                      std::string_view credential_reference, double amount,
                                                      std::int64_t now_ms)>;

// The provider connection an attempt spends on.
struct ApiAccount {
    std::string provider_id;
    std::string connection_id;  // stored as the reservation's credential_reference
    MediaSpendingCheck media_limits;  // empty: no combined limit
};

// The run, acceptance session and execution of one call, as the request names them.
struct SpendingScope {
    std::optional<std::string> run_id;
    std::optional<std::string> acceptance_session_id;
};

enum class BudgetScopeColumn { None, RunId, AcceptanceSessionId };

// Recorded requests without reservations plus every reservation (reserved or settled),
// restricted to the scope's rows; reservations of `excluded_execution_id` left out. A
// named scope without a value is 0.
Result<double> spent_in_budget_scope(store::Database& connection, BudgetScopeColumn column,
                                     const std::optional<std::string>& scope_value,
                                     const std::optional<std::string>& excluded_execution_id);

// The first budget that `new_amount` would break, in the order operation, run, acceptance
// session, account. Reaching a ceiling exactly is allowed; an absent ceiling never refuses.
std::optional<AiBudgetViolation> find_budget_violation(const records::AiPolicy& policy, double new_amount,
                                                       double operation_spent, double run_spent,
                                                       double acceptance_spent, double account_spent);

// Reserves `new_amount` for one attempt of `execution_id`. Amounts must be finite and not
// negative. A refusal writes nothing; no transaction is left open on any path.
Result<AiReservationOutcome> reserve_ai_spending(store::Database& connection, std::string_view execution_id,
                                                 const SpendingScope& scope, const records::AiPolicy& policy,
                                                 const ApiAccount* account, double new_amount, double operation_spent);

// Settles a reserved row once with the attempt's cost and its basis ("provider",
// "estimated" or "local"). A second settlement fails and keeps the first amount.
Result<> settle_ai_cost_reservation(store::Database& connection, std::string_view reservation_id, double amount,
                                    std::string_view settlement_basis);

// After a settlement above its reservation: the scope label now over its ceiling
// ("request", "operation", "run", "acceptance session", "account"), or nothing.
Result<std::optional<std::string>> find_exceeded_budget_after_cost(store::Database& connection,
                                                                   const SpendingScope& scope,
                                                                   const records::AiPolicy& policy,
                                                                   const ApiAccount* account, double attempt_cost,
                                                                   double operation_total);

struct CredentialSpending {
    double total_usd = 0;
    std::int64_t counted_rows = 0;
    std::int64_t pending_rows = 0;
};

// Text spending of one provider connection since `since_ms`: reservations, and recorded
// requests that no reservation stands for (requests stopped by a policy layer before any
// attempt and at no cost are skipped). Reserved rows and unknown costs are pending.
Result<CredentialSpending> sum_credential_ai_spending(store::Database& connection,
                                                      std::string_view credential_reference, std::int64_t since_ms);

// Reservations a previous process left 'reserved' (its attempt never settled, so no
// execution can still own them) are settled at their reserved ceiling as an estimate:
// they stay counted in full, never less, and stop showing as pending. Run once at start,
// before any AI call; answers how many rows it settled.
Result<std::int64_t> settle_abandoned_ai_cost_reservations(store::Database& connection, std::int64_t started_before_ms);

}  // namespace tovik::ai
