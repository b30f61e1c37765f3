#include "store/app_tables/library_installations.h"

#include <optional>

#include <nlohmann/json.hpp>

#include "store/sqlite/query.h"
#include "store/sqlite/statement.h"

namespace tovik::store {

namespace {

// A column that may be NULL as JSON: its value, or null.
template <class Value>
nlohmann::json or_null(const std::optional<Value>& value) {
    return value ? nlohmann::json(*value) : nlohmann::json(nullptr);
}

}  // namespace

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
    return nlohmann::json{{"packageId", TRY(row.text(0))},
                          {"packageVersion", TRY(row.integer(1))},
                          {"reviewedDigest", or_null(TRY(row.optional_text(2)))},
                          {"installedAt", TRY(row.integer(3))},
                          {"latestVersion", or_null(TRY(row.optional_integer(4)))},
                          {"trialSourceWorkerId", or_null(TRY(row.optional_text(5)))}};
}

Result<nlohmann::json> load_signed_pack_origin(Database& connection, std::string_view worker_id) {
    // A member release belongs to one pack release (the member's identity names the pack
    // release it was signed for), so the join finds one receipt at most.
    Statement statement = TRY(connection.prepare(
        "SELECT r.package_id,r.version,r.release_id,r.digest,r.name FROM task_library_installations i "
        "JOIN marketplace_signed_pack_tasks t ON t.member_package=i.package_id AND t.member_version=i.package_version "
        "JOIN marketplace_signed_pack_receipts r ON r.package_id=t.pack AND r.version=t.version "
        "WHERE i.worker_id=?1"));
    TRY(statement.bind_all(worker_id));
    if (!TRY(statement.step()))
        return nlohmann::json(nullptr);
    const Row& row = statement.row();
    return nlohmann::json{{"packageId", TRY(row.text(0))},
                          {"version", TRY(row.integer(1))},
                          {"releaseId", TRY(row.text(2))},
                          {"digest", TRY(row.text(3))},
                          {"name", TRY(row.text(4))}};
}

Result<nlohmann::json> load_worker_bundle_membership(Database& connection, std::string_view worker_id) {
    // The licence is the one of the signed download the bundle was imported from, as its
    // receipt keeps it; the name is the bundle's own, as its release row keeps it (or, once
    // that row is gone, as the signed package names it).
    Statement statement = TRY(connection.prepare(
        "SELECT m.package_version,COALESCE(p.name,CASE WHEN json_valid(r.signed_json) AND "
        "json_valid(json_extract(r.signed_json,'$.payload')) THEN json_extract(json_extract(r.signed_json,"
        "'$.payload'),'$.name') END),m.parent_worker_id,CASE WHEN json_valid(r.signed_json) THEN "
        "json_extract(r.signed_json,'$.license') END FROM marketplace_signed_bundle_members m "
        "LEFT JOIN task_marketplace_packages p ON p.id=m.package_id AND p.version=m.package_version "
        "LEFT JOIN task_marketplace_signed_receipts r ON r.package_id=m.package_id AND "
        "r.package_version=m.package_version WHERE m.child_task=?1 ORDER BY m.installed_at,m.rowid LIMIT 1"));
    TRY(statement.bind_all(worker_id));
    if (!TRY(statement.step()))
        return nlohmann::json(nullptr);
    const Row& row = statement.row();
    return nlohmann::json{{"packageVersion", TRY(row.integer(0))},
                          {"packageName", or_null(TRY(row.optional_text(1)))},
                          {"parentWorkerId", TRY(row.text(2))},
                          {"license", or_null(TRY(row.optional_text(3)))}};
}

}  // namespace tovik::store
