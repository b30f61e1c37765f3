#include "platform/turn_queue.h"

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "platform/open_descriptor.h"

namespace tovik::platform {

namespace {

// The files of the folder are opened without following a link: a file replaced by a link
// (to a missing path, or to a file of someone else's) is then refused rather than made or
// locked at the link's target, and the caller goes on unordered.
constexpr int k_open_flags = O_RDWR | O_CREAT | O_CLOEXEC | O_NOCTTY | O_NOFOLLOW;

// The turn numbered n is the lock of the byte at offset n of this file: no two numbers
// share a lock, however many callers wait at once, so a waiter waits for its predecessor
// alone. The locks belong to the open file (not to the process), so that every turn, of
// whichever thread, is one open of the file and two turns of one process keep apart as
// those of two processes do. The file is made once and never written or removed.
constexpr const char* k_turns_file = "turns";
// Offsets stay within what a lock can name; the numbers come round only after 2^62 turns.
constexpr std::uint64_t k_offset_range = std::uint64_t(1) << 62;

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

struct flock byte_of(std::uint64_t number, short type) {
    struct flock range {};
    range.l_type = type;
    range.l_whence = SEEK_SET;
    range.l_start = static_cast<off_t>(number % k_offset_range);
    range.l_len = 1;
    return range;
}

// Takes the lock of turn `number` on `fd` without waiting; false when someone holds it (a
// counter that went back, after a damaged `next`) or the file takes no such lock.
bool lock_turn(int fd, std::uint64_t number) {
    struct flock range = byte_of(number, F_WRLCK);
    int result;
    do {
        result = ::fcntl(fd, F_OFD_SETLK, &range);
    } while (result != 0 && errno == EINTR);
    return result == 0;
}

// Whether the turn `number` is held by an open of the file other than `fd`'s; false also
// when the look fails, so that nothing waits on a lock it cannot see.
bool turn_held(int fd, std::uint64_t number) {
    struct flock range = byte_of(number, F_WRLCK);
    int result;
    do {
        result = ::fcntl(fd, F_OFD_GETLK, &range);
    } while (result != 0 && errno == EINTR);
    return result == 0 && range.l_type != F_UNLCK;
}

// The pause before a lock is tried again: it grows from a twentieth of a millisecond to one
// millisecond, so a short hold is followed at once and a long one costs a look a millisecond.
class GrowingPause {
public:
    void take() {
        std::this_thread::sleep_for(m_pause);
        m_pause = std::min(m_pause * 2, std::chrono::microseconds(1000));
    }

private:
    std::chrono::microseconds m_pause{50};
};

// The exclusive lock of `next`, tried until `deadline` (a process stopped inside its draw
// must not stop every writer of every process for longer than their patience), let go of
// with its owner: nothing between its taking and its end may leave it held.
class HeldDrawLock {
public:
    HeldDrawLock(int fd, std::chrono::steady_clock::time_point deadline) {
        GrowingPause pause;
        while (!flock_queue_file(fd, LOCK_EX | LOCK_NB)) {
            if (errno != EWOULDBLOCK || std::chrono::steady_clock::now() >= deadline)
                return;
            pause.take();
        }
        m_fd = fd;
    }
    HeldDrawLock(const HeldDrawLock&) = delete;
    HeldDrawLock& operator=(const HeldDrawLock&) = delete;
    ~HeldDrawLock() {
        if (m_fd >= 0)
            (void)flock_queue_file(m_fd, LOCK_UN);
    }
    bool held() const { return m_fd >= 0; }

private:
    int m_fd = -1;
};

// How long a draw tries for `next` once a draw of this process in the same folder ran out
// of patience for it: a holder stopped inside its draw (paused in a debugger, by SIGSTOP)
// keeps it until it goes on, and a call makes several writes, each of which would otherwise
// wait its whole patience again. Such a draw goes on unordered at once, and the first one
// that finds `next` free again orders the writers as before. A draw of a running process
// holds `next` for microseconds, so this is long enough for one that was only scheduled out.
constexpr auto k_stuck_draw_look = std::chrono::milliseconds(20);

// The draws of one folder in this process. A flock is held by an open file, and every thread
// of the process draws through the same open `next` file, which a flock alone would
// therefore not keep apart: the folder's own mutex keeps them one at a time. Each folder has
// its own, so that a draw that waits for a holder of another process in one folder keeps no
// writer of this process to another store waiting. The file is opened before the entry is
// shared and closed with the last user of the entry; an entry whose file lost its name is
// replaced by a new one, never changed, so its file needs no guard.
struct FolderDraws {
    std::filesystem::path folder;
    int next = -1;
    // Timed, since a draw waits only within its patience.
    std::timed_mutex draw_mutex;
    // Set when a draw ran out of patience for `next`, cleared by the next draw that took it.
    std::atomic<bool> next_stuck = false;

