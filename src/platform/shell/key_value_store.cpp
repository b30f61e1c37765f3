#include "platform/shell/key_value_store.h"

#include <cerrno>
#include <cstdio>
#include <fcntl.h>
#include <sys/stat.h>
#include <stdlib.h>
#include <unistd.h>

#include <nlohmann/json.hpp>

#include "json/parse.h"
#include "platform/descriptor_read.h"
#include "platform/file_lock.h"
#include "platform/folder_entries.h"
#include "platform/folder_sync.h"
#include "platform/folders.h"
#include "platform/os_error.h"
#include "platform/pending_file.h"
#include "support/committed_work.h"

namespace tovik::platform::shell {

namespace fs = std::filesystem;

namespace {

// The file's bytes; nothing when there is no file or it is not a regular one (a FIFO, a
// device), which read as empty. The file is opened without blocking and its type checked on
// the open descriptor, so a FIFO or a device put in its place answers at once instead of
// waiting for a writer. A file that is there but cannot be read (no descriptor left, an I/O
// error, no access, a folder in its place) is a failure, so that no save takes it for empty
// and replaces what it holds.
Result<std::optional<std::string>> read_whole_file(const fs::path& path) {
    int fd = ::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
    if (fd < 0) {
        if (errno == ENOENT)
            return std::optional<std::string>();
        return fail(file_error_text("read", path, errno));
    }
    struct stat status {};
    Result<std::optional<std::string>> text = std::optional<std::string>();
    if (::fstat(fd, &status) != 0) {
        text = fail(file_error_text("read", path, errno));
    } else if (S_ISDIR(status.st_mode)) {
        text = fail(file_error_text("read", path, EISDIR));
    } else if (S_ISREG(status.st_mode)) {
        if (auto read = platform::read_to_end(fd))
            text = std::optional(std::move(*read));
        else
            text = fail(file_error_text("read", path, read.error()));
    }
    ::close(fd);
    return text;
}

// The file as it stands: its keys, and whether something is there that reads as no keys
// without being empty (text that is not a JSON object, a FIFO or a device in its place).
struct StoredObject {
    nlohmann::json keys = nlohmann::json::object();
    bool unreadable = false;
};

constexpr std::string_view k_byte_order_mark = "\xEF\xBB\xBF";

// Fails as read_whole_file does.
Result<StoredObject> load_object(const fs::path& path) {
    auto text = TRY(read_whole_file(path));
    StoredObject stored;
    if (!text) {
        struct stat status {};
        stored.unreadable = ::lstat(path.c_str(), &status) == 0;
        return stored;
    }
    // Editors on other systems often start a UTF-8 file with a byte order mark; it is no
    // part of the JSON, and a file read as no keys would reset every preference.
    std::string_view json_text = *text;
    if (json_text.starts_with(k_byte_order_mark))
        json_text.remove_prefix(k_byte_order_mark.size());
    auto value = tovik::json::parse_or_discarded(json_text);
    if (value.is_object())
        stored.keys = std::move(value);
    else
        stored.unreadable = !text->empty();
    return stored;
}

// Names a file kept beside `path` may take, in the order they are tried.
constexpr int k_kept_names = 100;
constexpr std::string_view k_kept_suffix = ".unreadable";

// Moves what stands at `path` (the file, or the FIFO, device or link in its place) to the
// first free name of "{file}.unreadable", "{file}.unreadable-2" ... beside it, never over
// another file, so that a save replacing it loses nothing a person could still recover.
Result<> keep_beside(const fs::path& path) {
    for (int n = 1; n <= k_kept_names; ++n) {
        std::string kept = path.string() + std::string(k_kept_suffix);
        if (n > 1)
            kept += "-" + std::to_string(n);
        auto renamed = rename_without_replacing(path, kept);
        if (renamed)
            return {};
        if (renamed.error() != EEXIST)
            return fail(file_error_text("keep a copy of", path, renamed.error()));
    }
    return fail("Could not keep a copy of " + path.string() + ": every name for a kept copy beside it is taken.");
}

Result<> write_all(int fd, std::string_view text, const fs::path& path) {
    while (!text.empty()) {
        ssize_t written = ::write(fd, text.data(), text.size());
        if (written < 0) {
            if (errno == EINTR)
                continue;
            return fail(file_error_text("write", path, errno));
        }
        text.remove_prefix(static_cast<std::size_t>(written));
    }
    return {};
}

// The temporary a save writes beside `path` before renaming it over the file: the file's
// name, ".saving-" and six letters and digits (mkostemp's). The word keeps the sweep of
// leftovers away from a person's own copies beside the file ("preferences.json.backup").
constexpr std::string_view k_temporary_marker = ".saving-";
constexpr std::string_view k_temporary_suffix = ".saving-XXXXXX";

bool is_temporary_name_of(std::string_view name, std::string_view file_name) {
    if (name.size() != file_name.size() + k_temporary_suffix.size() || !name.starts_with(file_name) ||
        name.substr(file_name.size(), k_temporary_marker.size()) != k_temporary_marker)
        return false;
    for (char c : name.substr(file_name.size() + k_temporary_marker.size()))
        if (!((c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9')))
            return false;
    return true;
}

fs::path lock_path_of(const fs::path& path) { return path.string() + ".lock"; }

// Removes the temporaries beside `path` (regular files only). Every save creates and renames
// its temporary while it holds the exclusive lock, so a caller holding that lock meets only
// those of saves whose process ended between the two. Failures are passed over: a leftover
// that stays is removed by a later save.
void remove_temporaries_under_lock(const fs::path& path) {
    const std::string file_name = path.filename().string();
    auto names = platform::folder_entry_names(path.parent_path());
    if (!names)
        return;
    for (const std::string& name : *names) {
        struct stat status {};
        const fs::path entry = path.parent_path() / name;
        if (is_temporary_name_of(name, file_name) && ::lstat(entry.c_str(), &status) == 0 && S_ISREG(status.st_mode))
            ::unlink(entry.c_str());
    }
}

// Writes `text` to a new file beside `path` and renames it over `path`, so a reader never
// sees a half-written file and a failed write leaves the old file whole. The folder is
// synced after the rename, so the new file is the one found after a power cut.
Result<> replace_file(const fs::path& path, std::string_view text) {
    const platform::FolderSync folder = TRY(platform::FolderSync::open(path.parent_path()));
    std::string temporary = path.string() + std::string(k_temporary_suffix);
    int fd = ::mkostemp(temporary.data(), O_CLOEXEC);
    if (fd < 0)
        return fail(file_error_text("create a file beside", path, errno));
    auto written = write_all(fd, text, path);
    if (written && ::fsync(fd) != 0)
        written = fail(file_error_text("write", path, errno));
    if (::close(fd) != 0 && written)
        written = fail(file_error_text("write", path, errno));
    if (written && ::rename(temporary.c_str(), path.c_str()) != 0)
        written = fail(file_error_text("replace", path, errno));
    if (!written) {
        ::unlink(temporary.c_str());
        return written;
    }
    // The new file has replaced the old one: what follows cannot take the save back.
    support::note_committed_work();
    return folder.sync();
}

Result<> create_folder_of(const fs::path& path) {
    fs::path folder = path.parent_path();
    if (folder.empty())
        return {};
    std::error_code error;
    fs::create_directories(folder, error);
    if (error)
        return fail(file_error_text("create", folder, error.value()));
    return {};
}

}  // namespace

KeyValueStore::KeyValueStore(fs::path path)
    : m_path(std::move(path)), m_unsaved(std::make_unique<nlohmann::json>(nlohmann::json::object())) {}

KeyValueStore::~KeyValueStore() = default;

std::optional<nlohmann::json> KeyValueStore::get(std::string_view key) const {
    {
        std::lock_guard lock(m_mutex);
        auto unsaved = m_unsaved->find(key);
        if (unsaved != m_unsaved->end())
            return *unsaved;
    }
    // The file is only ever replaced by a rename, so reading it needs no lock.
    auto loaded = load_object(m_path);
    if (!loaded)
        return std::nullopt;
    nlohmann::json stored = std::move(loaded->keys);
    auto found = stored.find(key);
    if (found == stored.end())
        return std::nullopt;
    return std::move(*found);
}

void KeyValueStore::set(std::string key, nlohmann::json value) {
    std::lock_guard lock(m_mutex);
    (*m_unsaved)[std::move(key)] = std::move(value);
}

Result<> KeyValueStore::save() {
    std::lock_guard saving(m_save_mutex);
    nlohmann::json changes;
    {
        std::lock_guard lock(m_mutex);
        changes = *m_unsaved;
    }
    TRY(create_folder_of(m_path));
    auto file_lock = platform::FileLock::acquire(lock_path_of(m_path), platform::LockMode::Exclusive,
                                                 platform::LockWait::Wait);
    if (!file_lock)
        return fail(std::move(file_lock.error().message));
    // A save of a process killed before its rename left its temporary, a whole copy of the
    // file; whichever process saves next removes it, so that calls of the tool alone, which
    // never start a window, do not pile them up.
    remove_temporaries_under_lock(m_path);

    // Read under the lock: another process may have saved since this one last looked.
    // A file that is there but unreadable refuses the save: written over, it would keep
    // only the keys set here.
    StoredObject stored = TRY(load_object(m_path));
    // Something there that reads as no keys may still be a person's: a hand edit that left a
    // trailing comma holds every other preference. It is kept beside before the save
    // replaces it.
    if (stored.unreadable)
        TRY(keep_beside(m_path));
    nlohmann::json merged = std::move(stored.keys);
    for (const auto& [key, value] : changes.items())
        merged[key] = value;
    std::string text;
    try {
        text = merged.dump(2);
    } catch (const nlohmann::json::exception& error) {
        return fail(std::string("JSON error: ") + error.what());
    }
    TRY(replace_file(m_path, text));

    // A key set again while this save wrote keeps its newer value for the next save.
    std::lock_guard lock(m_mutex);
    for (const auto& [key, value] : changes.items()) {
        auto unsaved = m_unsaved->find(key);
        if (unsaved != m_unsaved->end() && *unsaved == value)
            m_unsaved->erase(unsaved);
    }
    return {};
}

void remove_unfinished_saves(const fs::path& path) {
    // Under the lock no save is writing; one that holds it now leaves its temporary for
    // the next start.
    auto file_lock = platform::FileLock::acquire(lock_path_of(path), platform::LockMode::Exclusive,
                                                 platform::LockWait::DontWait, platform::LockFileOpen::OpenExisting);
    if (!file_lock)
        return;
    remove_temporaries_under_lock(path);
}

KeyValueStorePlugin::KeyValueStorePlugin() : KeyValueStorePlugin(app_data_dir) {}

KeyValueStorePlugin::KeyValueStorePlugin(DirectoryResolver base_directory)
    : m_base_directory(std::move(base_directory)) {}

Result<std::shared_ptr<KeyValueStore>> KeyValueStorePlugin::open(const fs::path& file_name) {
    fs::path base = TRY(m_base_directory());
    fs::path path = (base / file_name).lexically_normal();
    std::lock_guard lock(m_mutex);
    auto& store = m_open[path];
    if (!store)
        store = std::shared_ptr<KeyValueStore>(new KeyValueStore(path));
    return store;
}

}  // namespace tovik::platform::shell
