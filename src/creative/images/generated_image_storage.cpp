/*
 * Turns a provider's base64 answer into a checked picture and files it as a new version of the
 * step's image. `verify_generated_image` works in memory only, so a bad answer leaves no trace.
 * `store_generated_image` then takes the write lock, chooses the artifact and version, writes and
 * compares the file, renames it, inserts the rows and runs the caller's extra work before
 * committing. The file is in place before any row names it, and a failure after the rename removes
 * it again and leaves the transaction uncommitted.
 */
#include "creative/images/generated_image_storage.h"

#include <filesystem>
#include <system_error>

#include <nlohmann/json.hpp>

#include "creative/records/artifact_queries.h"
#include "creative/records/media_files.h"
#include "json/writer.h"
#include "platform/images/picture_decoding.h"
#include "step_config/media_record_ids.h"
#include "step_config/step_content_inputs.h"
#include "store/sqlite/connection.h"
#include "store/sqlite/query.h"
#include "store/sqlite/transaction.h"
#include "store/time_and_ids/clock.h"
#include "support/base64.h"
#include "support/crypto.h"

namespace tovik::creative {

namespace {

// Counts base64 characters, not picture bytes. Four characters carry three bytes, so the limit
// admits about 22,500,000 bytes of image.
constexpr std::size_t k_image_text_limit = 30'000'000;

// The version row, its artifact, the step's content input and the campaign link, inside
// the caller's transaction.
Result<> save_generated_image_version(store::Database& connection, const GeneratedImageRecord& record,
                                      const GeneratedImage& image, std::string_view artifact_id,
                                      std::int64_t version, const std::filesystem::path& file, std::int64_t now) {
    const std::string file_name = file.filename().string();
    // Does nothing when the step's existing artifact is reused; the UPDATE further down brings
    // that row up to date. For a new id this insert must come first, or that UPDATE would match no
    // row and the version would have no artifact.
    TRY(store::execute(connection,
                       "INSERT OR IGNORE INTO creative_artifacts(id,worker_id,plan_step_id,media_type,status,title,"
                       "input_mode,provenance_type,original_filename,mime_type,execution_location,created_at,"
                       "updated_at) VALUES(?1,?2,?3,'image','review_required',?4,'generated','ai_generated',?5,?6,"
                       "'local_supported',?7,?7)",
                       artifact_id, record.worker_id, record.plan_step_id, record.title, file_name, image.mime_type,
                       now));
    const std::string version_id = step_config::new_media_record_id("creative-artifact-version");
    // Decides two recorded facts together: whether the reference must be preserved, and whether
    // the source type is an edit or a fresh generation.
    const bool referenced = record.reference_artifact_id.has_value();
    const nlohmann::json reference_id = referenced ? nlohmann::json(*record.reference_artifact_id) : nullptr;
    // Built from the reference's version id, independently of the artifact id above. Without one
    // it is an empty array, not null, so the column holds a list either way.
    const nlohmann::json source_refs =
        record.reference_version_id ? nlohmann::json::array({*record.reference_version_id}) : nlohmann::json::array();
    const nlohmann::json request_id =
        record.provider_request_id ? nlohmann::json(*record.provider_request_id) : nullptr;
    // There are 22 columns but 19 bound values: ?9 fills both the output and preview references,
    // ?11 both format and MIME type, and variation is the literal 1. Adding a column means
    // renumbering with care. "mimeVerified" and "readableSavedFile" are written as constants, so
    // this may run only after `verify_generated_image` and the read-back in
    // `store_generated_image` have succeeded.
    TRY(store::execute(
        connection,
        "INSERT INTO creative_artifact_versions(id,artifact_id,version_number,provider_id,model_id,"
        "credential_reference,inputs_json,source_refs_json,output_file_reference,preview_reference,dimensions_json,"
        "format,variation,generation_parameters_json,validation_json,usage_json,byte_size,content_hash,"
        "original_filename,mime_type,provenance_json,created_at) VALUES(?1,?2,?3,?4,?5,?6,?7,?8,?9,?9,?10,?11,1,?12,"
        "?13,?14,?15,?16,?17,?11,?18,?19)",
        version_id, artifact_id, version, record.provider_id, record.model_id, record.credential_reference,
        tovik::json::to_text({{"prompt", record.prompt}, {"referenceArtifactId", reference_id}}), tovik::json::to_text(source_refs),
        file.string(), tovik::json::to_text({{"height", image.height}, {"width", image.width}}), image.mime_type,
        tovik::json::to_text({{"n", 1}, {"outputFormat", image.mime_type}, {"quality", record.quality}, {"size", record.size}}),
        tovik::json::to_text({{"mimeVerified", true},
                       {"readableSavedFile", true},
                       {"referencePreservationRequired", referenced},
                       {"reviewRequired", true}}),
        tovik::json::to_text({{"costCeilingUsd", record.cost_ceiling_usd},
                       {"costUnknown", false},
                       {"documentedOutputCostUsd", record.documented_output_cost_usd},
                       {"estimatedCostUsd", record.estimated_cost_usd},
                       {"requests", 1}}),
        static_cast<std::int64_t>(image.bytes.size()), image.content_hash, file_name,
        tovik::json::to_text({{"aiGenerated", true},
                       {"allowOnImageText", record.allow_on_image_text},
                       {"enteredByUser", false},
                       {"prompt", record.prompt},
                       {"providerRequestId", request_id},
                       {"referenceArtifactId", reference_id},
                       {"sourceType", referenced ? "ai_reference_edit" : "ai_generation"}}),
        now));
    // An approval belongs to the version it was given for, so it is cleared and the artifact goes
    // back to review. COALESCE keeps the existing title when the record brings none.
    TRY(store::execute(connection,
                       "UPDATE creative_artifacts SET current_version_id=?2,approved_version_id=NULL,status="
                       "'review_required',title=COALESCE(?3,title),input_mode='generated',provenance_type="
                       "'ai_generated',original_filename=?4,mime_type=?5,updated_at=?6 WHERE id=?1",
                       artifact_id, version_id, record.title, file_name, image.mime_type, now));
    TRY(step_config::record_step_content_input(connection, record.worker_id, record.plan_step_id, record.step_type,
                                               "generated", std::string(artifact_id)));
    // Deleting first leaves the occurrence with one primary image, however often the step is
    // generated again. The link names the exact version as well as the artifact, so it has to be
    // replaced for every new version.
    if (record.campaign_occurrence_id) {
        TRY(store::execute(connection,
                           "DELETE FROM marketing_campaign_occurrence_creatives WHERE occurrence_id=?1 AND "
                           "media_type='image' AND role='primary'",
                           *record.campaign_occurrence_id));
        TRY(store::execute(connection,
                           "INSERT INTO marketing_campaign_occurrence_creatives(occurrence_id,artifact_id,"
                           "artifact_version_id,media_type,role,created_at) VALUES(?1,?2,?3,'image','primary',?4)",
                           *record.campaign_occurrence_id, artifact_id, version_id, now));
    }
    return {};
}

}  // namespace

Result<GeneratedImage> verify_generated_image(const ProviderImage& provided) {
    // Tested on the text before decoding, so an oversized answer is refused without allocating its
    // decoded bytes.
    if (provided.data_base64.size() > k_image_text_limit)
        return fail("The generated image exceeded Tovik's safe local size limit. Nothing was saved.");
    auto bytes = support::decode_base64(provided.data_base64);
    if (!bytes)
        return fail("The provider returned invalid image data. Nothing was saved.");
    const MediaFileType type = TRY(check_media_file_type(provided.mime_type, *bytes));
    auto picture = platform::images::decode_picture(*bytes);
    // This test must come before the general one below, which would also match and report a
    // picture that is merely too large as one that cannot be opened.
    if (!picture && picture.error().is(ErrorKind::too_large))
        return fail("The generated image exceeded Tovik's safe local size limit. Nothing was saved.");
    if (!picture)
        return fail("The generated image could not be opened. Nothing was saved.");
    if (picture->width == 0 || picture->height == 0)
        return fail("The generated image had invalid dimensions. Nothing was saved.");
    // Hashed before the return statement, because the braces there are evaluated left to right and
    // move the bytes out first.
    std::string hash = support::sha1_hex(*bytes);
    return GeneratedImage{std::move(*bytes), provided.mime_type, std::string(type.extension),
                          picture->width,    picture->height,    std::move(hash)};
}

Result<store::Database> store_generated_image(const GeneratedImageRecord& record, const GeneratedImage& image,
                                              const ImageSaveWork& also) {
    auto connection = TRY(store::open_database());
    {
        // Immediate rather than deferred: the artifact and version number read here must
        // still hold at the write, and a deferred transaction that upgrades to the write
        // lock fails at once when another writer holds it.
        auto transaction = TRY(store::Transaction::begin(connection, store::TransactionKind::Immediate));
        // One clock reading serves the file name and all rows of this save, so they carry the same
        // time.
        const std::int64_t now = store::now_ms();
        const auto current = TRY(current_step_artifact_id(connection, record.worker_id, record.plan_step_id));
        std::string artifact_id;
        // The current artifact is reused only if it is an image. If the step currently holds a
        // video, the picture starts an artifact of its own instead of becoming a version of that
        // video.
        if (current && TRY(artifact_has_media_type(connection, *current, "image")))
            artifact_id = *current;
        else
            artifact_id = step_config::new_media_record_id("creative-artifact");
        const std::int64_t version = TRY(next_artifact_version_number(connection, artifact_id));
        const std::filesystem::path folder =
            TRY(prepare_artifact_folder(artifact_id, "Could not prepare this image's folder: "));
        // With `now` 1700000000000, version 3 and extension "png" this gives
        // "marketing-image-1700000000000-v3.png", and the partial file is the same name between a
        // leading dot and ".partial".
        const std::string name =
            "marketing-image-" + std::to_string(now) + "-v" + std::to_string(version) + "." + image.extension;
        const std::filesystem::path final_path = folder / name;
        // Kept in the same folder as the final file, so the rename below stays within one file
        // system and does not need to copy the data.
        const std::filesystem::path partial = folder / ("." + name + ".partial");
        if (auto written = write_whole_file(partial, image.bytes); !written)
            return fail("Could not save the generated image: " + written.error());
        auto read_back = read_whole_file(partial);
        if (!read_back)
            return fail("Could not verify the generated image: " + read_back.error());
        std::error_code ignored;
        // The bytes were decoded whole before they were written, so a read-back equal to
        // them is that same readable picture; decoding it again would double the work.
        if (*read_back != image.bytes) {
            std::filesystem::remove(partial, ignored);
            return fail("Tovik could not verify a readable saved image. Nothing was added to the task.");
        }
        std::error_code error;
        // Done only after the comparison, so the final name never stands for a file whose contents
        // were not checked.
        std::filesystem::rename(partial, final_path, error);
        if (error)
            return fail("Could not finish saving the generated image: " + error.message());
        auto saved = save_generated_image_version(connection, record, image, artifact_id, version, final_path, now);
        // The extra work gets the same connection inside the open transaction, so its writes and
        // the image rows are committed together or not at all. It is skipped when empty or when
        // the rows already failed, and its error text is returned without a prefix.
        if (saved && also) {
            if (auto done = also(connection); !done) {
                std::filesystem::remove(final_path, ignored);
                return fail(done.error());
            }
        }
        // The commit's result replaces `saved`, so a failed commit takes the same path as a failed
        // insert.
        if (saved)
            saved = transaction.commit();
        if (!saved) {
            // No committed row names the file at this point, so it would only be left over. The
            // `error_code` overload keeps a failed removal from throwing and hiding the store's
            // error.
            std::filesystem::remove(final_path, ignored);
            return fail("The image was generated but Tovik could not save its history: " + saved.error());
        }
    }
    // The inner block has already ended the transaction, so the caller receives an open connection
    // with no transaction of this function on it.
    return connection;
}

}  // namespace tovik::creative
