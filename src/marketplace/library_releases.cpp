/*
 * Looks up an active release by package ID and version, then passes its stored text through two
 * gates in a fixed order: the signed receipt check, then the portable task reader. A caller that
 * already holds the text enters at the second function, so both ways in share the same gates.
 */
#include "marketplace/library_releases.h"

#include <optional>
#include <string>

#include "marketplace/saved_signed_release.h"
#include "store/sqlite/statement.h"

namespace tovik::marketplace {

Result<std::optional<std::string>> read_active_release_text(store::Database& connection,
                                                            std::string_view package_id, uint32_t version) {
    store::Statement statement = TRY(connection.prepare(
        "SELECT package_json FROM task_marketplace_packages WHERE id=?1 AND version=?2 AND status='active'"));
    // The unsigned 32-bit version is widened to a signed 64-bit integer, which holds every
    // possible value without wrapping.
    TRY(statement.bind_all(package_id, static_cast<int64_t>(version)));
    if (!TRY(statement.step()))
        return std::optional<std::string>{};
    return std::optional<std::string>{TRY(statement.row().text(0))};
}

Result<library::SavedRelease> load_active_library_release(store::Database& connection, std::string_view package_id,
                                                          uint32_t version) {
    auto text = read_active_release_text(connection, package_id, version);
    // The outer test is the store's result and the inner one the row, so the store's own text is
    // dropped here.
    if (!text || !*text)
        return fail("This library release is no longer available.");
    return load_saved_release_task(connection, package_id, version, **text);
}

Result<library::SavedRelease> load_saved_release_task(store::Database& connection, std::string_view package_id,
                                                      uint32_t version, std::string_view package_json) {
    // Runs on the same bytes that are parsed next, so text that fails its receipt never reaches
    // the reader.
    TRY(verify_saved_signed_release(connection, package_id, version, package_json));
    return library::read_portable_marketplace_task(package_json);
}

}  // namespace tovik::marketplace
