#pragma once
// The key-value store plugin: small JSON documents in files of the application data
// directory (the user preferences live in "preferences.json").

#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>

#include <nlohmann/json_fwd.hpp>

#include "support/result.h"

namespace tovik::platform::shell {

// One file's keys and values. Several processes (the desktop program, tovik-invoke, the
// agent server) may use one file at once, so the file, not a copy in memory, is the truth:
// a read looks at the file as it stands and a save merges this store's changes into it.
// Every method is thread-safe; values are copied in and out.
class KeyValueStore {
public:
    ~KeyValueStore();

    // The value set here and not yet saved, else the value in the file as it stands now;
    // nothing when neither has the key. A missing or unreadable file, one that is not a
    // regular file (a FIFO, a device, a folder) or one whose content is not a JSON object
    // reads as empty, at once and without an error. Blocks on the disk.
    std::optional<nlohmann::json> get(std::string_view key) const;

    // Sets the key in memory, replacing any earlier value. Nothing is written until save().
    void set(std::string key, nlohmann::json value);

    // Under an exclusive lock on "<file>.lock" beside the file, reads the file as it stands,
    // puts every value set here since its last save over it, and writes the whole object
    // with two-space indentation through a temporary file renamed over the old one, so a
    // reader never sees half a file and keys saved by other processes stay. A missing or
    // empty file is replaced by the keys set here; a FIFO or a device in its place, or a
    // file whose content is not a JSON object, is first moved beside it under the first
    // free name of "{file}.unreadable", "{file}.unreadable-2" ... (the save fails when it
    // cannot be). A file that is there but cannot be read (no descriptor left, an I/O
    // error, a folder in its place) refuses the save and stays as it is.
    // Under the lock it first removes the temporaries that saves of ended processes left
    // beside the file (no live save has one then). Creates the folder when missing. Fails with a sentence carrying the file system's
    // text; the values then stay set in memory and go with the next save. Blocks while
    // another save holds the lock.
    Result<> save();

    const std::filesystem::path& path() const { return m_path; }

private:
    friend class KeyValueStorePlugin;
    explicit KeyValueStore(std::filesystem::path path);

    std::filesystem::path m_path;
    mutable std::mutex m_mutex;
    std::unique_ptr<nlohmann::json> m_unsaved;  // a JSON object of keys set and not yet saved; guarded by m_mutex
    std::mutex m_save_mutex;                    // one save of this process at a time
};

// Removes the temporaries that saves of the store at `path` left beside it when their
// process was killed between writing and renaming ("{file name}.saving-XXXXXX", regular
// files only), as every save does too, under the saves' lock and only when no save holds it; a lock file that is not there
// means no save ever ran. Failures are passed over. Blocks on the disk; any thread.
void remove_unfinished_saves(const std::filesystem::path& path);

// Opens stores by file name; later opens of the same file answer the same store.
// Opening reads nothing. Thread-safe.
class KeyValueStorePlugin {
public:
    using DirectoryResolver = std::function<Result<std::filesystem::path>()>;

    // `base_directory` locates the folder against which relative file names are
    // resolved; the default is the application data directory.
    KeyValueStorePlugin();
    explicit KeyValueStorePlugin(DirectoryResolver base_directory);

    // Fails only when the base directory cannot be located (its text is the answer).
    Result<std::shared_ptr<KeyValueStore>> open(const std::filesystem::path& file_name);

private:
    DirectoryResolver m_base_directory;
    std::mutex m_mutex;
    std::map<std::filesystem::path, std::shared_ptr<KeyValueStore>> m_open;  // guarded
};

}  // namespace tovik::platform::shell
