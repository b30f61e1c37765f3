#include "platform/turn_queue.h"

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <atomic>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "platform/file_names.h"
#include "platform/this_process.h"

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
constexpr const char* k_turns_file = turn_queue_files[1];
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
    std::optional<FileNames> names = file_names_of(fd);
    return names && names->links > 0;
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

// The exclusive lock of `next`, tried until a deadline (a process stopped inside its draw
// must not stop every writer of every process for longer than their patience), let go of
// with its owner: nothing between its taking and its end may leave it held.
class HeldDrawLock {
public:
    HeldDrawLock() = default;
    HeldDrawLock(const HeldDrawLock&) = delete;
    HeldDrawLock& operator=(const HeldDrawLock&) = delete;
    ~HeldDrawLock() {
        if (m_fd >= 0)
            (void)flock_queue_file(m_fd, LOCK_UN);
    }

    // Tries the lock of `fd` until `deadline`, at least once; true once it is held.
    bool take(int fd, std::chrono::steady_clock::time_point deadline) {
        GrowingPause pause;
        while (!flock_queue_file(fd, LOCK_EX | LOCK_NB)) {
            if (errno != EWOULDBLOCK || std::chrono::steady_clock::now() >= deadline)
                return false;
            pause.take();
        }
        m_fd = fd;
        return true;
    }

private:
    int m_fd = -1;
};

// How long a draw tries for `next` once a draw in the same folder, of this process or of any
// other, ran out of patience for it: a holder stopped inside its draw (paused in a debugger,
// by SIGSTOP) keeps it until it goes on, and every write of every process would otherwise
// wait its whole patience again, one process after another where they queue behind one
// another's calls. Such a draw goes on unordered almost at once, and the first one that finds
// `next` free again orders the writers as before. A draw of a running process holds `next`
// for microseconds; should it be scheduled out just then, one writer goes unordered once.
constexpr auto k_stuck_draw_look = std::chrono::milliseconds(1);

// What one process learned about a stuck holder is kept for the others in `next` itself:
// the byte after the number is set by a draw that ran out of patience for the lock, and
// cleared by the next draw that took it, in the same write as its number. It is written
// without the lock, which its holder keeps; should the stuck holder go on just as the byte is
// set, the next draw finds `next` free all the same and clears it.
constexpr off_t k_stuck_mark_offset = sizeof(std::uint64_t);

bool stuck_mark_set(int next) {
    unsigned char mark = 0;
    return ::pread(next, &mark, 1, k_stuck_mark_offset) == 1 && mark != 0;
}

void set_stuck_mark(int next) {
    const unsigned char mark = 1;
    (void)!::pwrite(next, &mark, 1, k_stuck_mark_offset);
}

}  // namespace

// The draws of one folder in this process. A flock is held by an open file, and every thread
// of the process draws through the same open `next` file, which a flock alone would
// therefore not keep apart: the folder's own mutex keeps them one at a time. Each folder has
// its own, so that a draw that waits for a holder of another process in one folder keeps no
// writer of this process to another store waiting. The file is opened before the entry is
// shared and closed with the last user of the entry; an entry whose file lost its name is
// replaced by a new one, never changed, so its file needs no guard.
//
// The folder also keeps the opens of `turns` whose turns have ended, for later turns: a
// turn then costs a look at the file's name instead of an open and a close. They hold no
// lock, and each is used by one turn at a time.
struct QueuedTurn::Folder {
    std::filesystem::path folder;
    std::filesystem::path turns_path;
    // The process that opened the files: a child made by fork() shares the parent's open
    // files, and with them their locks, so it makes entries of its own.
    pid_t owner = this_process_id();
    int next = -1;
    // The folder itself, opened with `next`, in which each turn looks at the name `turns`:
    // one name looked up instead of every folder of the path. -1 when it could not be
    // opened; the path is looked up then.
    int folder_fd = -1;
    // Timed, since a draw waits only within its patience.
    std::timed_mutex draw_mutex;
    // Set when a draw of this process ran out of patience for `next`, cleared by the next
    // draw that took it: the mark in the file tells the same, unless it could not be written.
    std::atomic<bool> next_stuck = false;

    // A few are enough for the threads of one process that write to one store at once; an
    // open that finds no room is closed. Nothing here allocates.
    static constexpr std::size_t k_kept_turns_files = 8;
    std::mutex kept_mutex;
    std::array<TurnsFile, k_kept_turns_files> kept{};  // guarded by kept_mutex

