/*
 * Runs one retry of a failed run inside its own immediate transaction, which takes SQLite's write
 * lock at the start; a failed retry returns before the commit.
 */
#include "workers/failed_run_retry.h"

#include "runs/failed_run_retry.h"
#include "store/transaction.h"

namespace tovik::workers {

Result<> retry_failed_run_in_transaction(store::Database& connection, std::string_view browser_profile_id,
                                         std::string_view run_id) {
    auto transaction = TRY(store::Transaction::begin(connection, store::TransactionKind::Immediate));
    TRY(runs::retry_failed_run_in_browser(connection, browser_profile_id, run_id));
    return transaction.commit();
}

}  // namespace tovik::workers
