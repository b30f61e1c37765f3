#include "workspace/workspace_store.h"

#include <cstdint>

#include "store/sqlite/connection.h"
#include "store/sqlite/once_per_file.h"
#include "store/sqlite/query.h"
#include "store/sqlite/transaction.h"
#include "workspace/record_helpers.h"
#include "workspace/workspace_schema.h"

namespace tovik::workspace {
namespace {

constexpr std::int64_t k_stale_after_ms = 300'000;

// The files whose workspace schema this process has brought up to date.
store::OncePerFile prepared_files;

// Sends first, so that a user turn whose send is abandoned here is abandoned with it. Both
// are one immediate transaction, so that no other writer sees the sends abandoned without
// their turns, and the writes take the writers' turn.
Result<> abandon_interrupted_work(store::Database& connection) {
    const std::int64_t cutoff = TRY(workspace_now_ms()) - k_stale_after_ms;
    const std::int64_t now = TRY(workspace_now_ms());
    auto transaction = TRY(store::Transaction::begin(connection, store::TransactionKind::Immediate));
    TRY(store::execute(connection,
                       "UPDATE send_attempts SET status = 'abandoned', updated_at = ?2, "
                       "last_error = COALESCE(last_error, ?3) "
                       "WHERE status IN ('sending', 'accepted', 'streaming') AND updated_at < ?1",
                       cutoff, now, interrupted_send_text));
    TRY(store::execute(connection,
                       "UPDATE turns SET sync_state = 'provider_abandoned' "
                       "WHERE sync_state = 'provider_pending' AND role = 'user' AND created_at < ?1 "
                       "AND NOT (attempt_id IS NOT NULL AND attempt_id <> '' AND EXISTS ("
                       "SELECT 1 FROM send_attempts WHERE send_attempts.id = turns.attempt_id "
                       "AND send_attempts.status IN ('local_pending', 'sending', 'accepted', 'streaming')))",
                       cutoff));
    return transaction.commit();
}

}  // namespace

Result<store::Database> open_workspace_database(const StoreUpgrade& upgrade) {
    const std::filesystem::path path = TRY(store::database_file_path());
    store::Database connection = TRY(store::open_database_at(path, store::OpenMode::ReadWriteCreate));
    TRY(prepared_files.run(path, [&connection] { return create_workspace_schema(connection); }));
    TRY(abandon_interrupted_work(connection));
    if (upgrade)
        TRY(upgrade(connection, path));
    return connection;
}

}  // namespace tovik::workspace
