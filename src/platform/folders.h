#pragma once
// Where Tovik keeps its files on this machine: the XDG folders standing in for the
// per-user application-data, local-state and document folders.

#include <filesystem>
#include <utility>

#include "support/result.h"

namespace tovik::platform {

// The reverse-domain application identifier, also the folder name under the XDG roots.
inline constexpr const char* application_identifier = "app.tovik.desktop";

// $XDG_DATA_HOME/app.tovik.desktop (default ~/.local/share/app.tovik.desktop).
// Neither creates nor checks the folder. Fails with
// "Could not locate the application data directory" when no home can be found.
// Any thread may call it; nothing is cached.
Result<std::filesystem::path> app_data_dir();

// $XDG_STATE_HOME/app.tovik.desktop (default ~/.local/state/app.tovik.desktop): the
// local, non-roaming folder under which browser profiles keep their website data.
// Neither creates nor checks the folder; any thread; nothing is cached.
Result<std::filesystem::path> app_local_data_dir();

// The user's documents and downloads folders (XDG user dirs, falling back to
// ~/Documents and ~/Downloads). Neither creates nor checks the folder. The user-dirs file is
// read at each call, as GLib's rules read it; an allocation that fails throws std::bad_alloc.
Result<std::filesystem::path> documents_dir();
Result<std::filesystem::path> downloads_dir();

// The Downloads folder that one export writes to, created with its parents when missing,
// for as long as the object lives: a folder this object made is removed again at its end
// when it is still empty (an export that failed, or ran out of memory, before its
// file was named), so that a failed export leaves no empty Downloads folder behind. Any
// thread; the export's own.
class DownloadsFolder {
public:
    // Fails with "Your Downloads folder is unavailable." when the system names none, and
    // "Tovik could not open the Downloads folder." when it cannot be created or is no
    // folder. Throws std::bad_alloc, having made nothing or removed what it made.
    static Result<DownloadsFolder> open();

    DownloadsFolder(DownloadsFolder&& other) noexcept
        : m_path(std::move(other.m_path)), m_made(std::exchange(other.m_made, false)) {}
    DownloadsFolder& operator=(DownloadsFolder&&) = delete;
    DownloadsFolder(const DownloadsFolder&) = delete;
    ~DownloadsFolder();

    const std::filesystem::path& path() const { return m_path; }

private:
    explicit DownloadsFolder(std::filesystem::path path) : m_path(std::move(path)) {}

    std::filesystem::path m_path;
    bool m_made = false;  // whether this object made the folder
};

// `path` with every symbolic link in it followed, the file's own and its folders': where the
// file really lies. A file not made yet (or a link to nothing) lies in its folder's real
// place; `path` as given when even its folder cannot be found. Never fails. Any thread.
std::filesystem::path real_location_of(const std::filesystem::path& path);

}  // namespace tovik::platform
