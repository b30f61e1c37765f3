// The run-end observer hears of each run a transition ended, once the end is committed:
// after the commit of the transaction that ended it, at once outside a transaction, never
// for an end that was rolled back or refused, for a transition that does not end the run,
// or for a workflow run whose status is derived again after it had ended.

#include <functional>
#include <string>

#include <gtest/gtest.h>

#include "run_records/run_end_observer.h"
#include "run_records/run_transitions.h"
#include "run_transition_store.h"
#include "store/sqlite/transaction.h"

namespace tovik::run_records {
namespace {

namespace status = records::run_statuses;

// Passed as from, the statuses a run may be in for the transition to apply; a run in another
// status is refused.
constexpr RunStatuses k_running_only = {status::running};

// The observer and the cases write to the same log, so the order of its entries shows when the
// observer was told.
class RunEndObserverTest : public testing::RunTransitionStore {
protected:
    // The observer keeps a pointer to this fixture, so it may stay installed only as long as the
    // fixture lives.
    RunEndObserverTest() {
        install_run_end_observer([this](std::string_view run_id) { log.append("told ").append(run_id).append(";"); });
    }
    // Clears the observer while log still exists, since members are destroyed after the destructor
    // body; otherwise a run ended in a later test would write into a dead object.
    ~RunEndObserverTest() override { install_run_end_observer({}); }

    std::string log;
};

struct Case {
    const char* name;
    std::string_view status;
    std::function<void(store::Database& connection, std::string& log)> work;
    const char* log;
};

Result<bool> fail_running(store::Database& connection) {
    return fail_run(connection, "r1", {.from = k_running_only, .summary = "Broke", .at = 900});
}

TEST_F(RunEndObserverTest, HearsOfEachCommittedEndOnce) {
    const Case cases[] = {
        {"a failure inside a transaction, after its commit", status::running,
         [](store::Database& connection, std::string& log) {
             // The observer is expected to speak during commit(), so its entry lands between
             // "failed;" and "committed;".
             auto transaction = MUST(store::Transaction::begin(connection, store::TransactionKind::Immediate));
             MUST(fail_running(connection));
             log += "failed;";
             MUST(transaction.commit());
             log += "committed;";
         },
         "failed;told r1;committed;"},
        {"a failure rolled back", status::running,
         [](store::Database& connection, std::string& log) {
             // The transaction leaves scope without a commit and is rolled back, so the end it
             // recorded never happened and no one is told.
             auto transaction = MUST(store::Transaction::begin(connection, store::TransactionKind::Immediate));
             MUST(fail_running(connection));
             log += "failed;";
         },
         "failed;"},
        {"a failure outside a transaction, at once", status::running,
         [](store::Database& connection, std::string& log) {
             MUST(fail_running(connection));
             log += "failed;";
         },
         "told r1;failed;"},
        {"a failure refused", status::paused,
         [](store::Database& connection, std::string&) { EXPECT_FALSE(MUST(fail_running(connection))); }, ""},
        {"a completion and a cancellation", status::running,
         [](store::Database& connection, std::string&) {
             // Cancelling a run that is already completed is an end of its own, so the observer is
             // told twice.
             MUST(complete_run(connection, "r1", {.from = k_running_only, .at = 900}));
             MUST(cancel_run(connection, "r1", {.from = {status::completed}, .at = 950}));
         },
         "told r1;told r1;"},
        {"a pause and a resume", status::running,
         [](store::Database& connection, std::string&) {
             MUST(pause_run(connection, "r1", {.from = k_running_only}));
             MUST(resume_run(connection, "r1", {.from = {status::paused}}));
         },
         ""},
        {"a workflow run derived as running, then completed twice", status::approval_required,
         [](store::Database& connection, std::string& log) {
             // Deriving "running" ends nothing, the first "completed" does, and the second finds
             // the run already ended and stays silent.
             MUST(set_workflow_run_status(connection, "r1", status::running, std::nullopt));
             log += "running;";
             MUST(set_workflow_run_status(connection, "r1", status::completed, 900));
             log += "completed;";
             MUST(set_workflow_run_status(connection, "r1", status::completed, 900));
         },
         "running;told r1;completed;"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Sets the run to the row's starting status, and the log is cleared after that, so only
        // what the work itself causes is compared.
        put_run(c.status);
        log.clear();
        c.work(db, log);
        EXPECT_EQ(log, c.log);
    }
}

}  // namespace
}  // namespace tovik::run_records
