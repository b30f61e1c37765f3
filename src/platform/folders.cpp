#include "platform/folders.h"

#include <pwd.h>
#include <unistd.h>

#include <cstdlib>
#include <fstream>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

namespace tovik::platform {

namespace fs = std::filesystem;

namespace {

// The XDG base-directory rules ignore a variable that is unset, empty or relative.
std::optional<fs::path> absolute_path_from_environment(const char* name) {
    const char* value = std::getenv(name);
    if (value == nullptr || *value == '\0')
        return std::nullopt;
    fs::path path(value);
    if (!path.is_absolute())
        return std::nullopt;
    return path;
}

std::optional<fs::path> xdg_base(const char* variable, const char* default_under_home) {
    if (auto base = absolute_path_from_environment(variable))
        return base;
    if (auto home = absolute_path_from_environment("HOME"))
        return *home / default_under_home;
    return std::nullopt;
}

// The home folder as GLib's own folders take it: $HOME when it is an absolute path, else the
// account's entry.
std::optional<fs::path> home_folder() {
    if (auto home = absolute_path_from_environment("HOME"))
        return home;
    if (const passwd* entry = ::getpwuid(::getuid()); entry != nullptr && entry->pw_dir != nullptr &&
                                                       entry->pw_dir[0] == '/')
        return fs::path(entry->pw_dir);
    return std::nullopt;
}

// The folder that the user-dirs file ($XDG_CONFIG_HOME/user-dirs.dirs) names for `key`
// (XDG_DOCUMENTS_DIR="$HOME/Papers" or an absolute path between quotes), read as GLib
// reads it. GLib's own reader aborts the process when it cannot allocate; this one's
// allocations throw, as every other allocation of a command does, and its command answers
// the memory sentence.
std::optional<fs::path> folder_from_user_dirs(std::string_view key) {
    auto config = xdg_base("XDG_CONFIG_HOME", ".config");
    if (!config)
        return std::nullopt;
    std::ifstream in(*config / "user-dirs.dirs");
    std::optional<fs::path> found;
    for (std::string line; std::getline(in, line);) {
        std::string_view rest(line);
        auto skip_blanks = [&] {
            while (!rest.empty() && (rest.front() == ' ' || rest.front() == '\t'))
                rest.remove_prefix(1);
        };
        skip_blanks();
        if (!rest.starts_with(key))
            continue;
        rest.remove_prefix(key.size());
        skip_blanks();
        if (!rest.starts_with('='))
            continue;
        rest.remove_prefix(1);
        skip_blanks();
        if (!rest.starts_with('"'))
            continue;
        rest.remove_prefix(1);
        bool under_home = rest.starts_with("$HOME");
        if (under_home)
            rest.remove_prefix(5);
        else if (!rest.starts_with('/'))
            continue;
        auto closing = rest.rfind('"');
        if (closing == std::string_view::npos)
            continue;
        rest = rest.substr(0, closing);
        if (rest.ends_with('/'))
            rest.remove_suffix(1);
        // A later line for the same folder overrides an earlier one.
        if (!under_home) {
            found = fs::path(rest);
        } else if (auto home = home_folder()) {
            while (rest.starts_with('/'))
                rest.remove_prefix(1);
            found = rest.empty() ? *home : *home / rest;
        }
    }
    return found;
}

Result<fs::path> user_special_dir(std::string_view key, const char* default_under_home, const char* failure) {
    if (auto named = folder_from_user_dirs(key))
        return *named;
    if (auto home = absolute_path_from_environment("HOME"))
        return *home / default_under_home;
    return fail(failure);
}

}  // namespace

Result<fs::path> app_data_dir() {
    if (auto base = xdg_base("XDG_DATA_HOME", ".local/share"))
        return *base / application_identifier;
    return fail("Could not locate the application data directory");
}

Result<fs::path> app_local_data_dir() {
    if (auto base = xdg_base("XDG_STATE_HOME", ".local/state"))
        return *base / application_identifier;
    return fail("Could not locate the local application data directory");
}

Result<fs::path> documents_dir() {
    return user_special_dir("XDG_DOCUMENTS_DIR", "Documents",
                            "Could not locate the documents folder");
}

Result<fs::path> downloads_dir() {
    return user_special_dir("XDG_DOWNLOAD_DIR", "Downloads",
                            "Could not locate the downloads folder");
}

Result<DownloadsFolder> DownloadsFolder::open() {
    auto folder = downloads_dir();
    if (!folder)
        return fail("Your Downloads folder is unavailable.");
    DownloadsFolder opened(std::move(*folder));
    std::error_code error;
    const bool existed = fs::exists(opened.m_path, error);
    fs::create_directories(opened.m_path, error);
    // Marked before it is looked at, so that a failure from here on removes it again.
    opened.m_made = !existed && !error;
    if (error || !fs::is_directory(opened.m_path, error))
        return fail("Tovik could not open the Downloads folder.");
    return opened;
}

DownloadsFolder::~DownloadsFolder() {
    // Only an empty folder is removed: one that holds the export's file, or anything another
    // program put there meanwhile, stays.
    if (m_made) {
        std::error_code error;
        fs::remove(m_path, error);
    }
}

std::filesystem::path real_location_of(const std::filesystem::path& path) {
    auto real_path = [](const std::filesystem::path& of) -> std::optional<std::filesystem::path> {
        std::unique_ptr<char, decltype(&std::free)> real(::realpath(of.c_str(), nullptr), &std::free);
        if (!real)
            return std::nullopt;
        return std::filesystem::path(real.get());
    };
    if (std::optional<std::filesystem::path> real = real_path(path))
        return *real;
    if (std::optional<std::filesystem::path> folder = real_path(path.parent_path().empty() ? "." : path.parent_path()))
        return *folder / path.filename();
    return path;
}

}  // namespace tovik::platform
