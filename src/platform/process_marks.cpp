#include "platform/process_marks.h"

#include <fcntl.h>
#include <signal.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <map>
#include <mutex>
#include <new>

#include "platform/folder_entries.h"
#include "platform/os_error.h"
#include "support/out_of_memory.h"

namespace tovik::platform {

namespace {

namespace fs = std::filesystem;

int open_retrying(const char* path, int flags, mode_t mode = 0) {
    int fd;
    do {
        fd = ::open(path, flags, mode);
    } while (fd < 0 && errno == EINTR);
    return fd;
}

int flock_retrying(int fd, int operation) {
    int result;
    do {
        result = ::flock(fd, operation);
    } while (result != 0 && errno == EINTR);
    return result;
}

// A mark this process holds: its locked descriptor and its file's path, made when the mark
// is, so that removing the file as the process ends allocates nothing.
struct HeldMark {
    int fd = -1;
    std::string path;
};

// The marks this process holds, one per folder. Never destroyed: threads of the blocking
// pool may still ask for the id while the process ends.
struct HeldMarks {
    std::mutex mutex;
    pid_t owner = 0;                              // guarded by mutex
    std::string id;                               // guarded by mutex
    std::map<fs::path, HeldMark> descriptors;     // guarded by mutex
    bool removal_registered = false;              // guarded by mutex

