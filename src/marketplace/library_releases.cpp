#include "marketplace/library_releases.h"

#include <optional>
#include <string>

#include "marketplace/saved_signed_release.h"
#include "store/sqlite/query.h"

namespace tovik::marketplace {

Result<library::SavedRelease> load_active_library_release(store::Database& connection, std::string_view package_id,
                                                          uint32_t version) {
    auto text = store::query_row(
        connection, "SELECT package_json FROM task_marketplace_packages WHERE id=?1 AND version=?2 AND status='active'",
        [](const store::Row& row) { return row.text(0); }, package_id, version);
    if (!text || !*text)
        return fail("This library release is no longer available.");
    return load_saved_release_task(connection, package_id, version, **text);
}

Result<library::SavedRelease> load_saved_release_task(store::Database& connection, std::string_view package_id,
                                                      uint32_t version, std::string_view package_json) {
    TRY(verify_saved_signed_release(connection, package_id, version, package_json));
    return library::read_portable_marketplace_task(package_json);
}

}  // namespace tovik::marketplace