    Folder() = default;
    Folder(const Folder&) = delete;
    Folder& operator=(const Folder&) = delete;
    ~Folder() {
        if (next >= 0)
            ::close(next);
        if (folder_fd >= 0)
            ::close(folder_fd);
        for (TurnsFile& file : kept)
            if (file.fd >= 0)
                ::close(file.fd);
    }

    // A kept open of the file now named `turns` (looked at without following a link), or
    // one made now; fd -1 when the file cannot be opened. Kept opens of any other file (the
    // name was removed, replaced or moved) are closed.
    TurnsFile take_turns_file();
    // Keeps `file` for a later turn, or closes it. Its turn's lock has been let go of.
    void give_back(TurnsFile file) noexcept;
};

namespace {

std::mutex g_folders_mutex;
std::vector<std::shared_ptr<QueuedTurn::Folder>> g_folders;  // guarded by g_folders_mutex

// The draws of `folder`, with its `next` file opened (and the folder made) on first use, and
// opened again when it lost its name (someone removed the folder): callers that drew from a
// removed file would otherwise be in a queue of their own. Before a file is opened, the
// entries of removed folders are let go of, so that a process that meets many stores in turn
// (each in a folder that goes when done with) keeps no more files open than folders it still
// uses, and so are those a parent process made before it forked this one (their files are
// the parent's too). Nothing when the file cannot be opened. Throws std::bad_alloc, with no
// file left open, when memory runs out.
std::shared_ptr<QueuedTurn::Folder> draws_of(const std::filesystem::path& folder) {
    const pid_t process = this_process_id();
    std::lock_guard lock(g_folders_mutex);
    // The folder's text, as its caller names it each time, is compared whole rather than
    // part by part.
    auto kept = std::ranges::find_if(g_folders, [&folder](const auto& draws) {
        return draws->folder.native() == folder.native();
    });
    if (kept != g_folders.end() && (*kept)->owner == process && queue_file_still_named((*kept)->next))
        return *kept;
    std::erase_if(g_folders, [&](const auto& draws) {
        return draws->owner != process || !queue_file_still_named(draws->next);
    });
    auto opened = std::make_shared<QueuedTurn::Folder>();
    opened->folder = folder;
    opened->turns_path = folder / k_turns_file;
    const std::filesystem::path next = folder / turn_queue_files[0];
    g_folders.reserve(g_folders.size() + 1);
    std::error_code error;
    std::filesystem::create_directories(folder, error);
    opened->next = open_queue_file(next.c_str(), k_open_flags);
    if (opened->next < 0)
        return nullptr;
    opened->folder_fd = open_queue_file(folder.c_str(), O_PATH | O_DIRECTORY | O_CLOEXEC);
    g_folders.push_back(opened);  // within the capacity reserved: cannot fail
    return opened;
}

// Draws the next number and locks its turn on `turns` (an open of the turns file of its own)
// before anyone can draw after it, so the next caller always finds this turn held. Nothing
// is allocated while `next` is locked. The number, or nothing when the queue cannot be used
// or its draw could not be made before `deadline` (or, after a draw of any process in the
// folder ran out of patience, within k_stuck_draw_look).
std::optional<std::uint64_t> draw(QueuedTurn::Folder* draws, int turns,
                                  std::chrono::steady_clock::time_point deadline) {
    std::unique_lock lock(draws->draw_mutex, deadline);
    if (!lock.owns_lock())
        return std::nullopt;
    const int next = draws->next;
    HeldDrawLock held;
    // Free at once, as nearly always; else held by another draw, which a stuck holder's
    // mark (this process's own, or the one in the file) tells from one under way.
    if (!held.take(next, std::chrono::steady_clock::time_point::min())) {
        const bool stuck = draws->next_stuck.load() || stuck_mark_set(next);
        const auto look_until =
            stuck ? std::min(deadline, std::chrono::steady_clock::now() + k_stuck_draw_look) : deadline;
        if (!held.take(next, look_until)) {
            draws->next_stuck.store(true);
            if (!stuck)
                set_stuck_mark(next);
            return std::nullopt;
        }
    }
    draws->next_stuck.store(false);
    // The file holds the last number drawn, then the stuck holder's mark; a new or damaged
    // file counts from nothing, which at worst lets one caller go without waiting.
    std::uint64_t last = 0;
    unsigned char bytes[sizeof last + 1] = {};
    if (::pread(next, bytes, sizeof bytes, 0) >= static_cast<ssize_t>(sizeof last))
        std::memcpy(&last, bytes, sizeof last);
    const std::uint64_t number = last + 1;
    std::memcpy(bytes, &number, sizeof number);
    bytes[k_stuck_mark_offset] = 0;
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

QueuedTurn::TurnsFile QueuedTurn::Folder::take_turns_file() {
    const std::optional<FileNames> named = folder_fd >= 0
                                               ? file_names_in(folder_fd, k_turns_file, LastLink::looked_at)
                                               : file_names_of(turns_path, LastLink::looked_at);
    {
        std::lock_guard lock(kept_mutex);
        TurnsFile* found = nullptr;
        for (TurnsFile& file : kept) {
            if (file.fd < 0)
                continue;
            if (named && file.device == named->device && file.inode == named->inode) {
                if (found == nullptr)
                    found = &file;
                continue;
            }
            // An open of a file that no longer has the name locks where nobody else looks.
            ::close(file.fd);
            file = TurnsFile{};
        }
        if (found != nullptr)
            return std::exchange(*found, TurnsFile{});
    }
    int opened = open_queue_file(turns_path.c_str(), k_open_flags);
    if (opened < 0 && errno == ENOENT) {
        std::error_code error;
        std::filesystem::create_directories(folder, error);
        opened = open_queue_file(turns_path.c_str(), k_open_flags);
    }
    if (opened < 0)
        return TurnsFile{};
    // Kept for later turns only when it is a regular file whose identity is known.
    const std::optional<FileNames> names = file_names_of(opened);
    if (!names)
        return TurnsFile{opened};
    return TurnsFile{opened, names->device, names->inode, names->kind == FileKind::regular};
}

void QueuedTurn::Folder::give_back(TurnsFile file) noexcept {
    if (file.fd < 0)
        return;
    if (file.keep && owner == this_process_id()) {
        std::lock_guard lock(kept_mutex);
        for (TurnsFile& slot : kept)
            if (slot.fd < 0) {
                slot = file;
                return;
            }
    }
    ::close(file.fd);
}

QueuedTurn::QueuedTurn(std::shared_ptr<Folder> folder, TurnsFile file, bool in_order) noexcept
    : m_folder(std::move(folder)), m_file(file), m_in_order(in_order) {}

std::optional<QueuedTurn> QueuedTurn::wait_for_turn(const std::filesystem::path& folder,
                                                    std::chrono::milliseconds patience) {
    const auto deadline = std::chrono::steady_clock::now() + patience;
    // Everything that allocates comes before the draw: once the turn is locked, every step
    // to the turn's owner must be one that cannot fail.
    std::shared_ptr<Folder> draws = draws_of(folder);
    if (!draws)
        return std::nullopt;
    TurnsFile turns = draws->take_turns_file();
    if (turns.fd < 0)
        return std::nullopt;
    const std::optional<std::uint64_t> number = draw(draws.get(), turns.fd, deadline);
    if (!number) {
        // No lock was taken on it: the open serves a later turn.
        draws->give_back(turns);
        return std::nullopt;
    }
    QueuedTurn turn(std::move(draws), turns, true);
    turn.m_in_order = wait_for_end_of(turn.m_file.fd, *number - 1, deadline);
    return turn;
}

QueuedTurn::QueuedTurn(QueuedTurn&& other) noexcept
    : m_folder(std::move(other.m_folder)), m_file(std::exchange(other.m_file, TurnsFile{})),
      m_in_order(other.m_in_order) {}

QueuedTurn& QueuedTurn::operator=(QueuedTurn&& other) noexcept {
    if (this != &other) {
        end();
        m_folder = std::move(other.m_folder);
        m_file = std::exchange(other.m_file, TurnsFile{});
        m_in_order = other.m_in_order;
    }
    return *this;
}

QueuedTurn::~QueuedTurn() { end(); }

void QueuedTurn::end() {
    if (m_file.fd < 0)
        return;
    const TurnsFile file = std::exchange(m_file, TurnsFile{});
    std::shared_ptr<Folder> folder = std::move(m_folder);
    // A child made by fork() during the turn holds a copy of it whose open file is the
    // parent's: it lets go of nothing that the parent holds, and only closes its copy.
    if (folder == nullptr || folder->owner != this_process_id()) {
        ::close(file.fd);
        return;
    }
    // Let go of at once rather than by the close, which ends the lock only with the last
    // descriptor of the open file: a child forked during the turn shares it. The open is
    // then kept for a later turn.
    struct flock whole {};
    whole.l_type = F_UNLCK;
    whole.l_whence = SEEK_SET;
    if (::fcntl(file.fd, F_OFD_SETLK, &whole) != 0) {
        ::close(file.fd);
        return;
    }
    folder->give_back(file);
}

}  // namespace tovik::platform
