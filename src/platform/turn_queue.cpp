#include "platform/turn_queue.h"

#include <cerrno>
#include <charconv>
#include <cstdio>
#include <cstring>
#include <dirent.h>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <mutex>
#include <string>
#include <string_view>
#include <system_error>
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
    // Whether the next draw sweeps the folder (sweep_ended_turns): at the process's first
    // draw there, after a turn that went on beside one still held, and once every
    // k_draws_between_sweeps draws.
    bool sweep_due = true;
    std::uint64_t draws = 0;
};
std::vector<KeptNextFile> g_next_files;  // guarded by g_draw_mutex

// The longest decimal number a turn can have.
constexpr std::size_t k_number_digits = 20;

// The file a turn's holder leaves for the next draw to take as its own: a file renamed into
// place costs the file system no new file, where making one for every turn and removing it
// again made the kernel look for a free inode every time.
constexpr std::string_view k_spare_name = "spare";

constexpr std::uint64_t k_draws_between_sweeps = 256;

int open_queue_file(int folder, const char* path, int flags) {
    int fd;
    do {
        fd = ::openat(folder, path, flags, 0644);
    } while (fd < 0 && errno == EINTR);
    return fd;
}

int open_queue_file(const char* path, int flags) { return open_queue_file(AT_FDCWD, path, flags); }

bool flock_queue_file(int fd, int operation) {
    int result;
    do {
        result = ::flock(fd, operation);
    } while (result != 0 && errno == EINTR);
    return result == 0;
}

