#include "store/app_tables/library_installations.h"

#include <nlohmann/json.hpp>

#include "store/sqlite/query.h"
#include "store/sqlite/statement.h"

namespace tovik::store {

Result<bool> worker_has_library_installation(Database& connection, std::string_view worker_id) {
    return query_bool(connection, "SELECT EXISTS(SELECT 1 FROM task_library_installations WHERE worker_id=?1)",
                      worker_id);
}

Result<bool> is_marketplace_publisher_worker(Database& connection, std::string_view worker_id) {
    return query_bool(connection,
                      "SELECT EXISTS(SELECT 1 FROM marketplace_publisher_workers WHERE worker_id=?1) "
                      "OR EXISTS(SELECT 1 FROM marketplace_legacy_worker_holds WHERE worker_id=?1)",
                      worker_id);
}

Result<nlohmann::json> load_library_origin(Database& connection, std::string_view worker_id) {
    // The trial source is read from the live trial first and from a former trial second,
    // as a trial worker that moved to another version keeps its link in the origins.
    Statement statement = TRY(connection.prepare(
        "SELECT i.package_id,i.package_version,i.reviewed_digest,i.installed_at,"
        "(SELECT MAX(p.version) FROM task_marketplace_packages p WHERE p.id=i.package_id AND p.status='active'),"
        "COALESCE((SELECT t.source_worker_id FROM task_library_version_trials t WHERE t.trial_worker_id=i.worker_id),"
        "(SELECT o.source_worker_id FROM task_library_trial_origins o WHERE o.trial_worker_id=i.worker_id)) "
        "FROM task_library_installations i WHERE i.worker_id=?1"));
    TRY(statement.bind_all(worker_id));
    if (!TRY(statement.step()))
        return nlohmann::json(nullptr);
    const Row& row = statement.row();
    auto optional = [](const auto& value) { return value ? nlohmann::json(*value) : nlohmann::json(nullptr); };
    return nlohmann::json{{"packageId", TRY(row.text(0))},
                          {"packageVersion", TRY(row.integer(1))},
                          {"reviewedDigest", optional(TRY(row.optional_text(2)))},
                          {"installedAt", TRY(row.integer(3))},
                          {"latestVersion", optional(TRY(row.optional_integer(4)))},
                          {"trialSourceWorkerId", optional(TRY(row.optional_text(5)))}};
}

}  // namespace tovik::store
