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

// One file's keys and values, held in memory and written as a whole. Every method is
// thread-safe; values are copied in and out.
class KeyValueStore {
public:
    ~KeyValueStore();

    // The stored value; nothing when the key was never set.
    std::optional<nlohmann::json> get(std::string_view key) const;

    // Sets the key in memory, replacing any earlier value. Nothing is written until save().
    void set(std::string key, nlohmann::json value);

    // Writes every key at once as one JSON object with two-space indentation, creating the
    // folder when missing, through a temporary file renamed over the old one. Fails with
    // a sentence carrying the file system's text; the values then stay set in memory.
    // Saves run one at a time, so the last save writes every value set before it.
    Result<> save();

    const std::filesystem::path& path() const { return m_path; }

private:
    friend class KeyValueStorePlugin;
    // Reads the file. A missing or unreadable file, or one whose content is not a JSON
    // object, gives an empty store and no error: the next save replaces the file.
    explicit KeyValueStore(std::filesystem::path path);

    std::filesystem::path m_path;
    mutable std::mutex m_mutex;
    std::unique_ptr<nlohmann::json> m_values;  // a JSON object; guarded by m_mutex
    std::mutex m_save_mutex;                   // one save at a time
};

// Opens stores by file name. A file is loaded at its first open in the process; later
// opens of the same file answer the same store and never read the file again.
// Thread-safe.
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