// Whether `name` is the name of the open file `fd`.
bool named_by(const std::string& name, int fd) {
    struct stat named {};
    struct stat opened {};
    return ::stat(name.c_str(), &named) == 0 && ::fstat(fd, &opened) == 0 && named.st_ino == opened.st_ino &&
           named.st_dev == opened.st_dev;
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
KeptNextFile* next_file_of(const std::filesystem::path& folder) {
    auto kept = std::ranges::find(g_next_files, folder, &KeptNextFile::folder);
    if (kept != g_next_files.end() && queue_file_still_named(kept->fd))
        return &*kept;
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
        return nullptr;
    g_next_files.push_back(std::move(opened));  // within the capacity reserved: cannot fail
    return &g_next_files.back();
}

// "{folder}/" with room for a number after it, so that the number is written in without
// allocating.
std::string turn_file_prefix(const std::filesystem::path& folder) {
    std::string prefix;
    prefix.reserve(folder.native().size() + 1 + k_number_digits);
    prefix += folder.native();
    prefix += '/';
    return prefix;
}

// Writes `number` after the prefix made by turn_file_prefix, within its capacity.
void name_turn_file(std::string& prefix, std::uint64_t number) {
    char digits[k_number_digits];
    const auto written = std::to_chars(digits, digits + sizeof digits, number);
    prefix.append(digits, written.ptr);
}

struct Drawn {
    int fd = -1;  // the own turn's file, open and locked
    std::uint64_t number = 0;
    bool sweep = false;
};

// Makes the file `own` this turn's, locked: the spare file renamed to it when there is one
// and nobody holds it (a caller that waited for its last turn may hold it for a moment),
// else a new file. -1 when neither can be had.
int take_turn_file(const std::string& own, const std::string& spare) {
    if (::renameat2(AT_FDCWD, spare.c_str(), AT_FDCWD, own.c_str(), RENAME_NOREPLACE) == 0) {
        OpenDescriptor file(open_queue_file(own.c_str(), O_RDWR | O_CLOEXEC | O_NOCTTY));
        if (file.get() >= 0 && flock_queue_file(file.get(), LOCK_EX | LOCK_NB))
            return file.release();
        (void)::unlink(own.c_str());
    }
    const int fd = open_queue_file(own.c_str(), O_RDWR | O_CREAT | O_CLOEXEC | O_NOCTTY);
    if (fd >= 0)
        (void)flock_queue_file(fd, LOCK_EX | LOCK_NB);
    return fd;
}

// Draws the next number and locks its file before anyone can draw after it, so the next
// caller always finds this turn's file held. `own` and `before` are the prefixes of the
// files of this turn and the one before it; the numbers are written into them. Nothing is
// allocated while `next` is locked. Nothing drawn (fd -1) when the queue cannot be used.
Drawn draw(const std::filesystem::path& folder, std::string& own, std::string& before, const std::string& spare) {
    std::lock_guard lock(g_draw_mutex);
    KeptNextFile* kept = next_file_of(folder);
    if (kept == nullptr)
        return {};
    const int next = kept->fd;
    HeldDrawLock held(next);
    if (!held.held())
        return {};
    // The file holds the last number drawn; a new or damaged file counts from nothing, which
    // at worst lets one caller go without waiting.
    std::uint64_t last = 0;
    unsigned char bytes[sizeof last] = {};
    if (::pread(next, bytes, sizeof bytes, 0) == static_cast<ssize_t>(sizeof bytes))
        std::memcpy(&last, bytes, sizeof last);
    const std::uint64_t number = last + 1;
    std::memcpy(bytes, &number, sizeof number);
    if (::pwrite(next, bytes, sizeof bytes, 0) != static_cast<ssize_t>(sizeof bytes))
        return {};
    name_turn_file(own, number);
    name_turn_file(before, number - 1);
    const int fd = take_turn_file(own, spare);
    if (fd < 0)
        return {};
    const bool sweep = kept->sweep_due || ++kept->draws % k_draws_between_sweeps == 0;
    kept->sweep_due = false;
    return {fd, number, sweep};
}

// Asks the process's next draw in `folder` to sweep it.
void sweep_at_next_draw(const std::filesystem::path& folder) {
    std::lock_guard lock(g_draw_mutex);
    auto kept = std::ranges::find(g_next_files, folder, &KeptNextFile::folder);
    if (kept != g_next_files.end())
        kept->sweep_due = true;
}

// The number a file of the folder is named by; none for `next` and anything else.
std::optional<std::uint64_t> turn_number_of(std::string_view name) {
    std::uint64_t number = 0;
    const auto read = std::from_chars(name.data(), name.data() + name.size(), number);
    if (name.empty() || read.ec != std::errc() || read.ptr != name.data() + name.size())
        return std::nullopt;
    return number;
}

// Removes the files of turns numbered below `below` that nobody holds: a turn's holder that
// was killed after the caller behind it had stopped waiting for it (and gone on) left a file
// that no caller will ever wait for again. A file still held is a turn that goes on beside
// later ones, and stays. Answers whether one such stayed. Allocates nothing.
bool sweep_ended_turns(const std::filesystem::path& folder, std::uint64_t below) {
    DIR* listing = ::opendir(folder.c_str());
    if (listing == nullptr)
        return false;
    bool still_held = false;
    const int folder_fd = ::dirfd(listing);
    while (const dirent* entry = ::readdir(listing)) {
        const std::optional<std::uint64_t> number = turn_number_of(entry->d_name);
        if (!number || *number >= below)
            continue;
        OpenDescriptor file(open_queue_file(folder_fd, entry->d_name, O_RDONLY | O_CLOEXEC | O_NOCTTY));
        // A holder that ended removed its name before letting go: only a file still named and
        // free is a leftover.
        if (file.get() < 0)
            continue;
        if (!flock_queue_file(file.get(), LOCK_EX | LOCK_NB))
            still_held = true;
        else if (queue_file_still_named(file.get()))
            (void)::unlinkat(folder_fd, entry->d_name, 0);
    }
    ::closedir(listing);
    return still_held;
}

// Waits until the holder of `before` has let go of it, or `patience` has passed; true when
// it let go (or never held it). A holder that ended without removing its file (killed) left
// it behind, and it is removed here.
bool wait_for_end_of(const std::string& before, std::chrono::milliseconds patience) {
    OpenDescriptor file(open_queue_file(before.c_str(), O_RDONLY | O_CLOEXEC | O_NOCTTY));
    if (file.get() < 0)
        return true;
    // flock has no time limit, so the lock is tried again after a pause that grows from a
    // twentieth of a millisecond to one millisecond: a short turn is followed at once, a
    // long one costs a check a millisecond.
    const auto deadline = std::chrono::steady_clock::now() + patience;
    auto pause = std::chrono::microseconds(50);
    while (true) {
        if (flock_queue_file(file.get(), LOCK_EX | LOCK_NB) || errno != EWOULDBLOCK) {
            if (named_by(before, file.get()))
                (void)::unlink(before.c_str());
            return true;
        }
        // A holder that ended took its file's name away before letting go, and the file may
        // already be a later turn's, taken as the spare: the turn before has ended once its
        // name no longer names the file opened.
        if (!named_by(before, file.get()))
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
    // The names are allocated before the draw: once the own file is taken and locked, every
    // step to the turn's owner must be one that cannot fail.
    std::string own = turn_file_prefix(folder);
    std::string before = turn_file_prefix(folder);
    std::string spare = turn_file_prefix(folder);
    spare += k_spare_name;
    const Drawn drawn = draw(folder, own, before, spare);
    if (drawn.fd < 0)
        return std::nullopt;
    QueuedTurn turn(drawn.fd, std::move(own), std::move(spare), true);
    const bool left_held = drawn.sweep && drawn.number > 1 && sweep_ended_turns(folder, drawn.number - 1);
    turn.m_in_order = wait_for_end_of(before, patience);
    // A turn still held below this one, or the one this turn stopped waiting for, may yet
    // end without its file going (its holder killed): a later draw looks again.
    if (left_held || !turn.m_in_order) {
        try {
            sweep_at_next_draw(folder);
        } catch (const std::system_error&) {
        }
    }
    return turn;
}

QueuedTurn::QueuedTurn(QueuedTurn&& other) noexcept
    : m_fd(std::exchange(other.m_fd, -1)),
      m_file(std::move(other.m_file)),
      m_spare(std::move(other.m_spare)),
      m_in_order(other.m_in_order) {}

QueuedTurn& QueuedTurn::operator=(QueuedTurn&& other) noexcept {
    if (this != &other) {
        end();
        m_fd = std::exchange(other.m_fd, -1);
        m_file = std::move(other.m_file);
        m_spare = std::move(other.m_spare);
        m_in_order = other.m_in_order;
    }
    return *this;
}

QueuedTurn::~QueuedTurn() { end(); }

void QueuedTurn::end() {
    if (m_fd < 0)
        return;
    // The name goes before the lock: a caller that opens it from now on finds it gone, and
    // one that opened it already is granted its lock when it is let go. The file itself is
    // kept as the spare for a later draw, unless there is one already.
    if (::renameat2(AT_FDCWD, m_file.c_str(), AT_FDCWD, m_spare.c_str(), RENAME_NOREPLACE) != 0)
        (void)::unlink(m_file.c_str());
    ::flock(m_fd, LOCK_UN);
    ::close(m_fd);
    m_fd = -1;
}

}  // namespace tovik::platform
