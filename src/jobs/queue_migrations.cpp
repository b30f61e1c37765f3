/*
 * Brings existing queue rows up to data steps 49 and 50. Both functions return early when their
 * number is already recorded, read their whole work list as pairs of text, write while walking
 * that list, and record the number last. An error leaves through TRY before that last step, so the
 * next call does the work again.
 */
#include "jobs/queue_migrations.h"

#include <string>
#include <utility>
#include <vector>

#include "jobs/application_batches.h"
#include "jobs/job_board.h"
#include "store/sqlite/schema_steps.h"
#include "store/sqlite/statement.h"

namespace tovik::jobs {

namespace {

using TextPair = std::pair<std::string, std::string>;

// Every row is read before the first write.
Result<std::vector<TextPair>> read_text_pairs(store::Database& connection, std::string_view sql) {
    auto statement = TRY(connection.prepare(sql));
    return store::list_rows(statement, [](const store::Row& row) -> Result<TextPair> {
        return TextPair{TRY(row.text(0)), TRY(row.text(1))};
    });
}

}  // namespace

Result<> apply_connector_classification_migration(store::Database& connection) {
    if (TRY(store::migration_applied(connection, 49)))
        return {};
    auto queue = TRY(
        connection.prepare("UPDATE job_application_queue SET connector_id=?2,connector_mode=?3 WHERE id=?1"));
    auto attempts = TRY(connection.prepare(
        "UPDATE job_application_attempts SET connector_id=?2,connector_mode=?3 WHERE queue_item_id=?1"));
    // The loop updates the table this list came from; a select still stepping through rows while
    // they change could meet one twice or miss it.
    for (const auto& [id, address] :
         TRY(read_text_pairs(connection, "SELECT id,canonical_job_url FROM job_application_queue"))) {
        const JobBoardConnector connector = classify_job_board(address);
        for (store::Statement* update : {&queue, &attempts}) {
            // The two statements are prepared once and reused for each queue row, and SQLite
            // refuses new bindings on a stepped statement until it is reset.
            update->reset();
            TRY(update->bind_all(id, connector.connector_id, connector.connector_mode));
            TRY(update->run());
        }
    }
    return store::record_migration(connection, 49, "job_application_connector_classification");
}

Result<> apply_guided_apply_batches_migration(store::Database& connection) {
    if (TRY(store::migration_applied(connection, 50)))
        return {};
    // Attempts have no worker column, so the worker comes from the queue row and the run from the
    // attempt. DISTINCT turns three attempts of one worker and run into a single call.
    for (const auto& [worker_id, run_id] : TRY(read_text_pairs(
             connection, "SELECT DISTINCT queue.worker_id,attempt.worker_run_id FROM job_application_attempts attempt "
                         "JOIN job_application_queue queue ON queue.id=attempt.queue_item_id")))
        TRY(ensure_job_application_batch(connection, worker_id, run_id));
    return store::record_migration(connection, 50, "guided_apply_batches");
}

}  // namespace tovik::jobs
