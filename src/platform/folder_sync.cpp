#include "platform/folder_sync.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <utility>

#include "platform/os_error.h"

namespace tovik::platform {

Result<FolderSync> FolderSync::open(const std::filesystem::path& folder) {
    int descriptor;
    do {
        descriptor = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    } while (descriptor < 0 && errno == EINTR);
    if (descriptor < 0)
        return fail(file_error_text("open", folder, errno));
    return FolderSync(descriptor, folder);
}

FolderSync::FolderSync(FolderSync&& other) noexcept
    : m_descriptor(std::exchange(other.m_descriptor, -1)), m_folder(std::move(other.m_folder)) {}

FolderSync::~FolderSync() {
    if (m_descriptor >= 0)
        ::close(m_descriptor);
}

Result<> FolderSync::sync() const {
    // Some file systems cannot sync a folder at all and say so (EINVAL); their renames are
    // as durable as they get.
    if (::fsync(m_descriptor) != 0 && errno != EINVAL)
        return fail(file_error_text("write", m_folder, errno));
    return {};
}

}  // namespace tovik::platform
