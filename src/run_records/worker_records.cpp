#include "run_records/worker_records.h"

#include "run_records/owner_statement.h"

namespace tovik::run_records {

using detail::write;

Result<std::int64_t> insert_library_draft_worker(store::Database& connection, std::string_view worker_id,
                                                 std::string_view name, std::string_view purpose,
                                                 std::optional<std::string_view> description, std::int64_t now,
                                                 std::string_view plan_version_id) {
    return write(connection,
                 "INSERT INTO workers(id,name,purpose,description,status,schedule_type,schedule_config,created_at,"
                 "updated_at,active_plan_version_id) VALUES(?1,?2,?3,?4,'draft','manual','{}',?5,?5,?6)",
                 worker_id, name, purpose, description, now, plan_version_id);
}

Result<std::int64_t> set_active_plan_version(store::Database& connection, std::string_view worker_id,
                                             std::optional<std::string_view> plan_version_id, std::int64_t now) {
    return write(connection, "UPDATE workers SET active_plan_version_id=?2,updated_at=?3 WHERE id=?1", worker_id,
                 plan_version_id, now);
}

Result<std::int64_t> set_active_plan_version_quietly(store::Database& connection, std::string_view worker_id,
                                                     std::optional<std::string_view> plan_version_id) {
    return write(connection, "UPDATE workers SET active_plan_version_id=?2 WHERE id=?1", worker_id, plan_version_id);
}

}  // namespace tovik::run_records
