/*
 * Decides whether a saved release may leave the library and, if so, writes its text to the
 * Downloads folder. The rules run first and the folder is opened only once they all hold, so a
 * refused export writes nothing. The digest the caller reviewed is tested twice on the way and
 * then returned beside the name and path of the file.
 */
#include "marketplace/release_export.h"

#include <optional>

#include <nlohmann/json.hpp>

#include "library/export_files.h"
#include "marketplace/library_releases.h"
#include "platform/folders.h"
#include "store/sqlite/query.h"
#include "support/crypto.h"
#include "support/text.h"

namespace tovik::marketplace {

namespace {

// Counted in bytes of the stored text; a text of exactly 1,048,576 bytes still passes.
constexpr size_t k_package_limit = 1'048'576;

}  // namespace

Result<std::string> check_release_export_rules(store::Database& connection, std::string_view package_id,
                                               uint32_t version, std::string_view reviewed_digest) {
    library::SavedRelease release = TRY(load_active_library_release(connection, package_id, version));
    auto visibility = TRY(store::query_row(
        connection, "SELECT visibility FROM task_marketplace_packages WHERE id=?1 AND version=?2",
        [](const store::Row& row) { return row.text(0); }, package_id, version));
    // A missing row becomes an empty text here, so it is refused in the same way as a visibility
    // other than private.
    if (visibility.value_or("") != "private")
        return fail("Export a task version you created. A marketplace download must retain its original signature "
                    "and license.");
    if (release.fingerprint != reviewed_digest)
        return fail("This release changed since you reviewed it. Open its details again before exporting.");
    auto text = read_active_release_text(connection, package_id, version);
    // A failed read and an absent text get the same sentence; the read's own error is dropped.
    if (!text || !*text)
        return fail("This release is no longer available.");
    if ((**text).size() > k_package_limit)
        return fail("This task package exceeds the 1 MiB marketplace limit. Reduce its embedded content before "
                    "sharing.");
    // The earlier comparison used the fingerprint from the loader. This one hashes the very bytes
    // that are returned, so a text replaced between the two reads cannot be exported under the
    // reviewed digest.
    if (support::sha256_hex(**text) != reviewed_digest)
        return fail("This release changed during export. Review it again.");
    return std::move(**text);
}

Result<nlohmann::json> export_marketplace_release(store::Database& connection, std::string_view package_id,
                                                  uint32_t version, std::string_view reviewed_digest) {
    std::string text = TRY(check_release_export_rules(connection, package_id, version, reviewed_digest));
    const platform::DownloadsFolder downloads = TRY(platform::DownloadsFolder::open());
    std::filesystem::path path = TRY(library::write_export_file(downloads.path(), text, "tovik-task.json"));
    return exported_file_answer(reviewed_digest, path);
}

nlohmann::json exported_file_answer(std::string_view digest, const std::filesystem::path& path) {
    return nlohmann::json{{"digest", digest},
                          {"fileName", support::to_valid_utf8(path.filename().string())},
                          {"path", support::to_valid_utf8(path.string())}};
}

}  // namespace tovik::marketplace
