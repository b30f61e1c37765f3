#include "platform/pending_file.h"

#include <cerrno>
#include <cstdio>
#include <fcntl.h>
#include <unistd.h>

#include <utility>

#include "platform/folder_sync.h"
#include "platform/os_error.h"
#include "support/committed_work.h"
#include "support/crypto.h"

namespace tovik::platform {

namespace {

constexpr size_t k_buffer_size = 8192;
constexpr std::string_view k_name_characters = "abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789";

Result<std::string> temporary_name() {
    std::string random = TRY(support::random_bytes(6));
    std::string name = ".tmp";
    for (char byte : random)
        name += k_name_characters[static_cast<unsigned char>(byte) % k_name_characters.size()];
    return name;
}

Result<> write_all(int descriptor, std::string_view bytes) {
    while (!bytes.empty()) {
        ssize_t written = ::write(descriptor, bytes.data(), bytes.size());
        if (written < 0) {
            if (errno == EINTR)
                continue;
            return fail(os_error_text(errno));
        }
        bytes.remove_prefix(static_cast<size_t>(written));
    }
    return {};
}

}  // namespace

Result<PendingFile> PendingFile::create_in(const std::filesystem::path& folder) {
    // A few tries, in case another writer holds the same random name.
    int error = EEXIST;
    for (int attempt = 0; attempt < 8 && error == EEXIST; ++attempt) {
        std::filesystem::path path = folder / TRY(temporary_name());
        int descriptor = ::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
        if (descriptor >= 0)
            return PendingFile(descriptor, std::move(path));
        error = errno;
    }
    return fail(os_error_text(error));
}

Result<PendingFile> PendingFile::create_unnamed_in(const std::filesystem::path& folder) {
    int descriptor = ::open(folder.c_str(), O_WRONLY | O_TMPFILE | O_CLOEXEC, 0666);
    if (descriptor >= 0)
        return PendingFile(descriptor, folder, true);
    // EOPNOTSUPP (and EISDIR on kernels that predate the flag): the file system keeps only
    // named files, so a named temporary it is.
    if (errno == EOPNOTSUPP || errno == EISDIR)
        return create_in(folder);
    return fail(os_error_text(errno));
}

PendingFile::PendingFile(PendingFile&& other) noexcept
    : m_descriptor(std::exchange(other.m_descriptor, -1)),
      m_path(std::move(other.m_path)),
      m_buffer(std::move(other.m_buffer)),
      m_published(std::exchange(other.m_published, true)),
      m_unnamed(other.m_unnamed) {}

PendingFile::~PendingFile() {
    if (m_descriptor >= 0)
        ::close(m_descriptor);
    if (!m_published && !m_unnamed && !m_path.empty())
        ::unlink(m_path.c_str());
}

Result<> PendingFile::write(std::string_view bytes) {
    m_buffer.append(bytes);
    if (m_buffer.size() < k_buffer_size)
        return {};
    return flush();
}

Result<> PendingFile::flush() {
    std::string pending = std::move(m_buffer);
    m_buffer.clear();
    return write_all(m_descriptor, pending);
}

Result<> PendingFile::sync() {
    TRY(flush());
    if (::fsync(m_descriptor) != 0)
        return fail(os_error_text(errno));
    return {};
}

std::expected<void, int> PendingFile::link_as(std::string_view name) {
    if (m_unnamed) {
        // Linking through /proc/self/fd needs no privilege (AT_EMPTY_PATH would), and like
        // every link it is refused for a name that exists.
        std::filesystem::path target = m_path / name;
        std::string self = "/proc/self/fd/" + std::to_string(m_descriptor);
        if (::linkat(AT_FDCWD, self.c_str(), AT_FDCWD, target.c_str(), AT_SYMLINK_FOLLOW) != 0)
            return std::unexpected(errno);
        m_published = true;
        return {};
    }
    if (auto renamed = rename_without_replacing(m_path, m_path.parent_path() / name); !renamed)
        return renamed;
    m_published = true;
    return {};
}

std::expected<void, int> rename_without_replacing(const std::filesystem::path& from, const std::filesystem::path& to) {
    if (::renameat2(AT_FDCWD, from.c_str(), AT_FDCWD, to.c_str(), RENAME_NOREPLACE) == 0)
        return {};
    // File systems without the no-replace rename: a hard link is refused for a name that
    // exists, and the old name then goes.
    if (errno != EINVAL && errno != ENOSYS)
        return std::unexpected(errno);
    if (::link(from.c_str(), to.c_str()) != 0)
        return std::unexpected(errno);
    ::unlink(from.c_str());
    return {};
}

std::filesystem::path PendingFile::folder() const {
    return m_unnamed ? m_path : m_path.parent_path();
}

Result<> PendingFile::publish_as(std::string_view name) {
    TRY(flush());
    const FolderSync folder_sync = TRY(FolderSync::open(folder()));
    if (auto linked = link_as(name); !linked)
        return fail(linked.error() == EEXIST ? ErrorKind::exists : ErrorKind::unspecified,
                    os_error_text(linked.error()));
    return folder_sync.sync();
}

Result<std::optional<std::string>> PendingFile::publish_as_first_free(
    const std::function<std::string(int attempt)>& name_for, int attempts) {
    // The contents reach the disk before the name does, so that a power cut never leaves
    // the name on a file with nothing in it; then the name itself is synced.
    TRY(sync());
    const FolderSync folder_sync = TRY(FolderSync::open(folder()));
    for (int attempt = 1; attempt <= attempts; ++attempt) {
        std::string name = name_for(attempt);
        auto linked = link_as(name);
        if (linked) {
            // A file given the first free name is an export's result, which nothing takes
            // back: a call that made it has done its work. (A file named with publish_as
            // is often one half of work that a store commit finishes.)
            support::note_committed_work();
            TRY(folder_sync.sync());
            return std::optional(std::move(name));
        }
        if (linked.error() != EEXIST)
            return fail(os_error_text(linked.error()));
    }
    return std::optional<std::string>();
}

Result<> write_whole_file_in(const std::filesystem::path& folder, std::string_view name, std::string_view bytes,
                             ExistingFile existing) {
    PendingFile file = TRY(PendingFile::create_unnamed_in(folder));
    TRY(file.write(bytes));
    TRY(file.sync());
    auto published = file.publish_as(name);
    if (!published && existing == ExistingFile::replace && published.error().is(ErrorKind::exists)) {
        // A link cannot take an existing name; the old file goes first. Between the two
        // steps the name is briefly absent, never half written.
        if (::unlink((folder / name).c_str()) != 0 && errno != ENOENT)
            return fail(os_error_text(errno));
        published = file.publish_as(name);
    }
    return published;
}

}  // namespace tovik::platform
