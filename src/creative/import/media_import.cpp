#include "creative/import/media_import.h"

#include <filesystem>
#include <system_error>

#include <nlohmann/json.hpp>

#include "creative/records/artifact_queries.h"
#include "creative/records/media_files.h"
#include "json/writer.h"
#include "platform/images/picture_decoding.h"
#include "platform/pending_file.h"
#include "platform/uncommitted_file.h"
#include "step_config/media_record_ids.h"
#include "step_config/step_content_inputs.h"
#include "store/sqlite/connection.h"
#include "store/sqlite/query.h"
#include "store/sqlite/transaction.h"
#include "store/time_and_ids/clock.h"
#include "support/answer_after_commit.h"
#include "support/base64.h"
#include "support/out_of_memory.h"
#include "support/crypto.h"
#include "support/text.h"

namespace tovik::creative {

namespace {

constexpr std::uint32_t k_minimum_side = 64;
constexpr std::uint64_t k_downloaded_image_limit = 20ull * 1024 * 1024;

// The last path segment of a checked address, without its query or fragment.
std::string last_path_segment(std::string_view address) {
    std::string_view rest = address;
    if (auto scheme = rest.find("://"); scheme != std::string_view::npos)
        rest.remove_prefix(scheme + 3);
    rest = rest.substr(0, rest.find_first_of("?#"));
    const auto slash = rest.find('/');
    if (slash == std::string_view::npos)
        return {};
    rest.remove_prefix(slash);
    return std::string(rest.substr(rest.rfind('/') + 1));
}

// Where a website import's file came from: the checked page and image addresses.
struct WebsiteSource {
    std::string page;
    std::string image;
};

// Marks the artifact's current version as fetched from the approved website, inside the
// import's own transaction: an import that commits without its website provenance would
// show a downloaded image as the user's upload.
Result<> record_website_provenance(store::Database& connection, const std::string& artifact_id,
                                   const std::string& worker_id, const WebsiteSource& source) {
    TRY(store::execute(connection,
                       "UPDATE creative_artifact_versions SET provenance_json=?2 WHERE id=(SELECT "
                       "current_version_id FROM creative_artifacts WHERE id=?1 AND worker_id=?3)",
                       artifact_id,
                       tovik::json::to_text({{"aiGenerated", false},
                                      {"enteredByUser", false},
                                      {"imageUrl", source.image},
                                      {"pageUrl", source.page},
                                      {"sourceType", "approved_marketing_website"}}),
                       worker_id));
    return store::execute(connection,
                          "UPDATE creative_artifacts SET provenance_type='source_import' WHERE id=?1 AND worker_id=?2",
                          artifact_id, worker_id);
}

// The step's content input once the import has committed. The import stands whatever this
// reading answers, so running out of memory here must not answer that nothing was imported:
// a retry would import the picture a second time.
Result<nlohmann::json> read_back_import(store::Database& connection, const records::ImportStepMediaInput& input) {
    return support::answer_after_commit(
        [&] { return step_config::load_step_content_input(connection, input.worker_id, input.plan_step_id); });
}

// The file import; with `website`, its provenance is the website's, committed with it.
Result<nlohmann::json> import_media_file(const records::ImportStepMediaInput& input, const WebsiteSource* website) {
    if (input.input_mode != "user_supplied" && input.input_mode != "assisted_edit")
        return fail("Media is imported only for a user-supplied or assisted-edit input");
    if (input.data_base64.size() > k_media_base64_limit)
        return fail("That file is too large to import safely");
    auto decoded = support::decode_base64(input.data_base64);
    if (!decoded)
        return fail("The selected file could not be read");
    const std::string bytes = std::move(*decoded);
    const MediaFileType type = TRY(check_media_file_type(input.mime_type, bytes));
    std::optional<platform::images::PictureSize> size;
    if (type.media_type == "image") {
        // A picture too small to take is refused from its header, before its frames are decoded.
        platform::images::PictureBudget budget = platform::images::k_picture_budget;
        budget.smallest_side = k_minimum_side;
        // A picture past the decoding budget is refused as one that cannot be read: the size
        // sentence belongs to the file's base64 text, which was within its limit.
        auto picture = platform::images::decode_picture(bytes, budget);
        // Memory that ran out while decoding says nothing against the picture.
        if (!picture && picture.error().is(ErrorKind::out_of_memory))
            return fail(picture.error());
        if (!picture)
            return fail("The selected image is not readable");
        if (picture->width < k_minimum_side || picture->height < k_minimum_side)
            return fail("Choose an image at least 64 pixels wide and high");
        size = *picture;
    }
    const std::string hash = support::sha1_hex(bytes);

    auto connection = TRY(store::open_database());
    // Immediate: the import reads the step's artifact and version numbers and then writes;
    // a deferred transaction that must upgrade to the write lock fails at once when another
    // writer holds it, instead of waiting out the busy timeout.
    auto transaction = TRY(store::Transaction::begin(connection, store::TransactionKind::Immediate));
    // The task is looked for first, under the write lock that keeps it until the commit, so
    // that an import for a task that is gone answers a sentence and makes no folder, rather
    // than failing on the artifact's foreign key after the file is written.
    if (!TRY(store::query_bool(connection, "SELECT EXISTS(SELECT 1 FROM workers WHERE id=?1)", input.worker_id)))
        return fail("Task not found");
    const std::int64_t now = store::now_ms();
    const auto current = TRY(current_step_artifact_id(connection, input.worker_id, input.plan_step_id));
    std::string artifact_id;
    if (current && TRY(artifact_has_media_type(connection, *current, type.media_type)))
        artifact_id = *current;
    else
        artifact_id = step_config::new_media_record_id("creative-artifact");

    if (TRY(current_version_hash_matches(connection, artifact_id, hash))) {
        TRY(step_config::record_step_content_input(connection, input.worker_id, input.plan_step_id, input.step_type,
                                                   input.input_mode, artifact_id));
        TRY(store::execute(connection, "UPDATE creative_artifacts SET input_mode=?2,updated_at=?3 WHERE id=?1",
                           artifact_id, input.input_mode, now));
        if (website)
            TRY(record_website_provenance(connection, artifact_id, input.worker_id, *website));
        TRY(transaction.commit());
        return read_back_import(connection, input);
    }
    const std::int64_t version = TRY(next_artifact_version_number(connection, artifact_id));
    platform::UncommittedFolders made_folders;
    const std::filesystem::path folder =
        TRY(prepare_artifact_folder(artifact_id, "Could not prepare this content's folder: ", made_folders));
    // The name is made here from the version and the content, never from the user's file name.
    // Under the write lock and with a version number no row holds, a file of that name can
    // only be one that an interrupted import left, so it is replaced.
    const std::string name = "v" + std::to_string(version) + "-" + hash + "." + std::string(type.extension);
    const std::filesystem::path file = folder / name;
    // Made before the file is written, so that no failure after the write, however early,
    // leaves the file without its rows, nor a folder that this import made (the folders are
    // removed, when empty, under the import's write lock, which every writer of the content
    // folder holds while it writes).
    platform::UncommittedFile written_file{file};
    if (auto written = platform::write_whole_file_in(folder, name, bytes, platform::ExistingFile::replace); !written)
        return fail("Could not save the selected file: " + written.error());

    const bool image = type.media_type == "image";
    TRY(store::execute(connection,
                       "INSERT OR IGNORE INTO creative_artifacts(id,worker_id,plan_step_id,media_type,status,title,"
                       "input_mode,provenance_type,original_filename,mime_type,execution_location,created_at,"
                       "updated_at) VALUES(?1,?2,?3,?4,'review_required',?5,?6,'user_supplied',?7,?8,"
                       "'local_supported',?9,?9)",
                       artifact_id, input.worker_id, input.plan_step_id, type.media_type, input.title,
                       input.input_mode, input.original_filename, input.mime_type, now));
    const std::string version_id = step_config::new_media_record_id("creative-artifact-version");
    const std::optional<std::string> dimensions =
        size ? std::optional<std::string>(tovik::json::to_text({{"height", size->height}, {"width", size->width}}))
             : std::nullopt;
    const std::optional<std::string> preview = image ? std::optional<std::string>(file.string()) : std::nullopt;
    TRY(store::execute(
        connection,
        "INSERT INTO creative_artifact_versions(id,artifact_id,version_number,inputs_json,source_refs_json,"
        "output_file_reference,preview_reference,byte_size,content_hash,original_filename,mime_type,format,"
        "dimensions_json,validation_json,provenance_json,created_at) VALUES(?1,?2,?3,'{}','[]',?4,?5,?6,?7,?8,?9,?9,"
        "?10,?11,?12,?13)",
        version_id, artifact_id, version, file.string(), preview, static_cast<std::int64_t>(bytes.size()), hash,
        input.original_filename, input.mime_type, dimensions,
        tovik::json::to_text({{"dimensionsVerified", image},
                       {"readableSavedFile", true},
                       {"reviewRequired", true},
                       {"userSupplied", true}}),
        tovik::json::to_text({{"aiGenerated", false}, {"enteredByUser", true}, {"sourceType", "user_upload"}}), now));
    TRY(store::execute(connection,
                       "UPDATE creative_artifacts SET current_version_id=?2,approved_version_id=NULL,"
                       "status='review_required',title=COALESCE(?3,title),input_mode=?4,provenance_type="
                       "'user_supplied',original_filename=?5,mime_type=?6,updated_at=?7 WHERE id=?1",
                       artifact_id, version_id, input.title, input.input_mode, input.original_filename,
                       input.mime_type, now));
    TRY(step_config::record_step_content_input(connection, input.worker_id, input.plan_step_id, input.step_type,
                                               input.input_mode, artifact_id));
    std::error_code error;
    const auto status = std::filesystem::status(file, error);
    if (error && error != std::errc::no_such_file_or_directory)
        return fail(error.message());
    if (!std::filesystem::is_regular_file(status) ||
        std::filesystem::file_size(file, error) != bytes.size() || error)
        return fail("Tovik could not verify the saved media file");
    if (website)
        TRY(record_website_provenance(connection, artifact_id, input.worker_id, *website));
    TRY(transaction.commit());
    written_file.committed();
    made_folders.committed();
    return read_back_import(connection, input);
}

}  // namespace

Result<nlohmann::json> import_step_media_input(const records::ImportStepMediaInput& input) {
    return import_media_file(input, nullptr);
}

Result<nlohmann::json> import_step_media_from_url(const records::ImportStepMediaUrlInput& input,
                                                  const PublicImageFetch& fetch) {
    if (!fetch.check_address || !fetch.get)
        return fail("Tovik could not download that product image");
    const std::string page = TRY(fetch.check_address(input.page_url));
    const std::string image = TRY(fetch.check_address(input.image_url));
    {
        auto connection = TRY(store::open_database());
        if (!TRY(store::query_bool(connection,
                                   "SELECT EXISTS(SELECT 1 FROM marketing_sources WHERE worker_id=?1 AND "
                                   "source_type='website' AND status='ready' AND url=?2)",
                                   input.worker_id, page)))
            return fail("Choose an image from a website already approved for this Marketing task");
    }
    // One byte over the limit is asked for, so a longer body is told apart from one of
    // exactly the limit.
    auto response = fetch.get(image, 3, std::chrono::seconds(30), "Tovik/0.1 Marketing Media Reader",
                              k_downloaded_image_limit + 1);
    if (!response)
        return fail("Tovik could not download that product image");
    if (response->status < 200 || response->status > 299)
        return fail("The product image returned HTTP " + std::to_string(response->status));
    if (response->announced_length && *response->announced_length > k_downloaded_image_limit)
        return fail("That product image is too large to import safely");
    std::string mime_type = "application/octet-stream";
    if (response->content_type && support::is_visible_ascii_or_tab(*response->content_type)) {
        std::string_view value = *response->content_type;
        mime_type = std::string(support::trim_white_space(value.substr(0, value.find(';'))));
    }
    if (response->body_cut_short)
        return fail("Tovik could not read that product image");
    if (response->body_too_large || response->body.size() > k_downloaded_image_limit)
        return fail("That product image is too large to import safely");
    const MediaFileType type = TRY(check_media_file_type(mime_type, response->body));
    std::string file_name = last_path_segment(image);
    if (file_name.empty())
        file_name = "product-image." + std::string(type.extension);

    records::ImportStepMediaInput file_input{input.worker_id, input.plan_step_id, input.step_type, "user_supplied",
                                             input.title,     file_name,        mime_type,
                                             support::encode_base64(response->body)};
    // The view is read after the commit, so it shows the website provenance.
    const WebsiteSource source{page, image};
    return import_media_file(file_input, &source);
}

}  // namespace tovik::creative
