#include <fcntl.h>
#include <sqlite3.h>
#include <stdio.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <fstream>
#include <optional>

#include "data_safety/previous_database_import.h"
#include "data_safety/recovery_files.h"
#include "data_safety/work_folders.h"
#include "platform/os_error.h"
#include "store/sqlite/connection.h"
#include "store/sqlite/database.h"
#include "store/sqlite/statement.h"
#include "support/crypto.h"

namespace tovik::data_safety {

namespace {

constexpr int import_busy_timeout_ms = 5000;
constexpr int import_pages_per_step = 100;

// A name of ".tmp" and six random letters and digits.
Result<std::string> import_name() {
    static constexpr char alphabet[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789";
    auto bytes = TRY(support::random_bytes(6));
    std::string name(import_folder_prefix);
    for (unsigned char byte : bytes)
        name.push_back(alphabet[byte % (sizeof alphabet - 1)]);
    return name;
}

// The import folder (private to this user, claimed while the import runs) and the files
// in it, removed with everything in them when the import ends.
class ImportFiles {
public:
    ~ImportFiles() {
        if (m_fd >= 0)
            ::close(m_fd);
        std::error_code ignored;
        if (!m_file.empty())
            std::filesystem::remove(m_file, ignored);
        if (!m_folder.empty())
            std::filesystem::remove_all(m_folder, ignored);
    }

    Result<> create_folder(const std::filesystem::path& database_folder) {
        for (;;) {
            auto folder = database_folder / TRY(import_name());
            if (::mkdir(folder.c_str(), 0700) == 0) {
                m_folder = folder;
                break;
            }
            if (errno != EEXIST)
                return fail(platform::file_error_text("create", folder, errno));
        }
        m_claim = TRY(claim_work_folder(m_folder));
        return {};
    }

    Result<> create_file() {
        for (;;) {
            auto file = m_folder / TRY(import_name());
            int fd = ::open(file.c_str(), O_RDWR | O_CREAT | O_EXCL | O_CLOEXEC, 0644);
            if (fd >= 0) {
                m_fd = fd;
                m_file = file;
                return {};
            }
            if (errno != EEXIST)
                return fail(platform::file_error_text("create", file, errno));
        }
    }

    Result<> flush() const {
        if (::fsync(m_fd) != 0)
            return fail(platform::file_error_text("flush", m_file, errno));
        return {};
    }

    const std::filesystem::path& folder() const { return m_folder; }
    const std::filesystem::path& file() const { return m_file; }

private:
    std::filesystem::path m_folder;
    std::optional<platform::FileLock> m_claim;
    std::filesystem::path m_file;
    int m_fd = -1;
};

// The files SQLite takes for part of a store: its rollback journal and its write-ahead log.
constexpr const char* store_companions[] = {"-journal", "-wal"};

bool has_companion(const std::filesystem::path& database) {
    return std::ranges::any_of(store_companions,
                               [&](const char* suffix) { return path_exists(database.string() + suffix); });
}

// True when the file's header marks a store in write-ahead-log mode (bytes 18 and 19, the
// format's write and read versions, are 2). SQLite reads such a store only through a
// shared-memory file beside it and makes that file and an empty log when they are missing,
// even for a read-only connection, which then cannot remove them.
bool in_write_ahead_log_mode(const std::filesystem::path& database) {
    std::ifstream file(database, std::ios::binary);
    char header[20] = {};
    if (!file.read(header, sizeof header))
        return false;
    return header[18] == 2 || header[19] == 2;
}

// An older store whose last writer ended inside a transaction has a hot journal beside
// it, and SQLite rolls that back only through a connection that may write, which the
// older file must never see; a store in write-ahead-log mode gets files made beside it.
// The store is copied with its companions into the private import folder and opened
// there, where SQLite recovers the copy.
Result<store::Database> open_recovered_copy(const std::filesystem::path& previous, const ImportFiles& files) {
    auto copy = files.folder() / "previous.sqlite";
    TRY(copy_new_file(previous, copy));
    for (const char* suffix : store_companions) {
        std::filesystem::path companion = previous.string() + suffix;
        if (path_exists(companion))
            TRY(copy_new_file(companion, copy.string() + suffix));
    }
    return store::Database::open_with_flags(copy, SQLITE_OPEN_READWRITE);
}

Result<> copy_database(store::Database& source, const std::filesystem::path& destination_path) {
    auto destination = TRY(store::Database::open_with_flags(destination_path, SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE));
    sqlite3_backup* backup = sqlite3_backup_init(destination.handle(), "main", source.handle(), "main");
    if (!backup)
        return fail(store::message_from(destination.handle()));
    int step = SQLITE_OK;
    while (step == SQLITE_OK)
        step = sqlite3_backup_step(backup, import_pages_per_step);
    sqlite3_backup_finish(backup);
    if (step != SQLITE_DONE)
        return fail(std::string(sqlite3_errstr(step)));
    return {};
}

Result<std::string> first_row_text(store::Database& database, std::string_view sql) {
    auto statement = TRY(database.prepare(sql));
    if (!TRY(statement.step()))
        return std::string();
    return statement.row().text(0);
}

Result<> verify_copy(const std::filesystem::path& copy) {
    auto database = TRY(store::Database::open_with_flags(copy, SQLITE_OPEN_READWRITE));
    auto journal = TRY(first_row_text(database, "PRAGMA journal_mode=DELETE"));
    auto integrity = TRY(first_row_text(database, "PRAGMA integrity_check"));
    if (journal != "delete" || integrity != "ok")
        return fail("The imported database could not be verified");
    return {};
}

// Moves the verified copy into place without replacing a store that appeared meanwhile.
Result<> move_into_place(const std::filesystem::path& copy, const std::filesystem::path& database) {
    if (::renameat2(AT_FDCWD, copy.c_str(), AT_FDCWD, database.c_str(), RENAME_NOREPLACE) == 0)
        return flush_to_disk(database.parent_path());
    int move_error = errno;
    std::string move_text = platform::file_error_text("move", copy, move_error);
    if (move_error != EEXIST)
        return fail(move_text);
    std::error_code error;
    auto status = std::filesystem::symlink_status(database, error);
    if (error)
        return fail(error.message());
    if (status.type() == std::filesystem::file_type::regular)
        return {};
    return fail(move_text);
}

Result<> copy_previous_database(const std::filesystem::path& previous, const std::filesystem::path& database) {
    auto folder = database.parent_path();
    if (folder.empty())
        return fail("Missing workspace directory");
    std::error_code error;
    std::filesystem::create_directories(folder, error);
    if (error)
        return fail(platform::file_error_text("create", folder, error.value()));
    ImportFiles files;
    std::optional<store::Database> source;
    if (has_companion(previous) || in_write_ahead_log_mode(previous)) {
        TRY(files.create_folder(folder));
        source.emplace(TRY(open_recovered_copy(previous, files)));
    } else {
        source.emplace(TRY(store::Database::open_with_flags(previous, SQLITE_OPEN_READONLY)));
        TRY(files.create_folder(folder));
    }
    (void)store::set_busy_timeout(*source, std::chrono::milliseconds(import_busy_timeout_ms));
    TRY(files.create_file());
    TRY(copy_database(*source, files.file()));
    TRY(verify_copy(files.file()));
    TRY(files.flush());
    return move_into_place(files.file(), database);
}

}  // namespace

Result<> import_previous_database(const std::filesystem::path& previous, const std::filesystem::path& database) {
    std::error_code error;
    auto status = std::filesystem::symlink_status(database, error);
    if (error && error != std::errc::no_such_file_or_directory)
        return fail(error.message());
    if (status.type() == std::filesystem::file_type::regular)
        return {};
    if (status.type() != std::filesystem::file_type::not_found)
        return fail("The workspace database path is occupied by an unexpected file type.");
    bool present = std::filesystem::exists(previous, error);
    if (error)
        return fail(error.message());
    if (!present)
        return {};
    auto copied = copy_previous_database(previous, database);
    if (!copied)
        return fail("Could not import the previous Tovik database: " + copied.error());
    return {};
}

}  // namespace tovik::data_safety
