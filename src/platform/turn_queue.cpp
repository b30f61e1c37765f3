#include "platform/turn_queue.h"

#include <cerrno>
#include <charconv>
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

#include "platform/open_descriptor.h"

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

// The turn numbered n is held on the file named n modulo this: so many files serve every
// turn, and none is made or removed once each has been used. Turns that far apart never
// meet unless that many callers wait at once.
constexpr std::uint64_t k_turn_files = 64;
constexpr std::size_t k_name_digits = 2;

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

// The exclusive lock of `next`, let go of with its owner: nothing between its taking and
// its end may leave it held, since every other process's draw waits for it without limit.
class HeldDrawLock {
public:
    explicit HeldDrawLock(int fd) : m_fd(flock_queue_file(fd, LOCK_EX) ? fd : -1) {}
    HeldDrawLock(const HeldDrawLock&) = delete;
    HeldDrawLock& operator=(const HeldDrawLock&) = delete;
    ~HeldDrawLock() {
        if (m_fd >= 0)
            (void)flock_queue_file(m_fd, LOCK_UN);
    }
    bool held() const { return m_fd >= 0; }

private:
    int m_fd;
};

// The open `next` file of `folder`, opened (and the folder made) on first use, and opened
// again when it lost its name (someone removed the folder): callers that drew from a removed
// file would otherwise be in a queue of their own. Before a file is opened, those of removed
// folders are closed, so that a process that meets many stores in turn (each in a folder
// that goes when done with) keeps no more files open than folders it still uses. -1 when it
// cannot be opened. What it keeps is allocated before the file is opened, so that a failed
// allocation leaves no file open. Requires g_draw_mutex.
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
    KeptNextFile opened{folder, -1};
    const std::filesystem::path next = folder / "next";
    g_next_files.reserve(g_next_files.size() + 1);
    std::error_code error;
    std::filesystem::create_directories(folder, error);
    opened.fd = open_queue_file(next.c_str(), O_RDWR | O_CREAT | O_CLOEXEC | O_NOCTTY);
    if (opened.fd < 0)
        return -1;
    g_next_files.push_back(std::move(opened));  // within the capacity reserved: cannot fail
    return g_next_files.back().fd;
}

// "{folder}/" with room for a file's name after it, so that the name is written in without
// allocating.
std::string turn_file_prefix(const std::filesystem::path& folder) {
    std::string prefix;
    prefix.reserve(folder.native().size() + 1 + k_name_digits);
    prefix += folder.native();
    prefix += '/';
    return prefix;
}

// Writes the name of the file of turn `number` after the prefix made by turn_file_prefix,
// within its capacity.
void name_turn_file(std::string& prefix, std::uint64_t number) {
    char digits[k_name_digits];
    const auto written = std::to_chars(digits, digits + sizeof digits, number % k_turn_files);
    prefix.append(digits, written.ptr);
}

// Draws the next number and locks its file before anyone can draw after it, so the next
// caller always finds this turn's file held. `own` and `before` are the prefixes of the
// files of this turn and the one before it; the names are written into them. Nothing is
// allocated while `next` is locked. -1 when the queue cannot be used.
int draw(const std::filesystem::path& folder, std::string& own, std::string& before) {
    std::lock_guard lock(g_draw_mutex);
    const int next = next_file_of(folder);
    if (next < 0)
        return -1;
    HeldDrawLock held(next);
    if (!held.held())
        return -1;
    // The file holds the last number drawn; a new or damaged file counts from nothing, which
    // at worst lets one caller go without waiting.
    std::uint64_t last = 0;
    unsigned char bytes[sizeof last] = {};
    if (::pread(next, bytes, sizeof bytes, 0) == static_cast<ssize_t>(sizeof bytes))
        std::memcpy(&last, bytes, sizeof last);
    const std::uint64_t number = last + 1;
    std::memcpy(bytes, &number, sizeof number);
    if (::pwrite(next, bytes, sizeof bytes, 0) != static_cast<ssize_t>(sizeof bytes))
        return -1;
    name_turn_file(own, number);
    name_turn_file(before, number - 1);
    const int fd = open_queue_file(own.c_str(), O_RDWR | O_CREAT | O_CLOEXEC | O_NOCTTY);
    // Not granted only while a turn that many numbers earlier still goes on (or a waiter
    // looks at the file for a moment): this turn is then not waited for.
    if (fd >= 0)
        (void)flock_queue_file(fd, LOCK_EX | LOCK_NB);
    return fd;
}

// Waits until the holder of the file `before` has let go of it, or `patience` has passed;
// true when it let go (or never held it).
bool wait_for_end_of(const std::string& before, std::chrono::milliseconds patience) {
    OpenDescriptor file(open_queue_file(before.c_str(), O_RDONLY | O_CLOEXEC | O_NOCTTY));
    if (file.get() < 0)
        return true;
    // flock has no time limit, so the lock is tried again after a pause that grows from a
    // twentieth of a millisecond to one millisecond: a short turn is followed at once, a
    // long one costs a check a millisecond. The lock taken is let go of at once (the file
    // is closed), since the file serves later turns too.
    const auto deadline = std::chrono::steady_clock::now() + patience;
    auto pause = std::chrono::microseconds(50);
    while (true) {
        if (flock_queue_file(file.get(), LOCK_EX | LOCK_NB) || errno != EWOULDBLOCK)
            return true;
        if (std::chrono::steady_clock::now() >= deadline)
            return false;
        std::this_thread::sleep_for(pause);
        pause = std::min(pause * 2, std::chrono::microseconds(1000));
    }
}

}  // namespace

std::optional<QueuedTurn> QueuedTurn::wait_for_turn(const std::filesystem::path& folder,
                                                    std::chrono::milliseconds patience) {
    // The names are allocated before the draw: once the own file is locked, every step to
    // the turn's owner must be one that cannot fail.
    std::string own = turn_file_prefix(folder);
    std::string before = turn_file_prefix(folder);
    const int fd = draw(folder, own, before);
    if (fd < 0)
        return std::nullopt;
    QueuedTurn turn(fd, true);
    turn.m_in_order = wait_for_end_of(before, patience);
    return turn;
}

QueuedTurn::QueuedTurn(QueuedTurn&& other) noexcept
    : m_fd(std::exchange(other.m_fd, -1)), m_in_order(other.m_in_order) {}

QueuedTurn& QueuedTurn::operator=(QueuedTurn&& other) noexcept {
    if (this != &other) {
        end();
        m_fd = std::exchange(other.m_fd, -1);
        m_in_order = other.m_in_order;
    }
    return *this;
}

QueuedTurn::~QueuedTurn() { end(); }

void QueuedTurn::end() {
    if (m_fd < 0)
        return;
    ::flock(m_fd, LOCK_UN);
    ::close(m_fd);
    m_fd = -1;
}

}  // namespace tovik::platform
