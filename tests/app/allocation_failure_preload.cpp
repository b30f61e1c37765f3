// Preloaded into a program a test starts, to make its allocations fail as a system out of
// memory fails them: every allocation of every thread through malloc, calloc, realloc and
// the aligned forms (operator new, SQLite's and OpenSSL's included) is counted, and so is
// every fsync and fdatasync (a store's commit, a file moved into place).
//
// TOVIK_FAIL_AFTER_SYNC=N (default 0) and TOVIK_FAIL_AT=K make the K-th allocation after
// the N-th durable write fail (with N 0, the K-th of the process); with
// TOVIK_FAIL_LASTING=1 every allocation from that one on fails too, as memory that stays
// short does. TOVIK_ALLOCATION_REPORT=PATH makes the process write, as it ends, one line
// per durable write with the count of allocations before it, then "end COUNT" with the
// count at its end; with "main COUNT" first, the count as the program's main began (every
// allocation up to it made during the start of the libraries and the program's static
// data), and one "tls COUNT" line for each thread-local destructor registered with the C
// library (the first touch of a thread-local object with a destructor on a thread), with
// the count as it was registered, and one "thread COUNT" line for each thread the process
// started (pthread_create), with the count as it was asked for, and "crypto COUNT" with the
// count as OpenSSL's libcrypto was first opened (dlopen), where its one-time set-up begins.
//
// For a process that lives on (the page test host), TOVIK_FAIL_ON_SIGNAL=1 instead arms the
// failure by SIGUSR2: every allocation from the TOVIK_FAIL_AT-th after the signal on fails
// until TOVIK_FAIL_FOR_MS milliseconds have passed since the signal (memory that stays short,
// then comes back), and then none fails again, however few allocations came in that time.
// Nothing here allocates.

#include <fcntl.h>
#include <pthread.h>
#include <signal.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <dlfcn.h>

#include <atomic>
#include <cerrno>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <ctime>

#include "support/failing_allocator.h"

