#include "platform/shell/gtk/web_engine_processes.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <chrono>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include <glib.h>

#include "platform/descriptor_read.h"

namespace tovik::platform::shell::gtk {

namespace {

struct ProcessState {
    char state = 0;  // 'Z' once it has ended and waits to be reaped
    pid_t parent = 0;
    unsigned long long started = 0;  // clock ticks after the system's boot
};

// A file of /proc, or nothing. A process that ends while its file is read makes the read
// fail (ESRCH), which a file stream would throw out of its buffer, ending this program: the
// file is read from its descriptor, and a failed read counts as a process gone.
std::optional<std::string> read_proc_file(const std::string& path) {
    const int descriptor = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (descriptor < 0)
        return std::nullopt;
    auto read = read_to_end(descriptor);
    ::close(descriptor);
    if (!read)
        return std::nullopt;
    return std::move(*read);
}

// The state, parent and start of process `pid` from /proc/{pid}/stat, or nothing once it
// is gone. The command name in parentheses may hold spaces and parentheses, so the fields
// are read after the last ')'.
std::optional<ProcessState> process_state(pid_t pid) {
    auto read = read_proc_file("/proc/" + std::to_string(pid) + "/stat");
    if (!read)
        return std::nullopt;
    const std::string& text = *read;
    auto name_end = text.rfind(')');
    if (name_end == std::string::npos || name_end + 4 >= text.size())
        return std::nullopt;
    ProcessState state;
    state.state = text[name_end + 2];
    state.parent = static_cast<pid_t>(std::strtol(text.c_str() + name_end + 4, nullptr, 10));
    // The start time is the twenty-second field, the twentieth after the name.
    const char* field = text.c_str() + name_end + 2;
    for (int skipped = 0; skipped < 19 && field != nullptr; ++skipped) {
        field = std::strchr(field, ' ');
        if (field != nullptr)
            ++field;
    }
    if (field != nullptr)
        state.started = std::strtoull(field, nullptr, 10);
    return state;
}

// How long process `pid` has lived, from its start and the system's time since boot;
// nothing when either cannot be read.
std::optional<std::chrono::milliseconds> process_age(pid_t pid) {
    auto state = process_state(pid);
    const long ticks = ::sysconf(_SC_CLK_TCK);
    if (!state || state->started == 0 || ticks <= 0)
        return std::nullopt;
    auto read = read_proc_file("/proc/uptime");
    if (!read)
        return std::nullopt;
    const double up_seconds = std::strtod(read->c_str(), nullptr);
    const double started_seconds = static_cast<double>(state->started) / static_cast<double>(ticks);
    return std::chrono::milliseconds(static_cast<long long>((up_seconds - started_seconds) * 1000));
}

// WebKit's main process reads the id of a process it started from that process once it
// runs; one killed before it said it makes WebKit end this program from its main loop
// ("readPIDFromPeer: Unexpected short read", a trap). A process found that young is not
// killed before it has lived this long, nor, until it has lived the longest a start may
// take, while it may still owe its id (may_owe_its_id): on two cores shared with other work
// and disk writers, a process started as the end began had not told it after two seconds.
constexpr std::chrono::milliseconds k_launch_grace{2000};
constexpr std::chrono::milliseconds k_longest_launch{10000};

// Whether process `pid` runs more than one thread. A WebKit process still loading its
// libraries, before its own code has run (and so before it can have told its id), has only
// the one it was started with; a starved machine may keep it there past the grace above.
bool runs_its_own_code(pid_t pid) {
    auto read = read_proc_file("/proc/" + std::to_string(pid) + "/status");
    if (!read)
        return false;
    const auto field = read->find("\nThreads:");
    return field != std::string::npos && std::strtol(read->c_str() + field + 9, nullptr, 10) > 1;
}

// Whether process `pid` may not yet have told WebKit its id. WebKit gives each process it
// starts, as its last argument, the descriptor of a socket to write its id to, which the
// process closes once it has written it: while that descriptor is still a socket, the id may
// still be owed. Answers false where the arguments are not of that form.
bool may_owe_its_id(pid_t pid) {
    auto read = read_proc_file("/proc/" + std::to_string(pid) + "/cmdline");
    if (!read || read->empty())
        return false;
    std::string arguments = std::move(*read);
    if (arguments.back() == '\0')
        arguments.pop_back();
    const std::string last = arguments.substr(arguments.rfind('\0') + 1);
    if (last.empty() || !std::ranges::all_of(last, [](unsigned char c) { return std::isdigit(c) != 0; }))
        return false;
    std::error_code error;
    const auto target = std::filesystem::read_symlink("/proc/" + std::to_string(pid) + "/fd/" + last, error);
    return !error && target.string().starts_with("socket:");
}

// The name of the WebKit program `pid` runs (WebKitNetworkProcess, WebKitWebProcess,
// WebKitGPUProcess ...), as its executable's name tells, or nothing for another program.
std::optional<std::string> web_engine_program(pid_t pid) {
    std::error_code error;
    auto program = std::filesystem::read_symlink("/proc/" + std::to_string(pid) + "/exe", error);
    if (error || !program.filename().string().starts_with("WebKit"))
        return std::nullopt;
    return program.filename().string();
}

struct EngineProcess {
    pid_t pid = 0;
    bool writes_website_data = false;  // the network process
    bool killed = false;
};

// The WebKit processes among this program's children that have not ended.
std::vector<EngineProcess> live_web_engine_children() {
    std::vector<EngineProcess> found;
    DIR* folder = ::opendir("/proc");
    if (!folder)
        return found;
    const pid_t self = ::getpid();
    while (const dirent* entry = ::readdir(folder)) {
        if (!std::isdigit(static_cast<unsigned char>(entry->d_name[0])))
            continue;
        const pid_t pid = static_cast<pid_t>(std::strtol(entry->d_name, nullptr, 10));
        auto state = process_state(pid);
        if (!state || state->parent != self || state->state == 'Z')
            continue;
        if (auto program = web_engine_program(pid))
            found.push_back({pid, *program == "WebKitNetworkProcess"});
    }
    ::closedir(folder);
    return found;
}

bool engine_process_has_ended(pid_t pid) {
    auto state = process_state(pid);
    return !state || state->state == 'Z' || state->parent != ::getpid();
}

// Kills `pid` if it is still a child of this program that has not ended. GLib reaps
// WebKit's processes on a thread of its own, and a number it has reaped may be given to
// another process at once: the signal goes through a descriptor of the process, which
// names that process whatever becomes of its number, and only once the process it names
// is seen to be this program's child. (The calls are made directly: this C library's
// header declares them without C linkage.)
void kill_engine_process(pid_t pid) {
    const int process = static_cast<int>(::syscall(SYS_pidfd_open, pid, 0));
    if (process < 0)
        return;
    if (!engine_process_has_ended(pid))
        ::syscall(SYS_pidfd_send_signal, process, SIGKILL, nullptr, 0);
    ::close(process);
}

}  // namespace

void end_web_engine_processes(EngineProcessBounds bounds) {
    const auto start = std::chrono::steady_clock::now();
    // What was killed is gone within moments; the last look keeps the end from hanging
    // on a process the system does not end.
    const auto last_look = start + std::max(bounds.web_process, bounds.network_process) + std::chrono::seconds(1);
    std::vector<EngineProcess> waiting = live_web_engine_children();
    while (!waiting.empty() && std::chrono::steady_clock::now() < last_look) {
        // WebKit tells its processes to end from the main loop's sources, which no longer
        // run once the application's loop has ended. Nothing dispatched here starts a page's
        // load (the shell refused every load from the moment the end was asked for), but a
        // process WebKit started for its own needs meanwhile is waited for as the others.
        while (g_main_context_iteration(nullptr, FALSE)) {
        }
        for (const EngineProcess& found : live_web_engine_children())
            if (std::ranges::none_of(waiting, [&](const EngineProcess& known) { return known.pid == found.pid; }))
                waiting.push_back(found);
        std::erase_if(waiting, [](const EngineProcess& process) { return engine_process_has_ended(process.pid); });
        const auto waited = std::chrono::steady_clock::now() - start;
        for (EngineProcess& process : waiting) {
            const auto bound = process.writes_website_data ? bounds.network_process : bounds.web_process;
            const auto age = process_age(process.pid).value_or(k_launch_grace);
            if (!process.killed && waited >= bound && age >= k_launch_grace && runs_its_own_code(process.pid) &&
                (age >= k_longest_launch || !may_owe_its_id(process.pid))) {
                kill_engine_process(process.pid);
                process.killed = true;
            }
        }
        if (!waiting.empty())
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
}

}  // namespace tovik::platform::shell::gtk
