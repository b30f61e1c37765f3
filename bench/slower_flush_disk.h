#pragma once
// A disk whose flush waits longer than this machine's: with TOVIK_BENCH_FLUSH_WAIT_US=n in
// the environment, every flush SQLite asks of a file (its xSync, a commit's or a
// checkpoint's) first flushes as usual and then waits n more microseconds, asleep, as a
// flush to a device with a longer write latency waits without using the processor. Nothing
// else of the disk changes: writes still cost what they cost here, so a commit of many pages
// still costs more than one of a single page.
//
// It is installed as SQLite's default file system before any connection is opened, so the
// program's connections and a benchmark's own floor connections flush alike. Without the
// variable (or with 0) nothing is installed.

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <map>
#include <memory>
#include <mutex>

#include <sqlite3.h>
#include <sys/prctl.h>

namespace tovik::bench {

namespace slower_flush_detail {

inline long g_wait_ns = 0;
inline sqlite3_vfs* g_base = nullptr;
inline sqlite3_vfs g_vfs{};

// The file as SQLite sees it through this file system: the base file system's own file
// follows it, with the methods the base gave that file (the unix file system gives the
// files of a store different sets).
struct WrappedFile {
    sqlite3_file self;
    const sqlite3_io_methods* base_methods;
    sqlite3_file* base() { return reinterpret_cast<sqlite3_file*>(this + 1); }
};

inline WrappedFile* wrapped(sqlite3_file* file) { return reinterpret_cast<WrappedFile*>(file); }

inline void wait_after_flush() {
    timespec deadline{};
    clock_gettime(CLOCK_MONOTONIC, &deadline);
    deadline.tv_nsec += g_wait_ns;
    deadline.tv_sec += deadline.tv_nsec / 1'000'000'000;
    deadline.tv_nsec %= 1'000'000'000;
    while (clock_nanosleep(CLOCK_MONOTONIC, TIMER_ABSTIME, &deadline, nullptr) == EINTR) {
    }
}

// A method that hands the call to the file's base methods.
#define TOVIK_FORWARD(name) \
    [](sqlite3_file* f, auto... a) { return wrapped(f)->base_methods->name(wrapped(f)->base(), a...); }

// The wrapper's methods for one set of base methods: the same version and the same
// methods present, each handing on, the flush waiting after it.
inline sqlite3_io_methods wrapping_methods(const sqlite3_io_methods& base) {
    sqlite3_io_methods methods = base;
    methods.xClose = TOVIK_FORWARD(xClose);
    methods.xRead = TOVIK_FORWARD(xRead);
    methods.xWrite = TOVIK_FORWARD(xWrite);
    methods.xTruncate = TOVIK_FORWARD(xTruncate);
    methods.xSync = [](sqlite3_file* f, int flags) {
        const int code = wrapped(f)->base_methods->xSync(wrapped(f)->base(), flags);
        wait_after_flush();
        return code;
    };
    methods.xFileSize = TOVIK_FORWARD(xFileSize);
    methods.xLock = TOVIK_FORWARD(xLock);
    methods.xUnlock = TOVIK_FORWARD(xUnlock);
    methods.xCheckReservedLock = TOVIK_FORWARD(xCheckReservedLock);
    methods.xFileControl = TOVIK_FORWARD(xFileControl);
    methods.xSectorSize = TOVIK_FORWARD(xSectorSize);
    methods.xDeviceCharacteristics = TOVIK_FORWARD(xDeviceCharacteristics);
    if (base.iVersion >= 2 && base.xShmMap) {
        methods.xShmMap = TOVIK_FORWARD(xShmMap);
        methods.xShmLock = TOVIK_FORWARD(xShmLock);
        methods.xShmBarrier = [](sqlite3_file* f) { wrapped(f)->base_methods->xShmBarrier(wrapped(f)->base()); };
        methods.xShmUnmap = TOVIK_FORWARD(xShmUnmap);
    }
    if (base.iVersion >= 3 && base.xFetch) {
        methods.xFetch = TOVIK_FORWARD(xFetch);
        methods.xUnfetch = TOVIK_FORWARD(xUnfetch);
    }
    return methods;
}

#undef TOVIK_FORWARD

// One wrapping set for each set of base methods met, made when first met; opens come
// from any thread.
inline const sqlite3_io_methods* wrapping_methods_for(const sqlite3_io_methods* base) {
    static std::mutex mutex;
    static std::map<const sqlite3_io_methods*, std::unique_ptr<sqlite3_io_methods>> sets;
    std::lock_guard lock(mutex);
    auto& set = sets[base];
    if (!set)
        set = std::make_unique<sqlite3_io_methods>(wrapping_methods(*base));
    return set.get();
}

inline int wrapped_open(sqlite3_vfs*, const char* name, sqlite3_file* file, int flags, int* out_flags) {
    WrappedFile* file_of_ours = wrapped(file);
    file_of_ours->self.pMethods = nullptr;
    file_of_ours->base_methods = nullptr;
    const int code = g_base->xOpen(g_base, name, file_of_ours->base(), flags, out_flags);
    const sqlite3_io_methods* base = file_of_ours->base()->pMethods;
    if (base == nullptr)
        return code;
    // The base file needs closing whenever it has methods, even after a failed open.
    file_of_ours->base_methods = base;
    file_of_ours->self.pMethods = wrapping_methods_for(base);
    return code;
}

}  // namespace slower_flush_detail

// The extra wait of every flush in microseconds, 0 when none was asked for. Installs the
// file system on its first call.
inline long slower_flush_wait_us() {
    namespace d = slower_flush_detail;
    static const long wait_us = [] {
        const char* text = std::getenv("TOVIK_BENCH_FLUSH_WAIT_US");
        const long us = text ? std::strtol(text, nullptr, 10) : 0;
        if (us <= 0)
            return 0L;
        // A sleep of tens of microseconds would otherwise end up to 50 µs late.
        prctl(PR_SET_TIMERSLACK, 1UL);
        d::g_wait_ns = us * 1000;
        d::g_base = sqlite3_vfs_find(nullptr);
        d::g_vfs = *d::g_base;
        d::g_vfs.zName = "tovik-bench-slower-flush";
        d::g_vfs.szOsFile = static_cast<int>(sizeof(d::WrappedFile)) + d::g_base->szOsFile;
        d::g_vfs.xOpen = d::wrapped_open;
        sqlite3_vfs_register(&d::g_vfs, 1);
        return us;
    }();
    return wait_us;
}

}  // namespace tovik::bench
