/*
 * Creates the report table with its trigger and index in one batch that can be run again, as each
 * statement skips what already exists.
 */
#include "marketplace/hosted/schema.h"

namespace tovik::marketplace::hosted {

// The trigger names every column except response_json and completed_at, so a saved message stays
// fixed while its receipt can still be filled in. The index lists unanswered reports first, then
// the newest.
Result<> ensure_marketplace_report_requests_table(store::Database& connection) {
    return connection.execute_batch(R"sql(
CREATE TABLE IF NOT EXISTS task_marketplace_report_requests (
    request_key TEXT PRIMARY KEY,
    connection_id TEXT NOT NULL,
    account_id TEXT NOT NULL,
    input_json TEXT NOT NULL,
    response_json TEXT,
    created_at INTEGER NOT NULL,
    completed_at INTEGER
);
CREATE TRIGGER IF NOT EXISTS marketplace_report_request_immutable
BEFORE UPDATE OF request_key, connection_id, account_id, input_json, created_at ON task_marketplace_report_requests
BEGIN
    SELECT RAISE(ABORT, 'Report requests are immutable');
END;
CREATE INDEX IF NOT EXISTS task_marketplace_report_requests_history ON task_marketplace_report_requests(
    connection_id, account_id, (response_json IS NULL) DESC, created_at DESC, request_key DESC);
)sql");
}

}  // namespace tovik::marketplace::hosted
