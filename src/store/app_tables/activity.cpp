#include "store/app_tables/activity.h"

#include <nlohmann/json.hpp>

#include "json/writer.h"
#include "store/time_and_ids/clock.h"
#include "store/time_and_ids/ids.h"
#include "store/sqlite/statement.h"

namespace tovik::store {

Result<> record_activity(Database& connection, std::optional<std::string_view> worker_id,
                         std::optional<std::string_view> run_id, std::string_view event_type,
                         std::string_view message, const nlohmann::json& metadata) {
    std::string id = new_id("event");
    std::string metadata_text = json::to_text(metadata);
    std::int64_t created_at = now_ms();
    Statement statement = TRY(connection.prepare(
        "INSERT INTO activity_events (id, worker_id, worker_run_id, event_type, message, "
        "metadata_json, created_at) VALUES (?1, ?2, ?3, ?4, ?5, ?6, ?7)"));
    TRY(statement.bind_all(id, worker_id, run_id, event_type, message, metadata_text,
                           created_at));
    return statement.run();
}

}  // namespace tovik::store
