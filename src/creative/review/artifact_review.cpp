/*
 * Records a decision on a creative artifact's current version, and builds the data URL that
 * previews an image or video version. The decision is written to the artifact first and then
 * carried to each worker run whose step output shows that same version, with an optional refresh
 * per run. The preview looks up the version's row, reads its file through the managed folder and
 * tests the bytes before encoding them. The two functions share no state beyond the database, and
 * each opens its own connection.
 */
#include "creative/review/artifact_review.h"

#include <vector>

#include <nlohmann/json.hpp>

#include "creative/records/media_files.h"
#include "json/parse.h"
#include "json/value_helpers.h"
#include "platform/images/picture_decoding.h"
#include "run_records/step_run_reviews.h"
#include "store/sqlite/connection.h"
#include "store/sqlite/query.h"
#include "store/time_and_ids/clock.h"
#include "support/base64.h"
#include "support/crypto.h"

namespace tovik::creative {

namespace {

// Compared with the raw file size. Base64 turns every 3 bytes into 4 characters, so a file of
// exactly 31,457,280 bytes still passes and becomes 41,943,040 characters in the data URL.
constexpr std::uint64_t k_video_preview_limit = 30ull * 1024 * 1024;

}  // namespace

Result<nlohmann::json> set_creative_artifact_review(const records::CreativeArtifactReviewInput& input,
                                                    const MarketingRunRefresh& refresh_run) {
    auto connection = TRY(store::open_database());
    auto current = TRY(store::query_row(
        connection, "SELECT current_version_id FROM creative_artifacts WHERE id=?1",
        [](const store::Row& row) { return row.optional_text(0); }, input.artifact_id));
    // The outer optional is empty when no artifact has this id, the inner one when the artifact
    // has no current version; neither case leaves anything to decide on.
    if (!current || !*current)
        return fail("That creative is unavailable");
    const std::string version_id = **current;
    const bool approve = input.action == "approve";
    if (!approve && input.action != "request_changes")
        return fail("Choose approve or request changes");

    // Approval pins the version read above. A request for changes clears the pin, so a version
    // approved earlier does not stay approved.
    if (approve)
        TRY(store::execute(connection,
                           "UPDATE creative_artifacts SET status='approved',approved_version_id=?2,updated_at=?3 "
                           "WHERE id=?1",
                           input.artifact_id, version_id, store::now_ms()));
    else
        TRY(store::execute(connection,
                           "UPDATE creative_artifacts SET status='changes_requested',approved_version_id=NULL,"
                           "updated_at=?2 WHERE id=?1",
                           input.artifact_id, store::now_ms()));

    // One time for all the runs, so a decision that reaches several of them carries the same
    // moment in each.
    const std::int64_t decided_at = store::now_ms();
    // Both the artifact id and the version id must match the step's output, so runs that show
    // another version are left alone. DISTINCT gives a run with two matching steps a single pass
    // of the loop.
    auto statement = TRY(connection.prepare(
        "SELECT DISTINCT sr.worker_run_id FROM worker_step_runs sr JOIN worker_runs wr ON wr.id=sr.worker_run_id "
        "WHERE wr.workflow_execution_id IS NOT NULL AND json_extract(sr.output_json,'$.artifact.id')=?1 AND "
        "json_extract(sr.output_json,'$.artifact.currentVersionId')=?2"));
    TRY(statement.bind_all(input.artifact_id, version_id));
    // The list is read to its end before the loop starts to write on the same connection.
    const std::vector<std::string> runs =
        TRY(store::list_rows(statement, [](const store::Row& row) { return row.text(0); }));
    for (const std::string& run_id : runs) {
        if (approve)
            TRY(run_records::approve_creative_on_step_runs(connection, run_id, input.artifact_id, version_id,
                                                           decided_at));
        else
            TRY(run_records::request_creative_changes_on_step_runs(connection, run_id, input.artifact_id,
                                                                   version_id, decided_at));
        if (refresh_run)
            TRY(refresh_run(connection, run_id));
    }
    return nlohmann::json{{"artifactId", input.artifact_id}, {"status", approve ? "approved" : "changes_requested"}};
}

Result<nlohmann::json> get_creative_artifact_preview(const records::CreativeArtifactRequest& request) {
    struct VersionFile {
        std::string path;
        std::string mime_type;
        std::string media_type;
        std::optional<std::string> content_hash;
        std::optional<std::string> dimensions;
        std::optional<std::int64_t> duration_ms;
    };
    std::optional<VersionFile> version;
    {
        // The inner block ends the connection's life before the file is read and encoded.
        auto connection = TRY(store::open_database());
        // The join ties the version to the artifact, so a version id that belongs to another
        // artifact finds no row, and neither does an artifact that is no image or video. A preview
        // file, where one is recorded, is taken before the output file.
        version = TRY(store::query_row(
            connection,
            "SELECT COALESCE(v.preview_reference,v.output_file_reference),COALESCE(v.mime_type,a.mime_type),"
            "a.media_type,v.content_hash,v.dimensions_json,v.duration_ms FROM creative_artifacts a JOIN "
            "creative_artifact_versions v ON v.artifact_id=a.id AND v.id=COALESCE(?2,a.current_version_id) WHERE "
            "a.id=?1 AND a.media_type IN ('image','video')",
            [](const store::Row& row) -> Result<VersionFile> {
                return VersionFile{TRY(row.text(0)),           TRY(row.text(1)),
                                   TRY(row.text(2)),           TRY(row.optional_text(3)),
                                   TRY(row.optional_text(4)), TRY(row.optional_integer(5))};
            },
            request.artifact_id, request.version_id));
    }
    if (!version)
        return fail("That visual is unavailable");
    ManagedFileRead file = read_managed_file(version->path);
    if (!file.ok) {
        switch (file.problem) {
        case ManagedFileProblem::folder: return fail(file.folder_error);
        case ManagedFileProblem::missing: return fail("The saved visual is missing");
        case ManagedFileProblem::outside: return fail("That visual is outside Tovik's managed content folder");
        case ManagedFileProblem::unreadable: return fail("The saved visual could not be read");
        }
    }
    // A version without a recorded hash skips this check; for an image, the decoding further down
    // takes its place.
    if (version->content_hash && support::sha1_hex(file.bytes) != *version->content_hash)
        return fail("The saved media file no longer matches this version's recorded content");
    TRY(check_media_file_type(version->mime_type, file.bytes));
    // A recorded hash that matches names the very bytes that were decoded and measured when
    // the version was saved, and its dimensions are stored with it; only a file that no
    // hash vouches for is decoded again.
    if (version->media_type == "image" && !version->content_hash && !platform::images::decode_picture(file.bytes))
        return fail("The saved image is not readable");
    if (version->media_type == "video" && file.bytes.size() > k_video_preview_limit)
        return fail("This video is saved safely but is too large for an in-app preview. Its local file remains "
                    "available in history.");
    return nlohmann::json{
        {"dataUrl", "data:" + version->mime_type + ";base64," + support::encode_base64(file.bytes)},
        {"mimeType", version->mime_type},
        {"mediaType", version->media_type},
        {"contentHash", tovik::json::text_or_null(version->content_hash)},
        {"dimensions", tovik::json::decoded_or(version->dimensions, nullptr)},
        {"durationMs", version->duration_ms ? nlohmann::json(*version->duration_ms) : nlohmann::json(nullptr)},
    };
}

}  // namespace tovik::creative
