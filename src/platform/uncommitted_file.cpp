#include "platform/uncommitted_file.h"

#include <sys/stat.h>

#include <cerrno>
#include <system_error>

#include "platform/os_error.h"

namespace tovik::platform {

UncommittedFile::~UncommittedFile() {
    if (m_committed)
        return;
    // The file system's calls may allocate, and this often runs because an allocation
    // failed: a file that cannot be removed now is left to the start-up removal of
    // unrecorded files.
    try {
        std::error_code ignored;
        std::filesystem::remove(m_file, ignored);
    } catch (...) {
    }
}

UncommittedFolders::~UncommittedFolders() {
    try {
        std::error_code ignored;
        for (auto folder = m_made.rbegin(); folder != m_made.rend(); ++folder)
            std::filesystem::remove(*folder, ignored);  // only an empty folder goes
    } catch (...) {
    }
}

Result<> UncommittedFolders::make(const std::filesystem::path& folder) {
    std::vector<std::filesystem::path> missing;
    std::error_code error;
    for (std::filesystem::path at = folder; !at.empty() && at != at.root_path(); at = at.parent_path()) {
        if (std::filesystem::is_directory(at, error))
            break;
        missing.push_back(at);
    }
    m_made.reserve(m_made.size() + missing.size());
    // Moved into the notes, never copied, so that a folder once made is always noted.
    for (auto at = missing.rbegin(); at != missing.rend(); ++at) {
        if (::mkdir(at->c_str(), 0777) == 0)
            m_made.push_back(std::move(*at));
        else if (errno != EEXIST)
            return fail(os_error_text(errno));
    }
    return {};
}

Result<bool> UncommittedFolders::make_own(const std::filesystem::path& folder) {
    // Room for the note first, so that a folder once made is always noted.
    m_made.reserve(m_made.size() + 1);
    std::filesystem::path noted = folder;
    if (::mkdir(noted.c_str(), 0777) != 0) {
        if (errno == EEXIST)
            return false;
        return fail(os_error_text(errno));
    }
    m_made.push_back(std::move(noted));
    return true;
}

}  // namespace tovik::platform
