#include "platform/uncommitted_file.h"

#include <system_error>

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
        if (!m_folder.empty())
            std::filesystem::remove(m_folder, ignored);
    } catch (...) {
    }
}

}  // namespace tovik::platform
