#include "platform/shell/key_value_store.h"

#include <cerrno>
#include <fcntl.h>
#include <stdlib.h>
#include <unistd.h>

#include <nlohmann/json.hpp>

#include "json/parse.h"
#include "platform/descriptor_read.h"
#include "platform/folders.h"
#include "platform/os_error.h"

namespace tovik::platform::shell {

namespace fs = std::filesystem;

namespace {

// The file's bytes; nothing when it cannot be read (missing, a folder, no access).
std::optional<std::string> read_whole_file(const fs::path& path) {
    int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0)
        return std::nullopt;
    auto text = platform::read_to_end(fd);
    ::close(fd);
    if (!text)
        return std::nullopt;
    return std::move(*text);
}

nlohmann::json load_object(const fs::path& path) {
    auto text = read_whole_file(path);
    if (!text)
        return nlohmann::json::object();
    auto value = tovik::json::parse_or_discarded(*text);
    if (!value.is_object())
        return nlohmann::json::object();
    return value;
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

// Writes `text` to a new file beside `path` and renames it over `path`, so a reader never
// sees a half-written file and a failed write leaves the old file whole.
Result<> replace_file(const fs::path& path, std::string_view text) {
    fs::path folder = path.parent_path();
    if (!folder.empty()) {
        std::error_code error;
        fs::create_directories(folder, error);
        if (error)
            return fail(file_error_text("create", folder, error.value()));
    }
    std::string temporary = path.string() + ".XXXXXX";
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
    if (!written)
        ::unlink(temporary.c_str());
    return written;
}

}  // namespace

KeyValueStore::KeyValueStore(fs::path path)
    : m_path(std::move(path)), m_values(std::make_unique<nlohmann::json>(load_object(m_path))) {}

KeyValueStore::~KeyValueStore() = default;

std::optional<nlohmann::json> KeyValueStore::get(std::string_view key) const {
    std::lock_guard lock(m_mutex);
    auto found = m_values->find(key);
    if (found == m_values->end())
        return std::nullopt;
    return *found;
}

void KeyValueStore::set(std::string key, nlohmann::json value) {
    std::lock_guard lock(m_mutex);
    (*m_values)[std::move(key)] = std::move(value);
}

Result<> KeyValueStore::save() {
    std::lock_guard saving(m_save_mutex);
    std::string text;
    {
        std::lock_guard lock(m_mutex);
        try {
            text = m_values->dump(2);
        } catch (const nlohmann::json::exception& error) {
            return fail(std::string("JSON error: ") + error.what());
        }
    }
    return replace_file(m_path, text);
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
