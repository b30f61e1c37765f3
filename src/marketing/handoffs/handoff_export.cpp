/*
 * Writes the approved copy and media of a handoff or draft into a ZIP in the downloads folder. The
 * bundle is read in a short snapshot, streamed into an unnamed file without holding a transaction,
 * then read again under the write lock. The file gets its name only if both readings are equal.
 * Each media file must also match its recorded type and SHA-1 digest while it is copied. A failure
 * at any step before naming returns an error and publishes nothing.
 */
#include "marketing/handoffs/handoff_export.h"

#include <cstdio>
#include <memory>
#include <optional>
#include <string>
#include <system_error>

#include <nlohmann/json.hpp>

#include "marketing/handoffs/handoff_bundle.h"
#include "marketing/handoffs/handoff_records.h"
#include "marketing/handoffs/media_files.h"
#include "marketing/handoffs/stored_zip.h"
#include "platform/pending_file.h"
#include "store/sqlite/query.h"
#include "store/sqlite/transaction.h"
#include "store/time_and_ids/ids.h"
#include "support/crypto.h"

namespace tovik::marketing::handoffs {

namespace {

constexpr std::size_t k_chunk_bytes = 64 * 1024;
// Must not exceed k_chunk_bytes, because the sniffed bytes are read into the buffer of that size.
constexpr std::size_t k_sniff_bytes = 8 * 1024;
constexpr int k_name_attempts = 100;

struct FileCloser {
    void operator()(std::FILE* file) const { std::fclose(file); }
};

// Called twice per export, before and after the files are written, so it must give the same result
// for unchanged rows. For a draft it also compares the versions the user saw; a handoff is loaded
// by its id with the versions it recorded.
Result<HandoffBundle> resolve_handoff_bundle(store::Database& connection, const records::ExportSource& source) {
    if (const auto* handoff = std::get_if<records::ExportHandoff>(&source)) {
        LoadedHandoff loaded = TRY(load_marketing_handoff(connection, handoff->id));
        return HandoffBundle{loaded.worker_id, loaded.draft_version_id, loaded.content, loaded.media};
    }
    const auto& draft = std::get<records::ExportDraft>(source);
    HandoffBundle bundle = TRY(load_approved_draft_copy(connection, draft.id));
    TRY(check_handoff_bundle_unchanged(draft.versions, bundle.draft_version_id, bundle.media));
    return bundle;
}

std::optional<std::string> text_of(const nlohmann::json& item, const char* key) {
    if (!item.is_object())
        return std::nullopt;
    auto found = item.find(key);
    if (found == item.end() || !found->is_string())
        return std::nullopt;
    return found->get<std::string>();
}

struct MediaRecord {
    std::string file_reference;
    std::string mime_type;
    std::optional<std::string> content_hash;
};

// Looks the entry up again by worker, media type and exact version, since the bundle holds ids but
// no file path. This runs outside the snapshot, so an asset that changed meanwhile finds no row.
Result<MediaRecord> read_media_record(store::Database& connection, const HandoffBundle& bundle,
                                      const nlohmann::json& item) {
    auto artifact_id = text_of(item, "artifactId");
    auto version_id = text_of(item, "approvedVersionId");
    auto media_type = text_of(item, "mediaType");
    auto record = store::query_row(
        connection,
        "SELECT v.output_file_reference, COALESCE(v.mime_type, a.mime_type), v.content_hash "
        "FROM creative_artifact_versions v JOIN creative_artifacts a ON a.id = v.artifact_id "
        "WHERE a.id=?1 AND v.id=?2 AND a.worker_id=?3 AND a.media_type=?4 AND a.status='approved' "
        "AND a.approved_version_id=v.id AND a.current_version_id=v.id",
        [](const store::Row& row) -> Result<MediaRecord> {
            auto reference = TRY(row.optional_text(0));
            auto mime = TRY(row.optional_text(1));
            return MediaRecord{reference.value_or(""), mime.value_or(""), TRY(row.optional_text(2))};
        },
        artifact_id, version_id, bundle.worker_id, media_type);
    // The outer result reports a store failure, the inner optional a missing row; the two give
    // different messages.
    if (!record)
        return fail("The approved media record could not be read.");
    if (!*record)
        return fail("An assigned asset changed. Review its current version before downloading.");
    return std::move(**record);
}

// Compares whole path components, not characters: with folder /a/media, the file /a/media/x passes
// but /a/media2/x does not. The folder itself gives false, as nothing remains after it. Both paths
// must be canonical, or ".." and symbolic links would defeat the comparison.
bool lies_under(const std::filesystem::path& file, const std::filesystem::path& folder) {
    auto f = file.begin();
    for (auto part = folder.begin(); part != folder.end(); ++part, ++f)
        if (f == file.end() || *f != *part)
            return false;
    return f != file.end();
}

// Position 1 with kind "image" gives "media/01-image." and the extension; 12 gives "12" and 100
// keeps its three digits. The position keeps names distinct when two files have the same type.
std::string member_name(std::size_t position, const MediaFileType& type) {
    std::string number = std::to_string(position);
    if (number.size() < 2)
        number.insert(0, "0");
    return "media/" + number + "-" + type.kind + "." + type.extension;
}

// Streams one approved file into the archive, proving on the way that it is the file
// that was approved.
Result<> add_media(StoredZipWriter& zip, const std::filesystem::path& media_folder, const MediaRecord& record,
                   const std::string& media_type, std::size_t position) {
    if (!record.content_hash)
        return fail("This older asset has no recorded fingerprint. Reimport and approve it before downloading the bundle.");
    std::error_code error;
    // Resolves links and ".." in the folder as well as in the file below, so that lies_under
    // compares real locations.
    std::filesystem::path folder = std::filesystem::canonical(media_folder, error);
    if (error)
        return fail("Tovik’s saved media folder is unavailable.");
    std::filesystem::path reference(record.file_reference);
    if (reference.is_relative())
        reference = media_folder / reference;
    std::filesystem::path file = std::filesystem::canonical(reference, error);
    // An empty reference would resolve to the media folder itself, which exists, so it is tested
    // separately.
    if (error || record.file_reference.empty())
        return fail("An approved media file is missing.");
    if (!lies_under(file, folder) || !std::filesystem::is_regular_file(file, error))
        return fail("An approved asset is outside Tovik’s saved media folder.");
    std::unique_ptr<std::FILE, FileCloser> input(std::fopen(file.c_str(), "rb"));
    if (!input)
        return fail("An approved media file could not be read.");
    std::string buffer(k_chunk_bytes, '\0');
    std::size_t sniffed = std::fread(buffer.data(), 1, k_sniff_bytes, input.get());
    if (std::ferror(input.get()))
        return fail("An approved media file could not be read.");
    // The type is judged from the recorded MIME type and the first bytes before a member is begun.
    // It also supplies the size limit used in the loop.
    MediaFileType type = TRY(classify_media_file(record.mime_type, std::string_view(buffer.data(), sniffed)));
    if ((type.kind != "image" && type.kind != "video") || type.kind != media_type)
        return fail("The saved file type differs from the approved asset.");
    if (!zip.begin_member(member_name(position, type)))
        return fail("The media could not be added to the ZIP.");
    support::Sha1Stream digest;
    std::uint64_t total = 0;
    // The sniffed bytes are already in the buffer and form the first chunk, so the file is not
    // rewound. With full reads, a file of 102400 bytes passes as 8192, 65536 and 28672 bytes, and
    // the next read of 0 ends the loop.
    std::size_t held = sniffed;
    while (true) {
        if (held == 0) {
            held = std::fread(buffer.data(), 1, k_chunk_bytes, input.get());
            if (std::ferror(input.get()))
                return fail("An approved media file could not be read.");
            if (held == 0)
                break;
        }
        total += held;
        // Tested before the chunk is written; a file of exactly the limit is accepted. Counting
        // the bytes read also covers a file that grows during the copy.
        if (total > type.size_limit)
            return fail("An approved media file exceeds its supported size.");
        std::string_view chunk(buffer.data(), held);
        digest.update(chunk);
        if (!zip.write(chunk))
            return fail("There is not enough space or permission to write the ZIP.");
        held = 0;
    }
    if (!zip.end_member())
        return fail("There is not enough space or permission to write the ZIP.");
    // The digest covers the same bytes that went into the archive, so there is no gap between
    // checking and copying. The member is already written by now, so the caller must abandon the
    // archive on this error.
    if (support::to_hex(digest.finish()) != *record.content_hash)
        return fail("An asset’s saved bytes differ from the approved version. Review the media again.");
    return {};
}

}  // namespace

Result<nlohmann::json> export_marketing_handoff(store::Database& connection, const std::filesystem::path& media_folder,
                                                const std::filesystem::path& downloads,
                                                const records::ExportSource& source, const ExportObserver& observe) {
    auto notify = [&](ExportStage stage) {
        if (observe)
            observe(stage);
    };
    // Declared outside the block so that it outlives the snapshot. The transaction ends before the
    // slow file work, and the second reading below makes up for the lost isolation.
    HandoffBundle bundle;
    {
        auto snapshot = TRY(store::Transaction::begin(connection, store::TransactionKind::Deferred));
        bundle = TRY(resolve_handoff_bundle(connection, source));
        TRY(snapshot.commit());
    }
    // The file has no name until it is whole: an export that fails, or a process killed
    // half way, leaves nothing in Downloads, not even a temporary name.
    auto pending = platform::PendingFile::create_unnamed_in(downloads);
    if (!pending)
        return fail("Could not create a ZIP in Downloads.");
    notify(ExportStage::created);
    StoredZipWriter zip(*pending);
    if (!zip.begin_member("copy.txt"))
        return fail("The copy could not be added to the ZIP.");
    if (!zip.write(bundle.copy) || !zip.end_member())
        return fail("The approved copy could not be saved.");
    notify(ExportStage::copy_written);
    // Entries are numbered from 1 in bundle order, so the first file becomes 01.
    for (std::size_t i = 0; i < bundle.media.size(); ++i) {
        const nlohmann::json& item = bundle.media[i];
        MediaRecord record = TRY(read_media_record(connection, bundle, item));
        TRY(add_media(zip, media_folder, record, text_of(item, "mediaType").value_or(""), i + 1));
        notify(ExportStage::media_written);
    }
    if (!zip.finish())
        return fail("The ZIP could not be finished.");
    // Runs after finish, so the complete archive is flushed to disk before it can receive a name.
    if (!pending->sync())
        return fail("The ZIP could not be saved.");
    notify(ExportStage::synced);
    // The write lock keeps approvals, assignments and reminders still from the last
    // comparison to the rename; the transaction changes nothing and is rolled back.
    auto locked = TRY(store::Transaction::begin(connection, store::TransactionKind::Immediate));
    // Resolving afresh repeats the approval checks as well as the reading, so an approval
    // withdrawn during the copy fails here. The comparison covers worker, version, copy and media
    // in order.
    HandoffBundle again = TRY(resolve_handoff_bundle(connection, source));
    if (!(again == bundle))
        return fail("The approved bundle changed during export. Review it and download again.");
    notify(ExportStage::rechecked);
    // The counter of the name is this process's own, so another process exporting in the
    // same millisecond may hold the name already: its file is kept and the next id is tried.
    auto file_name = pending->publish_as_first_free(
        [](int) { return store::new_id("Tovik-handoff") + ".zip"; }, k_name_attempts);
    // Both levels are tested: a failed attempt to publish and a result that holds no name end with
    // the same error.
    if (!file_name || !*file_name)
        return fail("The finished ZIP could not be saved to Downloads.");
    notify(ExportStage::named);
    // mediaCount leaves out copy.txt: a bundle with two images reports 2 although the archive has
    // three members.
    return nlohmann::json{{"fileName", **file_name}, {"mediaCount", bundle.media.size()}};
}

}  // namespace tovik::marketing::handoffs
