#pragma once
// A watch on a file through which a refused second start of the program asks the running
// one to bring its window to the front: the start sets the file's times, and the running
// program, told of that by the file system (inotify through GIO), brings its window
// forward. Nothing is read from the file, so what another process writes
// into it steers nothing; the file lies in the user's own data folder.

#include <filesystem>
#include <functional>

typedef struct _GFileMonitor GFileMonitor;

namespace tovik::platform::shell::gtk {

// Calls `on_request` on the main thread each time a process sets the times or the
// owner or permissions of `file` (a new file's first times too), from now until the
// object goes. Watches nothing when the file
// system cannot be watched there. Main thread, which must iterate GLib's default context.
class FrontRequestWatch {
public:
    FrontRequestWatch(const std::filesystem::path& file, std::function<void()> on_request);
    ~FrontRequestWatch();
    FrontRequestWatch(const FrontRequestWatch&) = delete;
    FrontRequestWatch& operator=(const FrontRequestWatch&) = delete;

private:
    std::function<void()> m_on_request;
    GFileMonitor* m_monitor = nullptr;  // none when nothing is watched
};

}  // namespace tovik::platform::shell::gtk
