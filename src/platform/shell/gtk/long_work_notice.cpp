#include "platform/shell/gtk/long_work_notice.h"

#include <condition_variable>
#include <cstdio>
#include <mutex>
#include <string>
#include <thread>

#include <gtk/gtk.h>

namespace tovik::platform::shell::gtk {
namespace {

struct WorkState {
    std::mutex mutex;
    std::condition_variable ended_signal;
    bool ended = false;  // guarded by mutex
};

bool has_ended(WorkState& state) {
    std::lock_guard lock(state.mutex);
    return state.ended;
}

GtkWidget* notice_window(const std::string& line) {
    GtkWidget* window = gtk_window_new(GTK_WINDOW_TOPLEVEL);
    gtk_window_set_title(GTK_WINDOW(window), "Tovik");
    // Shown while the program starts, before its own window: a splash screen.
    gtk_window_set_type_hint(GTK_WINDOW(window), GDK_WINDOW_TYPE_HINT_SPLASHSCREEN);
    gtk_window_set_position(GTK_WINDOW(window), GTK_WIN_POS_CENTER);
    gtk_window_set_resizable(GTK_WINDOW(window), FALSE);
    gtk_window_set_deletable(GTK_WINDOW(window), FALSE);
    // The window manager's close button is gone, but a close request may still come.
    g_signal_connect(window, "delete-event", G_CALLBACK(gtk_true), nullptr);
    GtkWidget* row = gtk_box_new(GTK_ORIENTATION_HORIZONTAL, 12);
    gtk_container_set_border_width(GTK_CONTAINER(row), 20);
    GtkWidget* spinner = gtk_spinner_new();
    gtk_spinner_start(GTK_SPINNER(spinner));
    GtkWidget* label = gtk_label_new(line.c_str());
    gtk_label_set_line_wrap(GTK_LABEL(label), TRUE);
    gtk_label_set_max_width_chars(GTK_LABEL(label), 48);
    gtk_box_pack_start(GTK_BOX(row), spinner, FALSE, FALSE, 0);
    gtk_box_pack_start(GTK_BOX(row), label, TRUE, TRUE, 0);
    gtk_container_add(GTK_CONTAINER(window), row);
    gtk_widget_show_all(window);
    return window;
}

}  // namespace

void run_with_notice(const std::function<void()>& work, std::string_view line, std::chrono::milliseconds delay) {
    WorkState state;
    std::thread worker([&work, &state] {
        work();
        {
            std::lock_guard lock(state.mutex);
            state.ended = true;
        }
        state.ended_signal.notify_all();
        // Wakes the notice's loop, if it waits in one, to see that the work has ended.
        g_main_context_wakeup(nullptr);
    });
    {
        std::unique_lock lock(state.mutex);
        state.ended_signal.wait_for(lock, delay, [&state] { return state.ended; });
        if (state.ended) {
            lock.unlock();
            worker.join();
            return;
        }
    }
    const std::string text(line);
    std::fprintf(stderr, "%s\n", text.c_str());
    std::fflush(stderr);
    if (gtk_init_check(nullptr, nullptr)) {
        GtkWidget* window = notice_window(text);
        while (!has_ended(state))
            g_main_context_iteration(nullptr, TRUE);
        gtk_widget_destroy(window);
        // The window goes from the screen before the program's own opens.
        while (gtk_events_pending())
            gtk_main_iteration();
    }
    worker.join();
}

}  // namespace tovik::platform::shell::gtk
