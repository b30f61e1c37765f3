// Preloaded into a test's tool process (LD_PRELOAD): stops the process (SIGSTOP, as a
// debugger's stop would) at the first moment that TOVIK_TEST_STOP_AT names, once the lock
// that moment is about is held, so that a test can see what every other process does
// beside a program stopped exactly there. The moments:
//   start-draw      inside a draw of the writers' queue (holding its `next`) during the
//                   start's own work (while the process holds `.start-up.lock`)
//   start-turn      holding a writers' turn during the start's own work
//   start-commit    in a commit's sync of the store's log during the start's own work
//                   (holding the store's write lock)
//   checkpoint      in a checkpoint that empties the store's log (holding its lock and
//                   the store's write lock)
//   shared-memory   making the store's shared memory afresh (holding the byte of it that
//                   SQLite locks for writing while a first opener makes it)
// A process started without the variable, or once it was stopped there, runs as it would.

#include <dlfcn.h>
#include <fcntl.h>
#include <signal.h>
#include <sys/file.h>
#include <unistd.h>

#include <atomic>
#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string_view>

namespace {

using FlockCall = int (*)(int, int);
using FcntlCall = int (*)(int, int, ...);
using FdCall = int (*)(int);

std::atomic<int> g_start_up_lock{-1};
std::atomic<bool> g_stopped{false};
std::atomic<bool> g_checkpoint_held{false};

std::string_view moment() {
    static const char* const named = std::getenv("TOVIK_TEST_STOP_AT");
    return named != nullptr ? std::string_view(named) : std::string_view();
}

// The name the descriptor was opened by, in `buffer`; empty when it cannot be read.
std::string_view path_of(int fd, char (&buffer)[4096]) {
    char link[64];
    std::snprintf(link, sizeof link, "/proc/self/fd/%d", fd);
    const ssize_t size = ::readlink(link, buffer, sizeof buffer - 1);
    return size > 0 ? std::string_view(buffer, static_cast<std::size_t>(size)) : std::string_view();
}

bool in_start() { return g_start_up_lock.load() >= 0; }

void stop_at(std::string_view reached) {
    if (moment() != reached || g_stopped.exchange(true))
        return;
    // Stopped in a process group of its own, which its parent outside it keeps from being
    // orphaned: the kernel sends SIGHUP to the stopped processes of a group that is orphaned
    // (as the group of the test's own process is when the shell that started it in the
    // background ends), and that would end this one before the test lets it go on.
    ::setpgid(0, 0);
    ::raise(SIGSTOP);
}

// A lock just taken on `fd`: the moments that hold one.
void lock_taken(int fd, int command, const struct flock* range) {
    if (range == nullptr)
        return;
    char buffer[4096];
    const std::string_view path = path_of(fd, buffer);
    if ((command == F_OFD_SETLK || command == F_OFD_SETLKW) && range->l_type == F_WRLCK &&
        path.ends_with(".writer-turns/turns") && in_start())
        stop_at("start-turn");
    if ((command == F_SETLK || command == F_SETLKW) && path.ends_with("-shm") && range->l_len == 1) {
        // SQLite's unix files: the writer's lock is the byte at 120, the checkpoint's the
        // one after it (a checkpoint that empties the log takes the writer's lock once it
        // holds its own), and a first opener holds 128 while it makes the shared memory.
        if (range->l_start == 121)
            g_checkpoint_held.store(range->l_type == F_WRLCK);
        if (range->l_start == 120 && range->l_type == F_WRLCK && g_checkpoint_held.load())
            stop_at("checkpoint");
        if (range->l_start == 128 && range->l_type == F_WRLCK)
            stop_at("shared-memory");
    }
}

int locking_fcntl(const char* name, int fd, int command, void* argument) {
    const auto real = reinterpret_cast<FcntlCall>(::dlsym(RTLD_NEXT, name));
    const int result = real(fd, command, argument);
    if (result == 0 && !moment().empty() &&
        (command == F_SETLK || command == F_SETLKW || command == F_OFD_SETLK || command == F_OFD_SETLKW))
        lock_taken(fd, command, static_cast<const struct flock*>(argument));
    return result;
}

}  // namespace

extern "C" int flock(int fd, int operation) {
    static const auto real = reinterpret_cast<FlockCall>(::dlsym(RTLD_NEXT, "flock"));
    const int result = real(fd, operation);
    if (result != 0 || moment().empty())
        return result;
    if ((operation & LOCK_UN) != 0) {
        int held = fd;
        g_start_up_lock.compare_exchange_strong(held, -1);
        return result;
    }
    if ((operation & LOCK_EX) == 0)
        return result;
    char buffer[4096];
    const std::string_view path = path_of(fd, buffer);
    if (path.ends_with("/.start-up.lock"))
        g_start_up_lock.store(fd);
    else if (path.ends_with(".writer-turns/next") && in_start())
        stop_at("start-draw");
    return result;
}

extern "C" int close(int fd) {
    static const auto real = reinterpret_cast<FdCall>(::dlsym(RTLD_NEXT, "close"));
    int held = fd;
    g_start_up_lock.compare_exchange_strong(held, -1);
    return real(fd);
}

extern "C" int fdatasync(int fd) {
    static const auto real = reinterpret_cast<FdCall>(::dlsym(RTLD_NEXT, "fdatasync"));
    if (!moment().empty() && in_start()) {
        char buffer[4096];
        if (path_of(fd, buffer).ends_with("-wal"))
            stop_at("start-commit");
    }
    return real(fd);
}

extern "C" int fcntl(int fd, int command, ...) {
    va_list arguments;
    va_start(arguments, command);
    void* argument = va_arg(arguments, void*);
    va_end(arguments);
    return locking_fcntl("fcntl", fd, command, argument);
}

extern "C" int fcntl64(int fd, int command, ...) {
    va_list arguments;
    va_start(arguments, command);
    void* argument = va_arg(arguments, void*);
    va_end(arguments);
    return locking_fcntl("fcntl64", fd, command, argument);
}
