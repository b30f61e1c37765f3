#include "platform/folders.h"

#include <cstdlib>
#include <memory>
#include <optional>

#include <glib.h>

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

Result<fs::path> user_special_dir(GUserDirectory directory, const char* default_under_home,
                                  const char* failure) {
    // GLib answers null when the user-dirs file names no such folder.
    if (const char* special = g_get_user_special_dir(directory)) {
        fs::path path(special);
        if (path.is_absolute())
            return path;
    }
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
    return user_special_dir(G_USER_DIRECTORY_DOCUMENTS, "Documents",
                            "Could not locate the documents folder");
}

Result<fs::path> downloads_dir() {
    return user_special_dir(G_USER_DIRECTORY_DOWNLOAD, "Downloads",
                            "Could not locate the downloads folder");
}

Result<fs::path> downloads_folder() {
    auto folder = downloads_dir();
    if (!folder)
        return fail("Your Downloads folder is unavailable.");
    std::error_code error;
    fs::create_directories(*folder, error);
    if (error || !fs::is_directory(*folder, error))
        return fail("Tovik could not open the Downloads folder.");
    return *folder;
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