namespace {

std::atomic<std::uint64_t> allocations{0};
std::atomic<std::uint64_t> allocations_before_main{0};
constexpr std::size_t k_kept_registrations = 64;
std::atomic<std::uint64_t> registrations{0};
std::atomic<std::uint64_t> at_registration[k_kept_registrations];
std::atomic<std::uint64_t> syncs{0};
constexpr std::size_t k_kept_threads = 64;
std::atomic<std::uint64_t> threads{0};
std::atomic<std::uint64_t> at_thread[k_kept_threads];
std::atomic<std::uint64_t> at_crypto_open{0};
std::atomic<std::uint64_t> allocations_since_chosen_sync{0};
std::atomic<bool> failing{false};

// The settings read once, before the first allocation is counted.
struct Settings {
    std::uint64_t after_sync = 0;
    std::uint64_t at = 0;  // 0: none fails
    bool lasting = false;
    bool on_signal = false;
    std::uint64_t for_ms = 0;
    char report[512] = {};
};
Settings settings;

// With TOVIK_FAIL_ON_SIGNAL: the count from which allocations fail (0: not armed), when the
// signal came, and whether the shortage has passed.
std::atomic<std::uint64_t> armed_from{0};
std::atomic<std::int64_t> armed_at_ms{0};
std::atomic<bool> shortage_over{false};

std::int64_t monotonic_ms() {
    timespec now{};
    ::clock_gettime(CLOCK_MONOTONIC, &now);
    return static_cast<std::int64_t>(now.tv_sec) * 1000 + now.tv_nsec / 1'000'000;
}

// The signal's handler: the clock and the atomics are safe to use there.
void arm_on_signal(int) {
    armed_at_ms.store(monotonic_ms());
    armed_from.store(allocations.load() + settings.at);
}

// Whether the allocation numbered `counted` falls in the shortage that the signal armed.
bool fails_in_signalled_shortage(std::uint64_t counted) {
    const std::uint64_t from = armed_from.load(std::memory_order_relaxed);
    if (from == 0 || counted < from || shortage_over.load(std::memory_order_relaxed))
        return false;
    if (monotonic_ms() - armed_at_ms.load() < static_cast<std::int64_t>(settings.for_ms))
        return true;
    shortage_over.store(true);
    return false;
}

std::uint64_t number_of(const char* name) {
    const char* text = std::getenv(name);
    return text == nullptr ? 0 : std::strtoull(text, nullptr, 10);
}

// The C library's own entry points that this file's replacements call on, looked up once in
// the constructor, before any allocation may be made to fail: a look-up that finds no memory
// in the middle of a thread's start can leave the dynamic loader's lock held by that thread.
using Register = int (*)(void (*)(void*), void*, void*);
using Create = int (*)(pthread_t*, const pthread_attr_t*, void* (*)(void*), void*);
using Open = void* (*)(const char*, int);
Register next_thread_atexit = nullptr;
Create next_pthread_create = nullptr;
Open next_dlopen = nullptr;

__attribute__((constructor)) void read_settings() {
    next_thread_atexit = reinterpret_cast<Register>(::dlsym(RTLD_NEXT, "__cxa_thread_atexit_impl"));
    next_pthread_create = reinterpret_cast<Create>(::dlsym(RTLD_NEXT, "pthread_create"));
    next_dlopen = reinterpret_cast<Open>(::dlsym(RTLD_NEXT, "dlopen"));
    settings.after_sync = number_of("TOVIK_FAIL_AFTER_SYNC");
    settings.at = number_of("TOVIK_FAIL_AT");
    settings.lasting = number_of("TOVIK_FAIL_LASTING") != 0;
    if (const char* report = std::getenv("TOVIK_ALLOCATION_REPORT"))
        std::strncpy(settings.report, report, sizeof settings.report - 1);
    settings.on_signal = number_of("TOVIK_FAIL_ON_SIGNAL") != 0;
    settings.for_ms = number_of("TOVIK_FAIL_FOR_MS");
    if (settings.on_signal) {
        struct sigaction action {};
        action.sa_handler = arm_on_signal;
        action.sa_flags = SA_RESTART;
        ::sigaction(SIGUSR2, &action, nullptr);
    }
}

constexpr std::size_t k_kept_syncs = 512;
std::atomic<std::uint64_t> at_sync[k_kept_syncs];

bool fails_now() {
    // The process's own count, from its first allocation (some come before the settings are
    // read), is the one that TOVIK_FAIL_AT names when no write is chosen and the report gives.
    const std::uint64_t counted = allocations.fetch_add(1, std::memory_order_relaxed) + 1;
    if (settings.on_signal)
        return fails_in_signalled_shortage(counted);
    if (settings.at == 0)
        return false;
    if (failing.load(std::memory_order_relaxed))
        return true;
    if (syncs.load(std::memory_order_relaxed) < settings.after_sync)
        return false;
    const std::uint64_t number = settings.after_sync == 0
                                     ? counted
                                     : allocations_since_chosen_sync.fetch_add(1, std::memory_order_relaxed) + 1;
    if (number != settings.at)
        return false;
    if (settings.lasting)
        failing.store(true);
    return true;
}

void note_sync() {
    const std::uint64_t at = syncs.load();
    if (at < k_kept_syncs)
        at_sync[at].store(allocations.load());
    // Only the chosen write's successor count starts anew; a later write goes on counting.
    if (syncs.fetch_add(1) + 1 == settings.after_sync)
        allocations_since_chosen_sync.store(0);
}

// Writes `head`, the decimal `value` and a line break to `fd`.
void write_number(int fd, const char* head, std::uint64_t value) {
    char text[64];
    std::size_t length = std::strlen(head);
    std::memcpy(text, head, length);
    char digits[24];
    std::size_t count = 0;
    do {
        digits[count++] = static_cast<char>('0' + value % 10);
        value /= 10;
    } while (value != 0);
    while (count > 0)
        text[length++] = digits[--count];
    text[length++] = '\n';
    (void)!::write(fd, text, length);
}

__attribute__((destructor)) void write_report() {
    if (settings.report[0] == '\0')
        return;
    const int fd = ::open(settings.report, O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
    if (fd < 0)
        return;
    write_number(fd, "main ", allocations_before_main.load());
    for (std::uint64_t at = 0; at < registrations.load() && at < k_kept_registrations; ++at)
        write_number(fd, "tls ", at_registration[at].load());
    for (std::uint64_t at = 0; at < threads.load() && at < k_kept_threads; ++at)
        write_number(fd, "thread ", at_thread[at].load());
    if (const std::uint64_t crypto = at_crypto_open.load())
        write_number(fd, "crypto ", crypto);
    const std::uint64_t made = syncs.load();
    for (std::uint64_t at = 0; at < made && at < k_kept_syncs; ++at)
        write_number(fd, "sync ", at_sync[at].load());
    write_number(fd, "end ", allocations.load());
    ::close(fd);
}

using Main = int (*)(int, char**, char**);
Main program_main = nullptr;

int counted_main(int argc, char** argv, char** environment) {
    allocations_before_main.store(allocations.load());
    return program_main(argc, argv, environment);
}

}  // namespace

bool tovik::testing::allocation_fails_now() { return fails_now(); }

extern "C" {

// The C library's registration of a thread-local object's destructor, which allocates and
// ends the process when that allocation fails: the count is noted first.
int __cxa_thread_atexit_impl(void (*destructor)(void*), void* object, void* owner) {
    if (next_thread_atexit == nullptr)
        next_thread_atexit = reinterpret_cast<Register>(::dlsym(RTLD_NEXT, "__cxa_thread_atexit_impl"));
    const std::uint64_t number = registrations.fetch_add(1);
    if (number < k_kept_registrations)
        at_registration[number].store(allocations.load());
    return next_thread_atexit(destructor, object, owner);
}

// The C library's start of the program, which calls the static constructors and then main:
// main is replaced by one that first notes the count of allocations made before it.
int __libc_start_main(Main main, int argc, char** argv, void (*init)(), void (*fini)(), void (*rtld_fini)(),
                      void* stack_end) {
    using Start = int (*)(Main, int, char**, void (*)(), void (*)(), void (*)(), void*);
    const auto start = reinterpret_cast<Start>(::dlsym(RTLD_NEXT, "__libc_start_main"));
    program_main = main;
    return start(counted_main, argc, argv, init, fini, rtld_fini, stack_end);
}

// A thread's start: the count is noted first, so that a test can fail the allocations
// just before a process's first thread.
int pthread_create(pthread_t* thread, const pthread_attr_t* attributes, void* (*entry)(void*), void* argument) {
    if (next_pthread_create == nullptr)
        next_pthread_create = reinterpret_cast<Create>(::dlsym(RTLD_NEXT, "pthread_create"));
    const std::uint64_t number = threads.fetch_add(1);
    if (number < k_kept_threads)
        at_thread[number].store(allocations.load());
    return next_pthread_create(thread, attributes, entry, argument);
}

// A library's opening: the count as libcrypto is first opened is noted first, so that a test
// can fail the allocations of OpenSSL's set-up, which a tool call makes at its command's
// first digest.
void* dlopen(const char* file, int mode) {
    // A library's own start may open another before this file's constructor has run (the
    // window's libraries do, and start threads): the entry point is looked up then, when no
    // allocation is made to fail yet.
    if (next_dlopen == nullptr)
        next_dlopen = reinterpret_cast<Open>(::dlsym(RTLD_NEXT, "dlopen"));
    if (file && std::strstr(file, "libcrypto.so") && at_crypto_open.load() == 0)
        at_crypto_open.store(allocations.load());
    return next_dlopen(file, mode);
}

int fsync(int fd) {
    const long done = ::syscall(SYS_fsync, fd);
    if (done == 0)
        note_sync();
    return static_cast<int>(done);
}

int fdatasync(int fd) {
    const long done = ::syscall(SYS_fdatasync, fd);
    if (done == 0)
        note_sync();
    return static_cast<int>(done);
}
}
