#include "platform/shell/gtk/long_work_notice.h"

#include <cstdio>
#include <mutex>
#include <optional>
#include <string>
#include <thread>

#include <gtk/gtk.h>

#include "platform/shell/gtk/termination_watch.h"
#include "platform/termination_signals.h"

namespace tovik::platform::shell::gtk {
namespace {

struct WorkState {
    std::mutex mutex;
    bool ended = false;  // guarded by mutex
};

bool has_ended(WorkState& state) {
    std::lock_guard lock(state.mutex);
    return state.ended;
}

// Asks the work to stop, once, from the notice's button or its window's close.
void ask_to_stop(std::stop_source* stop) { stop->request_stop(); }

GtkWidget* notice_window(const std::string& line, std::stop_source* stop) {
    GtkWidget* window = gtk_window_new(GTK_WINDOW_TOPLEVEL);
    gtk_window_set_title(GTK_WINDOW(window), "Tovik");
    // Shown while the program starts, before its own window: a splash screen.
    gtk_window_set_type_hint(GTK_WINDOW(window), GDK_WINDOW_TYPE_HINT_SPLASHSCREEN);
    gtk_window_set_position(GTK_WINDOW(window), GTK_WIN_POS_CENTER);
    gtk_window_set_resizable(GTK_WINDOW(window), FALSE);
    gtk_window_set_deletable(GTK_WINDOW(window), stop != nullptr);
    if (stop) {
        // Closing the window gives the wait up, as the button does; the window goes once
        // the work has returned.
        g_signal_connect_swapped(window, "delete-event", G_CALLBACK(+[](std::stop_source* source) -> gboolean {
                                     ask_to_stop(source);
                                     return TRUE;
                                 }),
                                 stop);
    } else {
        // The window manager's close button is gone, but a close request may still come.
        g_signal_connect(window, "delete-event", G_CALLBACK(gtk_true), nullptr);
    }
    GtkWidget* column = gtk_box_new(GTK_ORIENTATION_VERTICAL, 14);
    gtk_container_set_border_width(GTK_CONTAINER(column), 20);
    GtkWidget* row = gtk_box_new(GTK_ORIENTATION_HORIZONTAL, 12);
    GtkWidget* spinner = gtk_spinner_new();
    gtk_spinner_start(GTK_SPINNER(spinner));
    GtkWidget* label = gtk_label_new(line.c_str());
    gtk_label_set_line_wrap(GTK_LABEL(label), TRUE);
    gtk_label_set_max_width_chars(GTK_LABEL(label), 48);
    gtk_label_set_xalign(GTK_LABEL(label), 0.0F);
    gtk_box_pack_start(GTK_BOX(row), spinner, FALSE, FALSE, 0);
    gtk_box_pack_start(GTK_BOX(row), label, TRUE, TRUE, 0);
    gtk_box_pack_start(GTK_BOX(column), row, FALSE, FALSE, 0);
    if (stop) {
        GtkWidget* actions = gtk_button_box_new(GTK_ORIENTATION_HORIZONTAL);
        gtk_button_box_set_layout(GTK_BUTTON_BOX(actions), GTK_BUTTONBOX_END);
        GtkWidget* quit = gtk_button_new_with_mnemonic("_Quit");
        g_signal_connect_swapped(quit, "clicked", G_CALLBACK(+[](std::stop_source* source) {
                                     ask_to_stop(source);
                                 }),
                                 stop);
        gtk_container_add(GTK_CONTAINER(actions), quit);
        gtk_box_pack_start(GTK_BOX(column), actions, FALSE, FALSE, 0);
    }
    gtk_container_add(GTK_CONTAINER(window), column);
    gtk_widget_show_all(window);
    return window;
}

// Runs `work` on a thread of its own, with the notice once `delay` has passed; `stop`,
// when given, is what the notice's button and close ask, and what a request to end the
// program (SIGTERM, SIGINT, SIGHUP: termination_signals.h) asks too, before the notice shows as
// after, with or without a display. The waits iterate GLib's default context, which the
// work's end wakes, so that the descriptor of such a request is watched all along.
void run_noticed(const std::function<void()>& work, std::string_view line, std::chrono::milliseconds delay,
                 std::stop_source* stop) {
    WorkState state;
    std::thread worker([&work, &state] {
        work();
        {
            std::lock_guard lock(state.mutex);
            state.ended = true;
        }
        // Wakes the main thread, which waits in an iteration of the context, to see that
        // the work has ended.
        g_main_context_wakeup(nullptr);
    });
    std::optional<TerminationWatch> request_watch;
    if (stop) {
        if (termination_requested())
            ask_to_stop(stop);
        request_watch.emplace([stop] { ask_to_stop(stop); });
    }
    bool delay_passed = false;
    const guint delay_timer = g_timeout_add(
        static_cast<guint>(delay.count()),
        [](gpointer data) -> gboolean {
            *static_cast<bool*>(data) = true;
            return G_SOURCE_REMOVE;
        },
        &delay_passed);
    while (!has_ended(state) && !delay_passed)
        g_main_context_iteration(nullptr, TRUE);
    if (!delay_passed)
        g_source_remove(delay_timer);
    if (!has_ended(state)) {
        const std::string text(line);
        std::fprintf(stderr, "%s\n", text.c_str());
        std::fflush(stderr);
        GtkWidget* window = gtk_init_check(nullptr, nullptr) ? notice_window(text, stop) : nullptr;
        while (!has_ended(state))
            g_main_context_iteration(nullptr, TRUE);
        if (window) {
            gtk_widget_destroy(window);
            // The window goes from the screen before the program's own opens.
            while (gtk_events_pending())
                gtk_main_iteration();
        }
    }
    worker.join();
}

}  // namespace

void run_with_notice(const std::function<void()>& work, std::string_view line, std::chrono::milliseconds delay) {
    run_noticed(work, line, delay, nullptr);
}

WaitEnd run_with_quittable_notice(const std::function<void(std::stop_token)>& work, std::string_view line,
                                  std::chrono::milliseconds delay) {
    std::stop_source stop;
    run_noticed([&work, &stop] { work(stop.get_token()); }, line, delay, &stop);
    return stop.stop_requested() ? WaitEnd::quit : WaitEnd::work_ended;
}

}  // namespace tovik::platform::shell::gtk
