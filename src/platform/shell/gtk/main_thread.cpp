#include "platform/shell/gtk/main_thread.h"

#include <atomic>
#include <thread>

#include <glib.h>

namespace tovik::platform::shell::gtk {

namespace {

std::atomic<std::thread::id> main_thread_id;

}  // namespace

void mark_main_thread() { main_thread_id.store(std::this_thread::get_id()); }

bool on_main_thread() { return main_thread_id.load() == std::this_thread::get_id(); }

void run_on_main(std::function<void()> task) {
    if (on_main_thread()) {
        task();
        return;
    }
    queue_on_main(std::move(task));
}

void queue_on_main(std::function<void()> task) {
    // g_idle_add may be called from any thread; the default context belongs to GTK.
    g_idle_add_full(
        G_PRIORITY_DEFAULT,
        [](gpointer data) -> gboolean {
            (*static_cast<std::function<void()>*>(data))();
            return G_SOURCE_REMOVE;
        },
        new std::function<void()>(std::move(task)),
        [](gpointer data) { delete static_cast<std::function<void()>*>(data); });
}

}  // namespace tovik::platform::shell::gtk
