/*
 * Holds AI spending under the policy's limits by recording an estimated cost before a call and
 * replacing it with the real cost afterwards. reserve_ai_spending sums what is already spent or
 * reserved, checks the limits and inserts the reservation in one transaction;
 * settle_ai_cost_reservation later closes that row. A request's own cost is counted only while no
 * reservation refers to it, so both tables can be summed without counting a call twice.
 * Reservations that were never closed can be settled in bulk at their reserved amount.
 */
#include "ai/spending.h"

#include <cmath>

#include "ai/record_ids.h"
#include "store/sqlite/query.h"
#include "store/sqlite/statement.h"
#include "store/sqlite/transaction.h"

namespace tovik::ai {

namespace {

// isfinite also refuses NaN, which would pass every later "greater than" test. A negative amount
// would lower the sums and free budget.
bool valid_amount(double amount) { return std::isfinite(amount) && !(amount < 0); }

// An absent ceiling means no limit, and reaching the ceiling exactly is allowed.
bool over(const std::optional<double>& ceiling, double amount) { return ceiling && amount > *ceiling; }

// Column names cannot be bound as SQL parameters, so they come from these fixed strings. Callers
// must rule out None first, since it would give the acceptance column.
std::string_view column_name(BudgetScopeColumn column) {
    return column == BudgetScopeColumn::RunId ? "run_id" : "acceptance_session_id";
}

Result<double> query_amount(store::Database& connection, const std::string& sql,
                            const std::optional<std::string>& scope_value,
                            const std::optional<std::string>& excluded_execution_id) {
    store::Statement statement = TRY(connection.prepare(sql));
    // Both values are bound even when the text has no ?1; SQLite sizes its parameters by the
    // highest number, here ?2.
    TRY(statement.bind_all(scope_value, excluded_execution_id));
    if (!TRY(statement.step()))
        return 0.0;
    return TRY(statement.row().optional_real(0)).value_or(0.0);
}

struct ScopeSpending {
    double run = 0;
    double acceptance = 0;
    double account = 0;
};

Result<ScopeSpending> spending_of(store::Database& connection, const SpendingScope& scope,
                                  const std::optional<std::string>& excluded_execution_id) {
    ScopeSpending spent;
    spent.run = TRY(spent_in_budget_scope(connection, BudgetScopeColumn::RunId, scope.run_id, excluded_execution_id));
    spent.acceptance = TRY(spent_in_budget_scope(connection, BudgetScopeColumn::AcceptanceSessionId,
                                                 scope.acceptance_session_id, excluded_execution_id));
    // No column filter: this sums all rows of both tables, apart from the excluded execution's
    // reservations.
    spent.account = TRY(spent_in_budget_scope(connection, BudgetScopeColumn::None, std::nullopt, excluded_execution_id));
    return spent;
}

const AiBudgetViolation& combined_limit_violation() {
    static const AiBudgetViolation violation{
        "account", "account_budget_exhausted",
        "This API account reached its combined text and media spending limit. Nothing was sent to the provider."};
    return violation;
}

}  // namespace

Result<double> spent_in_budget_scope(store::Database& connection, BudgetScopeColumn column,
                                     const std::optional<std::string>& scope_value,
                                     const std::optional<std::string>& excluded_execution_id) {
    // Work that belongs to no run or session has spent nothing in that scope, so no query is
    // needed.
    if (column != BudgetScopeColumn::None && !scope_value)
        return 0.0;
    std::string request_filter;
    std::string reservation_filter;
    if (column != BudgetScopeColumn::None) {
        request_filter.append(" AND r.").append(column_name(column)).append("=?1");
        reservation_filter.append(" AND ").append(column_name(column)).append("=?1");
    }
    // If a request cost 0.03 and a reservation of 0.05 refers to it, the 0.05 alone is counted.
    std::string sql = "SELECT (SELECT COALESCE(SUM(r.accounted_cost_usd),0) FROM ai_requests r WHERE NOT EXISTS("
                      "SELECT 1 FROM ai_cost_reservations c WHERE c.request_id=r.id)";
    // Status is not tested, so open reservations count at their reserved amount and settled ones
    // at their final amount. A null ?2 excludes nothing.
    sql.append(request_filter)
        .append(") + (SELECT COALESCE(SUM(amount_usd),0) FROM ai_cost_reservations WHERE (?2 IS NULL OR execution_id<>?2)")
        .append(reservation_filter)
        .append(")");
    return query_amount(connection, sql, scope_value, excluded_execution_id);
}

std::optional<AiBudgetViolation> find_budget_violation(const records::AiPolicy& policy, double new_amount,
                                                       double operation_spent, double run_spent,
                                                       double acceptance_spent, double account_spent) {
    // The operation's earlier spending is added here because the sums passed in by
    // reserve_ai_spending leave that execution out. With 0.20 spent, 0.10 new and 0.75 in the run,
    // the run check sees 1.05 and refuses a limit of 1.00. The first limit exceeded, from
    // operation to account, is the one reported.
    const double total = new_amount + operation_spent;
    if (over(policy.max_operation_cost_usd, total))
        return AiBudgetViolation{"operation", "operation_budget_exhausted",
                                 "The draft operation cost limit would be exceeded"};
    if (over(policy.max_run_cost_usd, run_spent + total))
        return AiBudgetViolation{"run", "run_budget_exhausted",
                                 "The responsibility-run AI cost limit would be exceeded"};
    if (over(policy.max_acceptance_session_cost_usd, acceptance_spent + total))
        return AiBudgetViolation{"acceptance_session", "acceptance_session_budget_exhausted",
                                 "The $1.00 live acceptance-session budget would be exceeded"};
    if (over(policy.max_cost_usd, total + account_spent))
        return AiBudgetViolation{"account", "account_budget_exhausted",
                                 "The configured account AI cost limit would be exceeded"};
    return std::nullopt;
}

Result<AiReservationOutcome> reserve_ai_spending(store::Database& connection, std::string_view execution_id,
                                                 const SpendingScope& scope, const records::AiPolicy& policy,
                                                 const ApiAccount* account, double new_amount, double operation_spent) {
    if (!valid_amount(new_amount) || !valid_amount(operation_spent))
        return fail("AI spending estimates must be finite and non-negative");
    // Immediate takes SQLite's write lock before the sums are read. Otherwise two connections
    // could read the same total, both pass the check and together exceed the limit.
    auto transaction = TRY(store::Transaction::begin(connection, store::TransactionKind::Immediate));
    const std::optional<std::string> excluded{std::string(execution_id)};
    const ScopeSpending spent = TRY(spending_of(connection, scope, excluded));
    if (auto violation =
            find_budget_violation(policy, new_amount, operation_spent, spent.run, spent.acceptance, spent.account))
        return AiReservationOutcome{*violation};
    const std::int64_t now = ai_clock_now_ms();
    // Skipped without an account or a media check; a true answer means the combined limit refuses
    // this amount.
    if (account && account->media_limits &&
        TRY(account->media_limits(connection, account->provider_id, account->connection_id, new_amount, now)))
        return AiReservationOutcome{combined_limit_violation()};
    std::string id = new_hashed_record_id("ai_cost", execution_id);
    store::Statement insert = TRY(connection.prepare(
        "INSERT INTO ai_cost_reservations(id,execution_id,run_id,acceptance_session_id,credential_reference,amount_usd,"
        "status,created_at,updated_at) VALUES(?1,?2,?3,?4,?5,?6,'reserved',?7,?7)"));
    // Without an account the reference is null, so sum_credential_ai_spending will not count this
    // row for any credential.
    const std::optional<std::string> credential =
        account ? std::optional<std::string>(account->connection_id) : std::nullopt;
    TRY(insert.bind_all(id, execution_id, scope.run_id, scope.acceptance_session_id, credential, new_amount, now));
    TRY(insert.run());
    // The id is handed out after the commit, so a caller that receives one has a stored
    // reservation to settle.
    TRY(transaction.commit());
    return AiReservationOutcome{std::move(id)};
}

Result<> settle_ai_cost_reservation(store::Database& connection, std::string_view reservation_id, double amount,
                                    std::string_view settlement_basis) {
    // On an invalid cost the row is left untouched and keeps counting at its reserved amount.
    if (!valid_amount(amount))
        return fail("Provider cost is invalid; the reserved ceiling remains in place");
    // The status condition lets a reservation be settled once. A second attempt changes no row and
    // is reported as a failure below, leaving the first amount in place.
    store::Statement update = TRY(connection.prepare(
        "UPDATE ai_cost_reservations SET amount_usd=?2,status='settled',updated_at=?3,settlement_basis=?4 "
        "WHERE id=?1 AND status='reserved'"));
    TRY(update.bind_all(reservation_id, amount, ai_clock_now_ms(), settlement_basis));
    TRY(update.run());
    if (connection.changes() != 1)
        return fail("AI spending reservation is missing or already settled");
    return {};
}

Result<std::optional<std::string>> find_exceeded_budget_after_cost(store::Database& connection,
                                                                   const SpendingScope& scope,
                                                                   const records::AiPolicy& policy,
                                                                   const ApiAccount* account, double attempt_cost,
                                                                   double operation_total) {
    using Label = std::optional<std::string>;
    if (over(policy.max_request_cost_usd, attempt_cost))
        return Label("request");
    // Nothing is excluded this time, so the sums already contain this execution's recorded rows
    // and operation_total must not be added to them.
    const ScopeSpending spent = TRY(spending_of(connection, scope, std::nullopt));
    if (over(policy.max_operation_cost_usd, operation_total))
        return Label("operation");
    if (over(policy.max_run_cost_usd, spent.run))
        return Label("run");
    if (over(policy.max_acceptance_session_cost_usd, spent.acceptance))
        return Label("acceptance session");
    if (over(policy.max_cost_usd, spent.account))
        return Label("account");
    // Asks with a new amount of zero, to test what is already recorded.
    if (account && account->media_limits &&
        TRY(account->media_limits(connection, account->provider_id, account->connection_id, 0.0, ai_clock_now_ms())))
        return Label("account");
    // An empty label is a success meaning that no limit was exceeded.
    return Label();
}

Result<CredentialSpending> sum_credential_ai_spending(store::Database& connection,
                                                      std::string_view credential_reference, std::int64_t since_ms) {
    // UNION ALL keeps equal rows: two settled reservations of 0.02 must add up to 0.04, where
    // UNION would merge them. Requests blocked by policy with no attempt and no cost are left out.
    // Pending counts open reservations and requests of unknown cost.
    store::Statement statement = TRY(connection.prepare(
        "SELECT COALESCE(SUM(amount),0),COUNT(*),COALESCE(SUM(pending),0) FROM ("
        "SELECT amount_usd AS amount, CASE WHEN status='reserved' THEN 1 ELSE 0 END AS pending "
        "FROM ai_cost_reservations WHERE credential_reference=?1 AND created_at>=?2 "
        "UNION ALL "
        "SELECT r.accounted_cost_usd, CASE WHEN r.cost_unknown=1 THEN 1 ELSE 0 END FROM ai_requests r "
        "WHERE r.credential_reference=?1 AND r.created_at>=?2 "
        "AND (r.provider_attempt_count>0 OR r.accounted_cost_usd>0 OR r.blocked_policy_layer IS NULL) "
        "AND NOT EXISTS(SELECT 1 FROM ai_cost_reservations c WHERE c.request_id=r.id))"));
    TRY(statement.bind_all(credential_reference, since_ms));
    CredentialSpending spending;
    if (TRY(statement.step())) {
        const store::Row row = statement.row();
        spending.total_usd = TRY(row.optional_real(0)).value_or(0.0);
        spending.counted_rows = TRY(row.integer(1));
        spending.pending_rows = TRY(row.integer(2));
    }
    return spending;
}

Result<std::int64_t> settle_abandoned_ai_cost_reservations(store::Database& connection,
                                                           std::int64_t started_before_ms) {
    // The amount is not changed, so the estimate stands as the final cost. Rows created exactly at
    // the cutoff stay open.
    store::Statement update = TRY(connection.prepare(
        "UPDATE ai_cost_reservations SET status='settled',settlement_basis='estimated',updated_at=?2 "
        "WHERE status='reserved' AND created_at<?1"));
    TRY(update.bind_all(started_before_ms, ai_clock_now_ms()));
    TRY(update.run());
    return connection.changes();
}

}  // namespace tovik::ai
