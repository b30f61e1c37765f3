#include "task_calls/callables/callable_versions.h"

#include <nlohmann/json.hpp>

#include "json/writer.h"
#include "records/engine/json_forms.h"
#include "store/sqlite/statement.h"
#include "support/crypto.h"
#include "task_calls/callables/callable_dependencies.h"
#include "task_calls/callables/callable_limits.h"
#include "task_calls/callables/callable_snapshot_checks.h"

namespace tovik::task_calls {

namespace {

constexpr size_t k_largest_snapshot = 2097152;

struct StoredVersion {
    std::string task_id;
    std::string digest;
    std::string snapshot_json;
    int64_t version_number = 0;
    int64_t created_at = 0;
};

Result<std::optional<StoredVersion>> read_stored_version(store::Database& connection, const std::string& version_id) {
    store::Statement statement = TRY(connection.prepare(
        "SELECT task_id,digest,snapshot_json,version_number,created_at FROM task_callable_versions WHERE id=?1"));
    TRY(statement.bind_all(version_id));
    if (!TRY(statement.step()))
        return std::nullopt;
    const store::Row& row = statement.row();
    return StoredVersion{TRY(row.text(0)), TRY(row.text(1)), TRY(row.text(2)), TRY(row.integer(3)), TRY(row.integer(4))};
}

}  // namespace

Result<std::string> canonical_callable_snapshot_json(const records::Snapshot& snapshot) {
    nlohmann::json value = records::to_value(snapshot);
    TRY(check_value_bounds(value, k_largest_snapshot, "Callable snapshot"));
    return json::to_text(value);
}

Result<std::string> callable_snapshot_digest(const records::Snapshot& snapshot) {
    return support::sha256_hex(TRY(canonical_callable_snapshot_json(snapshot)));
}

Result<LoadedCallableVersion> load_pinned_callable_version(store::Database& connection,
                                                           const records::CallableVersionPin& pin) {
    TRY(check_version_pin(pin));
    std::optional<StoredVersion> stored = TRY(read_stored_version(connection, pin.version_id));
    if (!stored)
        return fail("The pinned callable version is missing. Install or restore the exact dependency before running.");
    if (stored->snapshot_json.size() > k_largest_snapshot || stored->task_id != pin.task_id ||
        stored->digest != pin.digest || stored->version_number <= 0 || stored->created_at <= 0)
        return fail("The pinned callable identity or digest does not match the stored version.");
    auto snapshot = records::read_from_text<records::Snapshot>(stored->snapshot_json);
    if (!snapshot)
        return fail("The callable snapshot is unreadable: " + snapshot.error());
    TRY(check_callable_snapshot(*snapshot));
    // The digest is taken over the snapshot as read, not the stored bytes, so it proves
    // the content that the text describes whatever its member order or spacing.
    std::string digest = TRY(callable_snapshot_digest(*snapshot));
    if (snapshot->task_id != pin.task_id || digest != pin.digest)
        return fail("The callable snapshot failed its content digest check.");
    return LoadedCallableVersion{std::move(*snapshot), stored->version_number, stored->created_at};
}

Result<records::Snapshot> load_callable_snapshot(store::Database& connection, const records::CallableVersionPin& pin) {
    LoadedCallableVersion loaded = TRY(load_pinned_callable_version(connection, pin));
    TRY(check_callable_dependencies(connection, loaded.snapshot));
    return std::move(loaded.snapshot);
}

}  // namespace tovik::task_calls
