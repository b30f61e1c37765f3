/*
 * Turns result rows into worker, step and event records by column position, so a query that feeds
 * a reader must select its columns in the order the numbers here give. The first read that fails
 * ends the reader with its error, and the partly filled record is dropped.
 */
#include "store/worker_row_readers.h"

#include <nlohmann/json.hpp>

#include "records/json_forms.h"
#include "store/json_column.h"

namespace tovik::store {

Result<records::Worker> read_worker_summary_row(const Row& row) {
    records::Worker worker;
    worker.id = TRY(row.text(0));
    // The reads do not run in column order: the template pair sits at 14 and 15, after the current
    // run at 13. A column inserted earlier in the query shifts each number behind it.
    worker.template_id = TRY(row.optional_text(14));
    worker.template_version = TRY(row.optional_u32(15));
    worker.name = TRY(row.text(1));
    worker.purpose = TRY(row.text(2));
    worker.description = TRY(row.optional_text(3));
    worker.status = TRY(row.text(4));
    worker.schedule_type = TRY(row.text(5));
    worker.schedule_config = TRY(row.text(6));
    worker.next_run_at = TRY(row.optional_integer(7));
    worker.last_run_at = TRY(row.optional_integer(8));
    worker.created_at = TRY(row.integer(9));
    worker.updated_at = TRY(row.integer(10));
    worker.recent_result_count = TRY(row.integer(11));
    worker.browser_profile_id = TRY(row.optional_text(12));
    // Both retry columns are NOT NULL in their table, so a NULL retry time can only come
    // from the left join finding no retry row; the advice is then not read at all.
    if (std::optional<std::int64_t> retry_at = TRY(row.optional_integer(16)))
        worker.schedule_delay = records::ScheduleDelay{*retry_at, TRY(row.text(17))};
    // NULL, or text that gives no JSON value, leaves current_run unset and the worker is still
    // returned, so one bad run text does not fail the read.
    if (std::optional<std::string> current_run = TRY(row.optional_text(13))) {
        if (std::optional<nlohmann::json> value = parse_json_column(*current_run))
            worker.current_run = std::move(*value);
    }
    return worker;
}

std::string serialize_worker_schedule_delay(const records::ScheduleDelay& delay) {
    return records::write_text(delay);
}

Result<records::WorkerStep> read_worker_step_row(const Row& row) {
    records::WorkerStep step;
    step.id = TRY(row.text(0));
    step.worker_id = TRY(row.text(1));
    step.position = TRY(row.integer(2));
    step.step_type = TRY(row.text(3));
    step.label = TRY(row.text(4));
    // Kept as text and not parsed here, so a malformed configuration does not fail this read.
    step.config_json = TRY(row.text(5));
    step.is_enabled = TRY(row.boolean(6));
    step.created_at = TRY(row.integer(7));
    step.updated_at = TRY(row.integer(8));
    return step;
}

Result<records::ActivityEvent> read_activity_event_row(const Row& row) {
    records::ActivityEvent event;
    event.id = TRY(row.text(0));
    // Worker, run and name are read as optional, so an event without them still gives a record.
    event.worker_id = TRY(row.optional_text(1));
    event.worker_run_id = TRY(row.optional_text(2));
    event.worker_name = TRY(row.optional_text(3));
    event.event_type = TRY(row.text(4));
    event.message = TRY(row.text(5));
    event.metadata_json = TRY(row.text(6));
    event.created_at = TRY(row.integer(7));
    return event;
}

}  // namespace tovik::store
