#include "marketplace/moderation/schema.h"

namespace tovik::marketplace::moderation {

Result<> ensure_marketplace_review_requests_table(store::Database& connection) {
    // The key names the same slot as the UNIQUE constraint; the constraint stays so that a
    // key computed wrongly can never let two rows claim one slot.
    return connection.execute_batch(R"sql(
CREATE TABLE IF NOT EXISTS task_marketplace_review_requests (
    request_key TEXT PRIMARY KEY,
    connection_id TEXT NOT NULL,
    account_id TEXT NOT NULL,
    target_id TEXT NOT NULL,
    kind TEXT NOT NULL,
    expected_status TEXT NOT NULL,
    input_json TEXT NOT NULL,
    body_json TEXT NOT NULL,
    response_json TEXT,
    created_at INTEGER NOT NULL,
    completed_at INTEGER,
    UNIQUE(connection_id, account_id, kind, target_id, expected_status)
);
CREATE TRIGGER IF NOT EXISTS marketplace_review_request_immutable
BEFORE UPDATE OF request_key, connection_id, account_id, target_id, kind, expected_status, input_json, body_json,
    created_at ON task_marketplace_review_requests
BEGIN
    SELECT RAISE(ABORT, 'Review requests are immutable');
END;
CREATE INDEX IF NOT EXISTS task_marketplace_review_requests_history
    ON task_marketplace_review_requests(connection_id, account_id, (response_json IS NULL) DESC, created_at DESC,
                                        request_key DESC);
)sql");
}

}  // namespace tovik::marketplace::moderation
