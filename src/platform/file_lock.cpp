#include "platform/file_lock.h"

#include <cerrno>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>
#include <thread>
#include <utility>

#include "platform/os_error.h"

namespace tovik::platform {

namespace {

std::unexpected<LockError> lock_error(LockFailure failure, std::string message) {
    return std::unexpected(LockError{failure, std::move(message)});
}

// Refuses the open lock file `fd`, named `path`, when it is a regular file with a second
// name; closes `fd` then. A folder, or a file that cannot be looked at, passes.
std::expected<int, LockError> refuse_second_name(int fd, const std::filesystem::path& path) {
    struct stat opened {};
    if (::fstat(fd, &opened) != 0 || !S_ISREG(opened.st_mode))
        return fd;
    std::optional<LockFileLink> link;
    struct stat named {};
    if (opened.st_nlink > 1)
        link = LockFileLink::hard_link;
    else if (::lstat(path.c_str(), &named) == 0 && S_ISLNK(named.st_mode))
        link = LockFileLink::symbolic_link;
    if (!link)
        return fd;
    ::close(fd);
    return lock_error(LockFailure::SecondName, lock_file_with_second_name_text(path, *link));
}

std::expected<int, LockError> open_lock_file(const std::filesystem::path& path, LockFileOpen open) {
    // Never O_TRUNC: the file may be open in another process that holds the lock.
    int flags = O_CLOEXEC | O_NOCTTY;
    flags |= open == LockFileOpen::CreateIfMissing ? (O_RDWR | O_CREAT) : O_RDONLY;
    int fd;
    do {
        fd = ::open(path.c_str(), flags, 0644);
    } while (fd < 0 && errno == EINTR);
    if (fd < 0) {
        int error = errno;
        auto failure = (error == ENOENT && open == LockFileOpen::OpenExisting)
                           ? LockFailure::Missing
                           : LockFailure::OpenFailed;
        return lock_error(failure, file_error_text("open", path, error));
    }
    return refuse_second_name(fd, path);
}

std::expected<void, LockError> take_lock(int fd, const std::filesystem::path& path, LockMode mode, LockWait wait) {
    int operation = mode == LockMode::Exclusive ? LOCK_EX : LOCK_SH;
    if (wait == LockWait::DontWait)
        operation |= LOCK_NB;
    int result;
    do {
        result = ::flock(fd, operation);
    } while (result != 0 && errno == EINTR);
    if (result == 0)
        return {};
    int error = errno;
    if (error == EWOULDBLOCK)
        return lock_error(LockFailure::NotGranted, "The lock on " + path.string() + " is already held.");
    return lock_error(LockFailure::NotGranted, file_error_text("lock", path, error));
}

}  // namespace

std::string lock_file_with_second_name_text(const std::filesystem::path& path, LockFileLink link) {
    const std::string what = link == LockFileLink::hard_link
                                 ? " has more than one name (a hard link, as a folder copied with cp -al keeps)"
                                 : " is a symbolic link to a file elsewhere";
    return "The lock file " + path.string() + what +
           ", so Tovik cannot keep the processes of this data folder apart from those of another folder that "
           "shares it. Copy the data folder without links (cp -a rather than cp -al), or delete this file while no "
           "Tovik uses this folder; Tovik then makes its own.";
}

std::expected<FileLock, LockError> FileLock::acquire(const std::filesystem::path& path,
                                                     LockMode mode, LockWait wait,
                                                     LockFileOpen open) {
    // What allocates comes before the descriptor is open, or after the lock owns it: a
    // lock taken on a descriptor that a failed allocation then dropped would stay held by
    // this process, and each later acquisition in it would wait for itself.
    std::filesystem::path kept = path;
    auto fd = open_lock_file(path, open);
    if (!fd)
        return std::unexpected(std::move(fd.error()));
    FileLock lock(*fd, std::move(kept));
    if (auto locked = take_lock(lock.m_fd, path, mode, wait); !locked)
        return std::unexpected(std::move(locked.error()));
    return lock;
}

std::expected<std::optional<FileLock>, LockError> FileLock::try_acquire(const std::filesystem::path& path,
                                                                        LockMode mode) {
    auto lock = acquire(path, mode, LockWait::DontWait);
    if (lock)
        return std::optional(std::move(*lock));
    if (lock.error().failure == LockFailure::NotGranted)
        return std::optional<FileLock>();
    return std::unexpected(std::move(lock.error()));
}

std::expected<std::optional<FileLock>, LockError> FileLock::acquire_within(const std::filesystem::path& path,
                                                                           LockMode mode,
                                                                           std::chrono::milliseconds wait,
                                                                           std::chrono::milliseconds poll) {
    const auto deadline = std::chrono::steady_clock::now() + wait;
    while (true) {
        auto lock = try_acquire(path, mode);
        if (!lock || *lock || std::chrono::steady_clock::now() >= deadline)
            return lock;
        std::this_thread::sleep_for(poll);
    }
}

FileLock::FileLock(FileLock&& other) noexcept
    : m_fd(std::exchange(other.m_fd, -1)), m_path(std::move(other.m_path)) {}

FileLock& FileLock::operator=(FileLock&& other) noexcept {
    if (this != &other) {
        release();
        m_fd = std::exchange(other.m_fd, -1);
        m_path = std::move(other.m_path);
    }
    return *this;
}

FileLock::~FileLock() { release(); }

void FileLock::release() {
    if (m_fd < 0)
        return;
    // Closing the last descriptor of the open file description drops the lock; an
    // explicit unlock first also covers a descriptor that a forked child still shares.
    ::flock(m_fd, LOCK_UN);
    ::close(m_fd);
    m_fd = -1;
}

std::expected<KeptLockFile, LockError> KeptLockFile::open(const std::filesystem::path& path, LockFileOpen open) {
    // The name is copied before the descriptor is open, as a lock's is (FileLock::acquire).
    std::filesystem::path kept = path;
    auto fd = open_lock_file(path, open);
    if (!fd)
        return std::unexpected(std::move(fd.error()));
    return KeptLockFile(*fd, std::move(kept));
}

KeptLockFile::KeptLockFile(KeptLockFile&& other) noexcept
    : m_fd(std::exchange(other.m_fd, -1)), m_path(std::move(other.m_path)) {}

KeptLockFile& KeptLockFile::operator=(KeptLockFile&& other) noexcept {
    if (this != &other) {
        if (m_fd >= 0)
            ::close(m_fd);
        m_fd = std::exchange(other.m_fd, -1);
        m_path = std::move(other.m_path);
    }
    return *this;
}

KeptLockFile::~KeptLockFile() {
    if (m_fd >= 0) {
        ::flock(m_fd, LOCK_UN);
        ::close(m_fd);
    }
}

std::expected<void, LockError> KeptLockFile::lock(LockMode mode, LockWait wait) {
    return take_lock(m_fd, m_path, mode, wait);
}

void KeptLockFile::unlock() { ::flock(m_fd, LOCK_UN); }

bool KeptLockFile::is_still_named() const {
    struct stat status;
    return ::fstat(m_fd, &status) == 0 && status.st_nlink > 0;
}

}  // namespace tovik::platform
