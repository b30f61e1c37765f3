#pragma once
// The GTK main thread: which one it is, and how other threads hand work to it.

#include <functional>

namespace tovik::platform::shell::gtk {

// Marks the calling thread as the main thread. Called once, by GtkShell::create.
void mark_main_thread();
bool on_main_thread();

// Runs `task` now when called on the main thread, else queues it for the main loop.
void run_on_main(std::function<void()> task);
// Always queues `task` for the main loop, behind what is queued already. Any thread.
void queue_on_main(std::function<void()> task);

}  // namespace tovik::platform::shell::gtk
