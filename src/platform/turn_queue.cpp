#include "platform/turn_queue.h"

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <mutex>
#include <string>
#include <thread>
#include <utility>
#include <vector>

namespace tovik::platform {

namespace {

// Draws are made one at a time in the process as well: a flock is held by an open file, and
// every thread of the process draws through the same open `next` file, which a flock alone
// would therefore not keep apart.
std::mutex g_draw_mutex;

struct KeptNextFile {
    std::filesystem::path folder;
    int fd = -1;
};
std::vector<KeptNextFile> g_next_files;  // guarded by g_draw_mutex

int open_queue_file(const char* path, int flags) {
    int fd;
    do {
        fd = ::open(path, flags, 0644);
    } while (fd < 0 && errno == EINTR);
    return fd;
}

bool flock_queue_file(int fd, int operation) {
    int result;
    do {
        result = ::flock(fd, operation);
    } while (result != 0 && errno == EINTR);
    return result == 0;
}

bool queue_file_still_named(int fd) {
    struct stat status {};
    return ::fstat(fd, &status) == 0 && status.st_nlink > 0;
}

// The open `next` file of `folder`, opened (and the folder made) on first use, and opened
// again when it lost its name (someone removed the folder): callers that drew from a removed
// file would otherwise be in a queue of their own. Before a file is opened, those of removed
// folders are closed, so that a process that meets many stores in turn (each in a folder
// that goes when done with) keeps no more files open than folders it still uses. -1 when it
// cannot be opened. Requires g_draw_mutex.
int next_file_of(const std::filesystem::path& folder) {
    auto kept = std::ranges::find(g_next_files, folder, &KeptNextFile::folder);
    if (kept != g_next_files.end() && queue_file_still_named(kept->fd))
        return kept->fd;
    std::erase_if(g_next_files, [](const KeptNextFile& file) {
        if (queue_file_still_named(file.fd))
            return false;
        ::close(file.fd);
        return true;
    });
    std::error_code error;
    std::filesystem::create_directories(folder, error);
    const int fd = open_queue_file((folder / "next").c_str(), O_RDWR | O_CREAT | O_CLOEXEC | O_NOCTTY);
    if (fd < 0)
        return -1;
    g_next_files.push_back({folder, fd});
    return fd;
}

struct Drawn {
    int fd;
    std::filesystem::path own;
    std::filesystem::path before;
};

// Draws the next number and locks its file before anyone can draw after it, so the next
// caller always finds this turn's file held.
std::optional<Drawn> draw(const std::filesystem::path& folder) {
    std::lock_guard lock(g_draw_mutex);
    const int next = next_file_of(folder);
    if (next < 0 || !flock_queue_file(next, LOCK_EX))
        return std::nullopt;
    // The file holds the last number drawn; a new or damaged file counts from nothing, which
    // at worst lets one caller go without waiting.
    std::uint64_t last = 0;
    unsigned char bytes[sizeof last] = {};
    if (::pread(next, bytes, sizeof bytes, 0) == static_cast<ssize_t>(sizeof bytes))
        std::memcpy(&last, bytes, sizeof last);
    const std::uint64_t number = last + 1;
    std::memcpy(bytes, &number, sizeof number);
    const bool written = ::pwrite(next, bytes, sizeof bytes, 0) == static_cast<ssize_t>(sizeof bytes);
    std::optional<Drawn> drawn;
    if (written) {
        std::filesystem::path own = folder / std::to_string(number);
        const int fd = open_queue_file(own.c_str(), O_RDWR | O_CREAT | O_CLOEXEC | O_NOCTTY);
        if (fd >= 0) {
            (void)flock_queue_file(fd, LOCK_EX | LOCK_NB);
            drawn = Drawn{fd, std::move(own), folder / std::to_string(number - 1)};
        }
    }
    (void)flock_queue_file(next, LOCK_UN);
    return drawn;
}

// Waits until the holder of `before` has let go of it, or `patience` has passed; true when
// it let go (or never held it). A holder that ended without removing its file (killed) left
// it behind, and it is removed here.
bool wait_for_end_of(const std::filesystem::path& before, std::chrono::milliseconds patience) {
    const int fd = open_queue_file(before.c_str(), O_RDONLY | O_CLOEXEC | O_NOCTTY);
    if (fd < 0)
        return true;
    // flock has no time limit, so the lock is tried again after a pause that grows from a
    // twentieth of a millisecond to one millisecond: a short turn is followed at once, a
    // long one costs a check a millisecond.
    const auto deadline = std::chrono::steady_clock::now() + patience;
    auto pause = std::chrono::microseconds(50);
    bool ended = false;
    while (true) {
        if (flock_queue_file(fd, LOCK_EX | LOCK_NB) || errno != EWOULDBLOCK) {
            ended = true;
            break;
        }
        if (std::chrono::steady_clock::now() >= deadline)
            break;
        std::this_thread::sleep_for(pause);
        pause = std::min(pause * 2, std::chrono::microseconds(1000));
    }
    if (ended)
        (void)::unlink(before.c_str());
    ::close(fd);
    return ended;
}

}  // namespace

std::optional<QueuedTurn> QueuedTurn::wait_for_turn(const std::filesystem::path& folder,
                                                    std::chrono::milliseconds patience) {
    std::optional<Drawn> drawn = draw(folder);
    if (!drawn)
        return std::nullopt;
    QueuedTurn turn(drawn->fd, std::move(drawn->own), true);
    turn.m_in_order = wait_for_end_of(drawn->before, patience);
    return turn;
}

QueuedTurn::QueuedTurn(QueuedTurn&& other) noexcept
    : m_fd(std::exchange(other.m_fd, -1)), m_file(std::move(other.m_file)), m_in_order(other.m_in_order) {}

QueuedTurn& QueuedTurn::operator=(QueuedTurn&& other) noexcept {
    if (this != &other) {
        end();
        m_fd = std::exchange(other.m_fd, -1);
        m_file = std::move(other.m_file);
        m_in_order = other.m_in_order;
    }
    return *this;
}

QueuedTurn::~QueuedTurn() { end(); }

void QueuedTurn::end() {
    if (m_fd < 0)
        return;
    // The file goes before the lock: a caller that opens it from now on finds it gone, and
    // one that opened it already is granted its lock when it is let go.
    (void)::unlink(m_file.c_str());
    ::flock(m_fd, LOCK_UN);
    ::close(m_fd);
    m_fd = -1;
}

}  // namespace tovik::platform
