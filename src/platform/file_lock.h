#pragma once
// Advisory whole-file locks on named lock files (flock), held for the life of an object,
// and lock files kept open for many short locks in turn.
// docs/locks-and-threads.md lists every lock file and thread of the program.

#include <chrono>
#include <expected>
#include <filesystem>
#include <optional>
#include <string>

namespace tovik::platform {

enum class LockMode { Exclusive, Shared };
enum class LockWait { DontWait, Wait };
// CreateIfMissing opens for reading and writing and creates an empty file; OpenExisting
// opens read-only (flock needs no write access) and fails when the file is missing.
enum class LockFileOpen { CreateIfMissing, OpenExisting };

enum class LockFailure {
    Missing,     // OpenExisting and the file does not exist
    OpenFailed,  // any other failure to open or create the file
    NotGranted,  // the lock was refused: held elsewhere (DontWait), or flock failed
    SecondName,  // the lock file has another name too (a hard link, or the path is a symbolic link)
};

struct LockError {
    LockFailure failure;
    std::string message;  // a sentence carrying the OS's text
};

// The sentence of a lock file at `path` that has a second name: a hard link (`links` above
// one, as a folder copied with `cp -al` leaves its files) or a symbolic link to a file
// elsewhere. A lock taken on such a file is shared with whatever other folder names it, so
// the processes of two data folders would keep each other out (or a window would say that
// another folder's window is already running). The sentence names the file and says what
// to do.
enum class LockFileLink { hard_link, symbolic_link };
std::string lock_file_with_second_name_text(const std::filesystem::path& path, LockFileLink link);

// Holds one flock lock on an open file. flock locks belong to the open file
// description: a second open of the same file, in this process or another, is refused a
// conflicting lock. The descriptor is close-on-exec, so a started program never inherits
// it; a forked child does, and then shares the lock. The lock ends when the object is
// destroyed (or the process ends). The file is never truncated, written or deleted. A
// regular lock file with a second name (lock_file_with_second_name_text) is refused at its
// open with LockFailure::SecondName and that sentence, before any lock is taken; a folder
// (a work folder's claim) is locked as it is.
class FileLock {
public:
    // Opens `path` and takes the lock. Callers tell "someone else holds it" from
    // "the file could not be opened" through the failure kind; with LockWait::Wait the
    // call blocks until the lock is granted. Any thread.
    static std::expected<FileLock, LockError> acquire(const std::filesystem::path& path,
                                                      LockMode mode, LockWait wait,
                                                      LockFileOpen open = LockFileOpen::CreateIfMissing);

    // Tries the lock once without waiting: nothing when it is refused (held elsewhere, or
    // flock failed). Fails as acquire does when the file cannot be opened. Any thread.
    static std::expected<std::optional<FileLock>, LockError> try_acquire(const std::filesystem::path& path,
                                                                         LockMode mode);

    // Tries the lock as try_acquire does, again every `poll`, until `wait` has passed (flock
    // itself has no time limit): nothing when it was still refused then. Fails as
    // try_acquire does. Any thread.
    static std::expected<std::optional<FileLock>, LockError> acquire_within(const std::filesystem::path& path,
                                                                            LockMode mode,
                                                                            std::chrono::milliseconds wait,
                                                                            std::chrono::milliseconds poll);

    FileLock(FileLock&& other) noexcept;
    FileLock& operator=(FileLock&& other) noexcept;
    FileLock(const FileLock&) = delete;
    FileLock& operator=(const FileLock&) = delete;
    ~FileLock();

    // Releases the lock and closes the file now; the object then holds nothing.
    void release();

    bool holds_lock() const { return m_fd >= 0; }
    const std::filesystem::path& path() const { return m_path; }

private:
    FileLock(int fd, std::filesystem::path path) : m_fd(fd), m_path(std::move(path)) {}

    int m_fd = -1;
    std::filesystem::path m_path;
};

// A lock file opened once and then locked and unlocked many times, for a process that
// takes the same short lock again and again: each lock costs one flock instead of an
// open, a flock and a close. Locks behave as FileLock's (they belong to this open file).
// Closing the file drops a lock still held.
class KeptLockFile {
public:
    // Opens `path` without locking it; failures as FileLock::acquire's (Missing, OpenFailed).
    static std::expected<KeptLockFile, LockError> open(const std::filesystem::path& path,
                                                       LockFileOpen open = LockFileOpen::CreateIfMissing);

    KeptLockFile(KeptLockFile&& other) noexcept;
    KeptLockFile& operator=(KeptLockFile&& other) noexcept;
    KeptLockFile(const KeptLockFile&) = delete;
    KeptLockFile& operator=(const KeptLockFile&) = delete;
    ~KeptLockFile();

    // Takes the lock, as FileLock::acquire does (NotGranted when refused); held until
    // unlock, another lock (which converts it) or the file closes.
    std::expected<void, LockError> lock(LockMode mode, LockWait wait);
    void unlock();

    // False once the file lost its name (deleted, or replaced by another file renamed onto
    // it): a lock on it would then keep out nobody who opens the path.
    bool is_still_named() const;

    const std::filesystem::path& path() const { return m_path; }

private:
    KeptLockFile(int fd, std::filesystem::path path) : m_fd(fd), m_path(std::move(path)) {}

    int m_fd = -1;
    std::filesystem::path m_path;
};

}  // namespace tovik::platform
