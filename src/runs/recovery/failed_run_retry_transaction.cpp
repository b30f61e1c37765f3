#include "runs/recovery/failed_run_retry_transaction.h"

#include "runs/recovery/failed_run_retry.h"
#include "store/sqlite/transaction.h"

namespace tovik::runs {

Result<> retry_failed_run_in_transaction(store::Database& connection, std::string_view browser_profile_id,
                                         std::string_view run_id) {
    auto transaction = TRY(store::Transaction::begin(connection, store::TransactionKind::Immediate));
    TRY(retry_failed_run_in_browser(connection, browser_profile_id, run_id));
    return transaction.commit();
}

}  // namespace tovik::runs