    FolderDraws() = default;
    FolderDraws(const FolderDraws&) = delete;
    FolderDraws& operator=(const FolderDraws&) = delete;
    ~FolderDraws() {
        if (next >= 0)
            ::close(next);
    }
};

std::mutex g_folders_mutex;
std::vector<std::shared_ptr<FolderDraws>> g_folders;  // guarded by g_folders_mutex

// The draws of `folder`, with its `next` file opened (and the folder made) on first use, and
// opened again when it lost its name (someone removed the folder): callers that drew from a
// removed file would otherwise be in a queue of their own. Before a file is opened, the
// entries of removed folders are let go of, so that a process that meets many stores in turn
// (each in a folder that goes when done with) keeps no more files open than folders it still
// uses. Nothing when the file cannot be opened. Throws std::bad_alloc, with no file left
// open, when memory runs out.
std::shared_ptr<FolderDraws> draws_of(const std::filesystem::path& folder) {
    std::lock_guard lock(g_folders_mutex);
    auto kept = std::ranges::find(g_folders, folder, [](const auto& draws) -> const std::filesystem::path& {
        return draws->folder;
    });
    if (kept != g_folders.end() && queue_file_still_named((*kept)->next))
        return *kept;
    std::erase_if(g_folders, [](const auto& draws) { return !queue_file_still_named(draws->next); });
    auto opened = std::make_shared<FolderDraws>();
    opened->folder = folder;
    const std::filesystem::path next = folder / "next";
    g_folders.reserve(g_folders.size() + 1);
    std::error_code error;
    std::filesystem::create_directories(folder, error);
    opened->next = open_queue_file(next.c_str(), k_open_flags);
    if (opened->next < 0)
        return nullptr;
    g_folders.push_back(opened);  // within the capacity reserved: cannot fail
    return opened;
}

// Draws the next number and locks its turn on `turns` (an open of the turns file of its own)
// before anyone can draw after it, so the next caller always finds this turn held. Nothing
// is allocated while `next` is locked. The number, or nothing when the queue cannot be used
// or its draw could not be made before `deadline` (or, after a draw of this process in the
// folder ran out of patience, within k_stuck_draw_look).
std::optional<std::uint64_t> draw(const std::filesystem::path& folder, int turns,
                                  std::chrono::steady_clock::time_point deadline) {
    const std::shared_ptr<FolderDraws> draws = draws_of(folder);
    if (!draws)
        return std::nullopt;
    std::unique_lock lock(draws->draw_mutex, deadline);
    if (!lock.owns_lock())
        return std::nullopt;
    const int next = draws->next;
    const auto look_until =
        draws->next_stuck.load() ? std::min(deadline, std::chrono::steady_clock::now() + k_stuck_draw_look) : deadline;
    HeldDrawLock held(next, look_until);
    if (!held.held()) {
        draws->next_stuck.store(true);
        return std::nullopt;
    }
    draws->next_stuck.store(false);
    // The file holds the last number drawn; a new or damaged file counts from nothing, which
    // at worst lets one caller go without waiting.
    std::uint64_t last = 0;
    unsigned char bytes[sizeof last] = {};
    if (::pread(next, bytes, sizeof bytes, 0) == static_cast<ssize_t>(sizeof bytes))
        std::memcpy(&last, bytes, sizeof last);
    const std::uint64_t number = last + 1;
    std::memcpy(bytes, &number, sizeof number);
    if (::pwrite(next, bytes, sizeof bytes, 0) != static_cast<ssize_t>(sizeof bytes))
        return std::nullopt;
    // Not granted only when the counter went back to a number still held: this turn is
    // then not waited for.
    (void)lock_turn(turns, number);
    return number;
}

// Waits until the turn `number` has ended, or `deadline` has passed; true when it ended
// (or was never held). `turns` is the caller's own open of the turns file.
bool wait_for_end_of(int turns, std::uint64_t number, std::chrono::steady_clock::time_point deadline) {
    // A lock of an open file has no waiting with a time limit, so it is looked at again
    // after a pause (GrowingPause).
    GrowingPause pause;
    while (turn_held(turns, number)) {
        if (std::chrono::steady_clock::now() >= deadline)
            return false;
        pause.take();
    }
    return true;
}

}  // namespace

std::optional<QueuedTurn> QueuedTurn::wait_for_turn(const std::filesystem::path& folder,
                                                    std::chrono::milliseconds patience) {
    const auto deadline = std::chrono::steady_clock::now() + patience;
    // The name is allocated before the draw: once the turn is locked, every step to the
    // turn's owner must be one that cannot fail.
    const std::filesystem::path turns_path = folder / k_turns_file;
    int opened = open_queue_file(turns_path.c_str(), k_open_flags);
    if (opened < 0 && errno == ENOENT) {
        std::error_code error;
        std::filesystem::create_directories(folder, error);
        opened = open_queue_file(turns_path.c_str(), k_open_flags);
    }
    OpenDescriptor turns(opened);
    if (turns.get() < 0)
        return std::nullopt;
    const std::optional<std::uint64_t> number = draw(folder, turns.get(), deadline);
    if (!number)
        return std::nullopt;
    QueuedTurn turn(turns.release(), true);
    turn.m_in_order = wait_for_end_of(turn.m_fd, *number - 1, deadline);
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
    // Let go of at once rather than by the close, which ends the lock only with the last
    // descriptor of the open file: a child forked during the turn shares it.
    struct flock whole {};
    whole.l_type = F_UNLCK;
    whole.l_whence = SEEK_SET;
    ::fcntl(m_fd, F_OFD_SETLK, &whole);
    ::close(m_fd);
    m_fd = -1;
}

}  // namespace tovik::platform