    // With the mutex held. A forked child inherits its parent's descriptors, which share
    // the parent's locks: it lets go of them with a plain close (an unlock would free the
    // parent's lock for everyone) and takes an id of its own.
    void adopt_this_process() {
        const pid_t pid = ::getpid();
        if (pid == owner)
            return;
        for (const auto& [folder, held] : descriptors)
            ::close(held.fd);
        descriptors.clear();
        owner = pid;
        const auto nanoseconds = std::chrono::duration_cast<std::chrono::nanoseconds>(
                                     std::chrono::system_clock::now().time_since_epoch())
                                     .count();
        id = std::to_string(pid) + "-" + std::to_string(nanoseconds);
    }
};

// Made in place, allocating nothing (an empty map and string allocate nothing either), so
// that the removal at a process's end finds them even when memory has run out for good.
HeldMarks& held_marks() {
    alignas(HeldMarks) static unsigned char storage[sizeof(HeldMarks)];
    static HeldMarks* marks = new (storage) HeldMarks();
    return *marks;
}

// A process that ends normally removes its files; the locks go with the process. It runs
// after the answer, as the process exits, where nothing may end the process otherwise: it
// allocates nothing.
void remove_own_marks_at_exit() { remove_this_process_marks(); }

// Whether the file at `path` may still be there: a doubt keeps it.
bool may_exist(const std::string& path) {
    struct stat status{};
    return ::stat(path.c_str(), &status) == 0 || errno != ENOENT;
}

bool is_mark_id(std::string_view id) {
    const auto dash = id.find('-');
    if (id.size() > 48 || dash == 0 || dash == std::string_view::npos || dash + 1 == id.size())
        return false;
    for (std::size_t i = 0; i < id.size(); ++i)
        if (i != dash && (id[i] < '0' || id[i] > '9'))
            return false;
    return true;
}

// The mark is made under a name of its own and locked there, then renamed into place, so
// a file that bears a mark id is always locked by its process while that process lives:
// another process never finds it free between its making and its locking.
Result<int> make_mark(const fs::path& folder, const std::string& id) {
    std::error_code error;
    fs::create_directories(folder, error);
    if (error)
        return fail(file_error_text("create", folder, error.value()));
    const fs::path made = folder / ("." + id + ".new");
    const fs::path mark = folder / id;
    const int fd = open_retrying(made.c_str(), O_RDWR | O_CREAT | O_TRUNC | O_CLOEXEC | O_NOCTTY, 0644);
    if (fd < 0)
        return fail(file_error_text("create", made, errno));
    if (flock_retrying(fd, LOCK_EX | LOCK_NB) != 0 || ::rename(made.c_str(), mark.c_str()) != 0) {
        const int failure = errno;
        ::close(fd);
        ::unlink(made.c_str());
        return fail(file_error_text("lock", mark, failure));
    }
    return fd;
}

}  // namespace

void remove_this_process_marks() noexcept {
    HeldMarks& marks = held_marks();
    std::lock_guard lock(marks.mutex);
    if (marks.owner != ::getpid())
        return;
    for (const auto& [folder, held] : marks.descriptors)
        if (held.fd >= 0)
            ::unlink(held.path.c_str());
}

std::string this_process_mark_id() {
    HeldMarks& marks = held_marks();
    std::lock_guard lock(marks.mutex);
    marks.adopt_this_process();
    return marks.id;
}

Result<> hold_this_process_mark(const fs::path& folder) {
    HeldMarks& marks = held_marks();
    std::lock_guard lock(marks.mutex);
    marks.adopt_this_process();
    if (marks.descriptors.contains(folder))
        return {};
    // A folder removed since (a test's store, say) needs its descriptor no longer.
    std::erase_if(marks.descriptors, [](const auto& held) {
        if (may_exist(held.second.path))
            return false;
        ::close(held.second.fd);
        return true;
    });
    // The removal at exit is registered, and the mark's place in the map made, before the
    // mark's file is: neither can then fail to allocate once the file exists, which would
    // leave it behind when the process ends.
    if (!marks.removal_registered) {
        // The C library's table of exit handlers fails only for want of memory.
        if (std::atexit(remove_own_marks_at_exit) != 0)
            return fail_out_of_memory();
        marks.removal_registered = true;
    }
    auto placed = marks.descriptors.try_emplace(folder, HeldMark{-1, (folder / marks.id).string()}).first;
    auto made = make_mark(folder, marks.id);
    if (!made) {
        marks.descriptors.erase(placed);
        return fail(made.error());
    }
    placed->second.fd = *made;
    return {};
}

MarkedProcess marked_process_state(const fs::path& folder, std::string_view id) {
    if (!is_mark_id(id))
        return MarkedProcess::gone;
    if (id == this_process_mark_id())
        return MarkedProcess::alive;
    const fs::path mark = folder / std::string(id);
    const int fd = open_retrying(mark.c_str(), O_RDONLY | O_CLOEXEC | O_NOCTTY);
    if (fd < 0)
        return errno == ENOENT ? MarkedProcess::gone : MarkedProcess::alive;
    if (flock_retrying(fd, LOCK_EX | LOCK_NB) != 0) {
        ::close(fd);
        return MarkedProcess::alive;
    }
    // Removed while locked, so no other process can take a mark of this name meanwhile;
    // the id is never made again.
    ::unlink(mark.c_str());
    ::close(fd);
    return MarkedProcess::gone;
}

namespace {

// The mark id of a mark still being made, ".<id>.new"; empty for any other name.
std::string_view id_of_unfinished_mark(std::string_view name) {
    if (name.size() < 6 || !name.starts_with('.') || !name.ends_with(".new"))
        return {};
    const std::string_view id = name.substr(1, name.size() - 5);
    return is_mark_id(id) ? id : std::string_view();
}

// A mark that its process was killed while making: removed when no process holds its lock
// and the process the id names no longer runs. The second check keeps the mark of a living
// process that has made the file and not yet locked it.
void remove_unfinished_mark(const fs::path& made, std::string_view id) {
    const pid_t pid = static_cast<pid_t>(std::strtol(std::string(id.substr(0, id.find('-'))).c_str(), nullptr, 10));
    if (pid <= 0 || ::kill(pid, 0) == 0 || errno != ESRCH)
        return;
    const int fd = open_retrying(made.c_str(), O_RDONLY | O_CLOEXEC | O_NOCTTY);
    if (fd < 0)
        return;
    if (flock_retrying(fd, LOCK_EX | LOCK_NB) == 0)
        ::unlink(made.c_str());
    ::close(fd);
}

}  // namespace

std::size_t remove_gone_marks(const fs::path& folder) {
    auto names = folder_entry_names(folder);
    if (!names)
        return 0;
    std::size_t removed = 0;
    for (const std::string& name : *names) {
        if (is_mark_id(name))
            removed += marked_process_state(folder, name) == MarkedProcess::gone ? 1 : 0;
        else if (const std::string_view id = id_of_unfinished_mark(name); !id.empty())
            remove_unfinished_mark(folder / name, id);
    }
    return removed;
}

}  // namespace tovik::platform
