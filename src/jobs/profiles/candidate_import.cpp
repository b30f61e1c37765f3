#include "jobs/profiles/candidate_import.h"

#include <sys/stat.h>

#include <cerrno>
#include <cstddef>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <optional>
#include <string>
#include <string_view>
#include <system_error>
#include <utility>

#include "jobs/candidate_library.h"
#include "platform/os_error.h"
#include "platform/pending_file.h"
#include "platform/uncommitted_file.h"
#include "store/managed_files/unrecorded_files.h"
#include "store/sqlite/connection.h"
#include "store/sqlite/query.h"
#include "store/sqlite/transaction.h"
#include "store/time_and_ids/clock.h"
#include "store/time_and_ids/ids.h"
#include "support/answer_after_commit.h"
#include "support/base64.h"
#include "support/crypto.h"
#include "support/out_of_memory.h"
#include "support/text.h"

namespace tovik::jobs::profiles {

namespace {

namespace fs = std::filesystem;

// 22,000,000 base64 characters decode to at most 16,500,000 bytes, which bounds the three
// copies of the file that the import holds at once.
constexpr std::size_t k_max_base64_length = 22'000'000;
// The end marker is looked for only near the end, so detection costs the same for any size.
constexpr std::size_t k_end_marker_windows = 2048;

struct FileKind {
    std::string_view mime_type;
    std::string_view extension;
};

bool is_pdf(std::string_view bytes) {
    constexpr std::string_view marker = "%%EOF";
    if (bytes.size() < 5 || !bytes.starts_with("%PDF-"))
        return false;
    const std::size_t tail = k_end_marker_windows + marker.size() - 1;
    std::string_view end = bytes.size() > tail ? bytes.substr(bytes.size() - tail) : bytes;
    return end.find(marker) != std::string_view::npos;
}

// Detected from the bytes; the declared type only decides whether a non-PDF may be text.
std::optional<FileKind> detect_file_kind(std::string_view bytes, std::string_view declared_mime_type) {
    if (is_pdf(bytes))
        return FileKind{"application/pdf", "pdf"};
    if (support::trim_white_space(declared_mime_type) == "text/plain" && support::is_valid_utf8(bytes))
        return FileKind{"text/plain", "txt"};
    return std::nullopt;
}

std::string default_label(std::string_view file_name) {
    std::string stem = fs::path(std::string(file_name)).filename().stem().string();
    return stem.empty() ? "Candidate profile" : stem;
}

// The system's text of a failed read; the memory sentence (ErrorKind::out_of_memory) when the
// system had no memory for it.
Error read_failure(int error) {
    if (error == ENOMEM)
        return out_of_memory_error();
    return Error(std::error_code(error, std::generic_category()).message());
}

Result<std::string> read_file(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    if (!in)
        return fail(read_failure(errno));
    std::string bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    if (in.bad())
        return fail(read_failure(errno));
    return bytes;
}

// A profile's folder is created here and by no one else, exclusively: an identifier whose
// folder or row exists already (another process drew the same clock reading and counter,
// or an interrupted import left its folder) is passed over for a fresh one, so no two
// imports ever write into one folder.
// The folders it makes are noted in `made`, which removes them unless the import commits.
Result<std::pair<std::string, fs::path>> create_profile_folder(store::Database& connection, const fs::path& parent,
                                                               platform::UncommittedFolders& made) {
    constexpr int k_attempts = 100;
    if (auto ready = made.make(parent); !ready)
        return fail("Tovik could not create its private résumé folder: " + ready.error());
    for (int attempt = 0; attempt < k_attempts; ++attempt) {
        std::string id = store::new_id("candidate-profile");
        fs::path folder = parent / id;
        auto own = made.make_own(folder);
        if (!own)
            return fail("Tovik could not create its private résumé folder: " + own.error());
        if (!*own)
            continue;
        if (TRY(store::query_bool(connection, "SELECT EXISTS(SELECT 1 FROM candidate_profiles WHERE id=?1)", id)))
            continue;
        return std::pair{std::move(id), std::move(folder)};
    }
    return fail("Tovik could not create its private résumé folder: " + platform::os_error_text(EEXIST));
}

Result<std::optional<std::string>> profile_with_content_hash(store::Database& connection, std::string_view hash) {
    return store::query_row(
        connection, "SELECT id FROM candidate_profiles WHERE content_hash=?1",
        [](const store::Row& row) { return row.text(0); }, hash);
}

}  // namespace

Result<records::CandidateProfile> import_candidate_profile(store::Database& connection,
                                                           const records::CandidateProfileImportInput& input) {
    if (input.data_base64.size() > k_max_base64_length)
        return fail("Choose a résumé smaller than 15 MB");
    auto decoded = support::decode_base64(input.data_base64);
    if (!decoded)
        return fail("The selected résumé could not be read");
    const std::string& bytes = *decoded;
    if (bytes.empty())
        return fail("The selected résumé is empty");
    auto kind = detect_file_kind(bytes, input.mime_type);
    if (!kind)
        return fail("Choose a readable PDF or plain-text résumé. Word document support is not available yet.");
    const std::string content_hash = support::sha1_hex(bytes);

    // The import holds the store's write lock from the look-up of its bytes to the commit of
    // its row, with the file written in between: a concurrent import of the same bytes then
    // finds this one's row instead of failing on the unique hash, and the start-up removal
    // of unrecorded files never sees a file whose row is still to come.
    auto transaction = TRY(store::Transaction::begin(connection, store::TransactionKind::Immediate));
    // The same bytes always answer the profile that first held them. The unique hash is
    // looked up by its index rather than by reading every profile.
    if (auto existing = TRY(profile_with_content_hash(connection, content_hash))) {
        if (auto profile = TRY(find_candidate_profile(connection, *existing)))
            return std::move(*profile);
    }

    const std::string file_name(support::trim_white_space(input.original_filename));
    if (file_name.empty() || file_name.size() > 240)
        return fail("Choose a résumé with a readable filename");
    const std::string label(support::trim_white_space(input.label ? *input.label : default_label(file_name)));
    if (label.empty() || label.size() > 120)
        return fail("Give this candidate profile a short name");

    const fs::path database_path = TRY(store::database_file_path());
    if (!database_path.has_parent_path())
        return fail("Could not locate Tovik's private application data directory");
    platform::UncommittedFolders made_folders;
    const auto [id, folder] =
        TRY(create_profile_folder(connection, database_path.parent_path() / "candidate-profiles", made_folders));
    const std::string stored_name = "profile." + std::string(kind->extension);
    const fs::path file = folder / stored_name;
    // Every failure from here on, an allocation that throws among them, removes the file
    // again unless the row that records it has committed, and then the folders made for it.
    platform::UncommittedFile written_file{file};
    // Written whole before it takes its name: a process killed while writing leaves no file.
    if (auto written = platform::write_whole_file_in(folder, stored_name, bytes); !written)
        return fail("Tovik could not save the résumé locally: " + written.error());
    // Nothing is saved until the row commits (the file goes again without it): memory that
    // ran out while the file was read back answers that nothing was done.
    auto copy = read_file(file);
    if (!copy && copy.error().is(ErrorKind::out_of_memory))
        return fail(copy.error());
    if (!copy)
        return fail("Tovik saved the résumé but could not read it back: " + copy.error());
    if (copy->size() != bytes.size() || support::sha1_hex(*copy) != content_hash)
        return fail("Tovik could not verify the saved résumé. Nothing was attached.");

    auto inserted = store::execute(
        connection,
        "INSERT INTO candidate_profiles(id,label,original_filename,mime_type,stored_path,content_hash,byte_size,"
        "status,created_at,updated_at) VALUES(?1,?2,?3,?4,?5,?6,?7,'approved',?8,?8)",
        id, label, file_name, kind->mime_type, file.string(), content_hash, static_cast<int64_t>(bytes.size()),
        store::now_ms());
    if (inserted)
        inserted = transaction.commit();
    // Memory that ran out says nothing against the résumé: the sentence goes on as it is.
    if (!inserted && inserted.error().is(ErrorKind::out_of_memory))
        return fail(inserted.error());
    if (!inserted)
        return fail("Tovik could not record the saved résumé: " + inserted.error());
    written_file.committed();
    made_folders.committed();
    // The profile has been saved: reading it back must not answer that it was not.
    auto profile = TRY(support::answer_after_commit([&] { return find_candidate_profile(connection, id); }));
    if (!profile)
        return fail("Tovik saved the résumé but could not load its record");
    return std::move(*profile);
}

void remove_unrecorded_profile_files(store::Database& connection) {
    auto database_path = store::database_file_path();
    if (!database_path || !database_path->has_parent_path())
        return;
    store::remove_unrecorded_files(connection, database_path->parent_path(), store::candidate_profile_files);
}

}  // namespace tovik::jobs::profiles
