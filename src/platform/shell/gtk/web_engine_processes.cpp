#include "platform/shell/gtk/web_engine_processes.h"

#include <dirent.h>
#include <fcntl.h>
#include <unistd.h>

#include <cctype>
#include <cstdlib>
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
};

// The state and parent of process `pid` from /proc/{pid}/stat, or nothing once it is gone.
// The command name in parentheses may hold spaces and parentheses, so the fields are read
// after the last ')'.
// A process that ends while its file is read makes the read fail (ESRCH), which a file
// stream would throw out of its buffer, ending this program: the file is read from its
// descriptor, and a failed read counts as a process gone.
std::optional<ProcessState> process_state(pid_t pid) {
    const int descriptor = ::open(("/proc/" + std::to_string(pid) + "/stat").c_str(), O_RDONLY | O_CLOEXEC);
    if (descriptor < 0)
        return std::nullopt;
    auto read = read_to_end(descriptor);
    ::close(descriptor);
    if (!read)
        return std::nullopt;
    const std::string& text = *read;
    auto name_end = text.rfind(')');
    if (name_end == std::string::npos || name_end + 4 >= text.size())
        return std::nullopt;
    ProcessState state;
    state.state = text[name_end + 2];
    state.parent = static_cast<pid_t>(std::strtol(text.c_str() + name_end + 4, nullptr, 10));
    return state;
}

// Whether `pid` runs one of WebKit's own programs (WebKitNetworkProcess, WebKitWebProcess,
// WebKitGPUProcess ...), as its executable's name tells.
bool runs_web_engine_program(pid_t pid) {
    std::error_code error;
    auto program = std::filesystem::read_symlink("/proc/" + std::to_string(pid) + "/exe", error);
    return !error && program.filename().string().starts_with("WebKit");
}

// The WebKit processes among this program's children that have not ended.
std::vector<pid_t> live_web_engine_children() {
    std::vector<pid_t> found;
    DIR* folder = ::opendir("/proc");
    if (!folder)
        return found;
    const pid_t self = ::getpid();
    while (const dirent* entry = ::readdir(folder)) {
        if (!std::isdigit(static_cast<unsigned char>(entry->d_name[0])))
            continue;
        const pid_t pid = static_cast<pid_t>(std::strtol(entry->d_name, nullptr, 10));
        auto state = process_state(pid);
        if (state && state->parent == self && state->state != 'Z' && runs_web_engine_program(pid))
            found.push_back(pid);
    }
    ::closedir(folder);
    return found;
}

bool engine_process_has_ended(pid_t pid) {
    auto state = process_state(pid);
    return !state || state->state == 'Z' || state->parent != ::getpid();
}

}  // namespace

void wait_for_web_engine_processes(std::chrono::milliseconds bound) {
    const auto deadline = std::chrono::steady_clock::now() + bound;
    std::vector<pid_t> waiting = live_web_engine_children();
    while (!waiting.empty() && std::chrono::steady_clock::now() < deadline) {
        // WebKit tells its processes to end from the main loop's sources, which no longer
        // run once the application's loop has ended.
        while (g_main_context_iteration(nullptr, FALSE)) {
        }
        std::erase_if(waiting, [](pid_t pid) { return engine_process_has_ended(pid); });
        if (!waiting.empty())
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
}

}  // namespace tovik::platform::shell::gtk
