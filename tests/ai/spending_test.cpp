/*
 * Checks how AI spending is held under its ceilings, from the plain budget comparison up to
 * reservations in a real database. A reservation is written with its estimated amount before the
 * work, counts towards the sums at once, and is later settled at the actual cost, which replaces
 * the estimate. A refusal comes back as an AiBudgetViolation value, while bad input or a second
 * settlement is an error of the Result. The database tests share the fixture's `db`; the
 * concurrent one opens a further connection to the same file on each thread.
 */
#include <gtest/gtest.h>

#include <atomic>
#include <cmath>
#include <thread>

#include "ai/spending.h"
#include "store/sqlite/connection.h"
#include "store/sqlite/query.h"
#include "store/upgraded_database.h"

namespace tovik::ai {
namespace {

// An empty argument leaves that ceiling unset, which means unlimited. The per-request ceiling is
// not covered here; a test that needs it sets it on the returned policy.
records::AiPolicy policy_with(std::optional<double> operation, std::optional<double> run,
                              std::optional<double> acceptance, std::optional<double> account) {
    records::AiPolicy policy;
    policy.max_operation_cost_usd = operation;
    policy.max_run_cost_usd = run;
    policy.max_acceptance_session_cost_usd = acceptance;
    policy.max_cost_usd = account;
    return policy;
}

TEST(BudgetViolationTest, TheFirstBudgetThatWouldBeExceededRefusesAndReachingACeilingIsAllowed) {
    struct Case {
        const char* name;
        records::AiPolicy policy;
        double amount, operation, run, acceptance, account;
        const char* code;  // nullptr: allowed
    };
    // The amount is added to what its scope has already spent, and only a sum above the ceiling
    // refuses: 0.04 on 0.06 reaches 0.10 and passes, 0.05 on 0.06 makes 0.11 and does not. In the
    // last row both ceilings are broken, and the operation's code is the one reported.
    const Case cases[] = {
        {"operation exactly reached", policy_with(0.10, {}, {}, {}), 0.04, 0.06, 0, 0, 0, nullptr},
        {"operation exceeded", policy_with(0.10, {}, {}, {}), 0.05, 0.06, 0, 0, 0, "operation_budget_exhausted"},
        {"run counts what the run spent", policy_with({}, 0.25, {}, {}), 0.05, 0.0, 0.21, 0, 0, "run_budget_exhausted"},
        {"acceptance session", policy_with({}, {}, 1.0, {}), 0.5, 0.0, 0, 0.6, 0, "acceptance_session_budget_exhausted"},
        {"account", policy_with({}, {}, {}, 2.0), 0.5, 0.0, 0, 0, 1.6, "account_budget_exhausted"},
        {"no ceilings", policy_with({}, {}, {}, {}), 1e9, 1e9, 1e9, 1e9, 1e9, nullptr},
        {"operation first", policy_with(0.01, 0.01, {}, {}), 0.05, 0.0, 0, 0, 0, "operation_budget_exhausted"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        auto violation = find_budget_violation(c.policy, c.amount, c.operation, c.run, c.acceptance, c.account);
        // Both sides become optional strings, so one comparison covers allowed and refused rows.
        // The null code has to be mapped to nullopt first, since a std::string cannot be built
        // from a null pointer.
        EXPECT_EQ(violation ? std::optional<std::string>(violation->code) : std::nullopt,
                  c.code ? std::optional<std::string>(c.code) : std::nullopt);
    }
    auto violation = find_budget_violation(policy_with({}, {}, 0.5, {}), 0.6, 0, 0, 0, 0);
    ASSERT_TRUE(violation);
    EXPECT_EQ(violation->message, "The $1.00 live acceptance-session budget would be exceeded");
}

class SpendingTest : public testing::UpgradedDatabaseTest {
protected:
    // `excluded` is the execution whose own reservations are left out of the sum.
    double spent_in_run(const char* run, std::optional<std::string> excluded = std::nullopt) {
        return MUST(spent_in_budget_scope(db, BudgetScopeColumn::RunId, std::string(run), excluded));
    }
    std::int64_t reservation_rows() { return MUST(store::query_integer(db, "SELECT COUNT(*) FROM ai_cost_reservations")); }
};

TEST_F(SpendingTest, ARunCountsItsOtherExecutionsAndRequestsButAnExecutionNotItsOwnReservations) {
    execute(R"sql(
INSERT INTO workers(id,name,purpose,created_at,updated_at) VALUES ('w','n','p',1,1);
INSERT INTO worker_runs(id,worker_id,status,started_at,trigger_type,created_at) VALUES ('run','w','running',1,'manual',1);
INSERT INTO ai_requests(id,run_id,skill_id,skill_version,prompt_id,prompt_version,provider_id,model_id,requested_capability,
  routing_reason,started_at,status,created_at,accounted_cost_usd)
  VALUES ('req-plain','run','s',1,'p',1,'mock','m','c','r',1,'completed',1,0.02),
         ('req-reserved','run','s',1,'p',1,'mock','m','c','r',1,'completed',1,0.5);
INSERT INTO ai_cost_reservations(id,execution_id,run_id,request_id,amount_usd,status,created_at,updated_at)
  VALUES ('c1','exec-a','run','req-reserved',0.03,'settled',1,1),('c2','exec-b','run',NULL,0.04,'reserved',1,1);
)sql");
    // req-reserved is stood for by its reservation; its own accounted cost is not added.
    EXPECT_DOUBLE_EQ(spent_in_run("run"), 0.09);
    // 0.02 for the plain request, 0.03 for c1 and 0.04 for c2 make the 0.09 above; leaving out
    // exec-b drops c2 and gives 0.05.
    EXPECT_DOUBLE_EQ(spent_in_run("run", "exec-b"), 0.05);
    EXPECT_DOUBLE_EQ(spent_in_run("other"), 0.0);
    // Asking for a run without naming one sums to zero, whereas the None column applies no scope
    // and takes in everything recorded.
    EXPECT_DOUBLE_EQ(MUST(spent_in_budget_scope(db, BudgetScopeColumn::RunId, std::nullopt, std::nullopt)), 0.0);
    EXPECT_DOUBLE_EQ(MUST(spent_in_budget_scope(db, BudgetScopeColumn::None, std::nullopt, std::nullopt)), 0.09);
}

TEST_F(SpendingTest, ReservationsRefuseWithoutWritingAndSettleExactlyOnce) {
    const SpendingScope scope{std::string("run-1"), std::nullopt};
    const records::AiPolicy policy = policy_with(0.10, 0.25, {}, {});
    // The last two arguments are the new amount and what the operation has already spent: 0.04 +
    // 0.06 just reaches the 0.10 ceiling and is granted.
    auto first = MUST(reserve_ai_spending(db, "exec", scope, policy, nullptr, 0.04, 0.06));
    ASSERT_TRUE(std::holds_alternative<std::string>(first));
    const std::string id = std::get<std::string>(first);
    EXPECT_TRUE(id.starts_with("ai_cost_"));
    EXPECT_EQ(id.size(), 8u + 40u);

    auto refused = MUST(reserve_ai_spending(db, "exec", scope, policy, nullptr, 0.05, 0.06));
    ASSERT_TRUE(std::holds_alternative<AiBudgetViolation>(refused));
    EXPECT_EQ(std::get<AiBudgetViolation>(refused).code, "operation_budget_exhausted");
    EXPECT_EQ(reservation_rows(), 1);
    // A refusal must not leave a transaction open on the connection, or later writes through it
    // would end up inside that transaction.
    EXPECT_TRUE(db.is_autocommit());

    // NaN compares false with any ceiling, so a plain "greater than" test would let it through;
    // such estimates are errors rather than budget violations.
    for (double bad : {std::nan(""), static_cast<double>(INFINITY), -0.01}) {
        EXPECT_EQ(reserve_ai_spending(db, "exec", scope, policy, nullptr, bad, 0).error(),
                  "AI spending estimates must be finite and non-negative");
    }
    // Negative zero equals zero, so it counts as non-negative and is granted.
    EXPECT_TRUE(std::holds_alternative<std::string>(MUST(reserve_ai_spending(db, "exec2", scope, {}, nullptr, -0.0, 0))));

    // The failed settlement leaves the reservation open, which is why the next call with a valid
    // cost still succeeds.
    EXPECT_EQ(settle_ai_cost_reservation(db, id, -1, "provider").error(),
              "Provider cost is invalid; the reserved ceiling remains in place");
    MUST(settle_ai_cost_reservation(db, id, 0.01, "provider"));
    EXPECT_EQ(settle_ai_cost_reservation(db, id, 0.02, "provider").error(),
              "AI spending reservation is missing or already settled");
    // The stored amount tells the three outcomes apart: 10 is the settled 0.01, 40 would be the
    // untouched reservation and 20 the rejected second settlement.
    EXPECT_EQ(MUST(store::query_integer(db, "SELECT CAST(amount_usd*1000 AS INTEGER) FROM ai_cost_reservations WHERE id=?1",
                                        id)),
              10);
}

TEST_F(SpendingTest, TheCombinedLimitOfTheApiAccountIsAskedAndRefusesWithItsOwnSentence) {
    // Starts at a value no reservation here uses, so the later check proves that the callback ran
    // and saw the amount.
    double asked = -1;
    ApiAccount account{"openai", "provider_1",
                       [&](store::Database&, std::string_view, std::string_view credential, double amount,
                           std::int64_t) -> Result<bool> {
                           EXPECT_EQ(credential, "provider_1");
                           asked = amount;
                           // True means that the limit is reached: 0.2 is granted, 0.6 refused.
                           return amount > 0.5;
                       }};
    auto allowed = MUST(reserve_ai_spending(db, "e", {}, {}, &account, 0.2, 0));
    ASSERT_TRUE(std::holds_alternative<std::string>(allowed));
    EXPECT_DOUBLE_EQ(asked, 0.2);
    auto refused = MUST(reserve_ai_spending(db, "e", {}, {}, &account, 0.6, 0));
    ASSERT_TRUE(std::holds_alternative<AiBudgetViolation>(refused));
    EXPECT_EQ(std::get<AiBudgetViolation>(refused).message,
              "This API account reached its combined text and media spending limit. Nothing was sent to the provider.");

    // The refused 0.6 left no row, so only the granted 0.2 is counted, and it is pending until it
    // is settled.
    auto spending = MUST(sum_credential_ai_spending(db, "provider_1", 0));
    EXPECT_DOUBLE_EQ(spending.total_usd, 0.2);
    EXPECT_EQ(spending.counted_rows, 1);
    EXPECT_EQ(spending.pending_rows, 1);
    MUST(settle_ai_cost_reservation(db, std::get<std::string>(allowed), 0.1, "provider"));
    EXPECT_EQ(MUST(sum_credential_ai_spending(db, "provider_1", 0)).pending_rows, 0);
}

TEST_F(SpendingTest, ACostAboveItsReservationNamesTheScopeNowOverItsCeiling) {
    const SpendingScope scope{std::string("run-1"), std::nullopt};
    records::AiPolicy policy = policy_with(0.5, 0.25, {}, {});
    policy.max_request_cost_usd = 0.2;
    auto id = std::get<std::string>(MUST(reserve_ai_spending(db, "exec", scope, policy, nullptr, 0.1, 0)));
    // A settlement may be higher than its reservation: 0.3 is recorded against 0.1 reserved, since
    // the money is already spent.
    MUST(settle_ai_cost_reservation(db, id, 0.3, "provider"));
    // 0.3 breaks both the request ceiling of 0.2 and the run ceiling of 0.25, and the request is
    // named first. With that ceiling removed the run is named; without a run in the scope only the
    // operation's 0.5 is left, which 0.3 does not exceed.
    EXPECT_EQ(MUST(find_exceeded_budget_after_cost(db, scope, policy, nullptr, 0.3, 0.3)), "request");
    policy.max_request_cost_usd.reset();
    EXPECT_EQ(MUST(find_exceeded_budget_after_cost(db, scope, policy, nullptr, 0.3, 0.3)), "run");
    EXPECT_EQ(MUST(find_exceeded_budget_after_cost(db, {}, policy, nullptr, 0.3, 0.3)), std::nullopt);
}

// Fifty AI stages of one run reserve at the same moment, each on its own thread and
// connection, under one run budget, and each settles what it reserved (amounts that are
// exact in binary, so the count of stages that fit is exact). The recorded spend of the
// run never passes the budget, and every reservation that fits is granted.
TEST_F(SpendingTest, FiftyStagesAtOnceNeverSpendMoreThanTheRunBudget) {
    const records::AiPolicy policy = policy_with({}, 0.25, {}, {});
    const SpendingScope scope{std::string("run-shared"), std::nullopt};
    std::atomic<int> granted = 0, refused = 0, failed = 0;
    // Holds the stages back until all threads exist, so that their reservations really compete
    // instead of running one after another as the threads are created.
    std::atomic<bool> go = false;
    std::vector<std::thread> stages;
    for (int stage = 0; stage < 50; ++stage)
        stages.emplace_back([&, stage] {
            auto connection = store::open_database_at(folder / "tovik.sqlite", store::OpenMode::ReadWrite);
            if (!connection) {
                // Counted apart from refusals: a stage that fails, for instance because the
                // database is locked, must not pass for one turned away by the budget.
                ++failed;
                return;
            }
            while (!go)
                std::this_thread::yield();
            const std::string execution = "stage-" + std::to_string(stage);
            auto outcome = reserve_ai_spending(*connection, execution, scope, policy, nullptr, 1.0 / 64, 0);
            if (!outcome) {
                ++failed;
                return;
            }
            if (auto* id = std::get_if<std::string>(&*outcome)) {
                ++granted;
                // Settling at the reserved amount keeps the run's sum unchanged, so it frees no
                // room for a further stage.
                if (!settle_ai_cost_reservation(*connection, *id, 1.0 / 64, "provider"))
                    ++failed;
            } else {
                ++refused;
            }
        });
    go = true;
    for (std::thread& stage : stages)
        stage.join();
    EXPECT_EQ(failed, 0);
    // 0.25 divided by 1/64 is 16 grants, which leaves 34 of the 50 stages refused.
    EXPECT_EQ(granted, 16);
    EXPECT_EQ(refused, 34);
    EXPECT_EQ(MUST(spent_in_budget_scope(db, BudgetScopeColumn::RunId, std::string("run-shared"), std::nullopt)), 0.25);
}

TEST_F(SpendingTest, ReservationsLeftByAnEndedProcessAreSettledAtTheirCeiling) {
    execute(R"sql(
INSERT INTO ai_cost_reservations(id,execution_id,credential_reference,amount_usd,status,created_at,updated_at)
  VALUES ('old','e1','p',0.05,'reserved',100,100),('done','e2','p',0.01,'settled',100,100),
         ('new','e3','p',0.02,'reserved',900,900);
)sql");
    // Only 'old' is both still reserved and from before 500. 'done' is settled already and 'new'
    // dates from 900, so it stays pending.
    EXPECT_EQ(MUST(settle_abandoned_ai_cost_reservations(db, 500)), 1);
    auto spending = MUST(sum_credential_ai_spending(db, "p", 0));
    // 0.05 + 0.01 + 0.02: the abandoned reservation keeps its full amount, because its real cost
    // is unknown.
    EXPECT_DOUBLE_EQ(spending.total_usd, 0.08);
    EXPECT_EQ(spending.pending_rows, 1);
    EXPECT_EQ(MUST(store::query_integer(db, "SELECT COUNT(*) FROM ai_cost_reservations WHERE id='old' AND "
                                            "status='settled' AND settlement_basis='estimated'")),
              1);
}

}  // namespace
}  // namespace tovik::ai
