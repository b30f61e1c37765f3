#include "platform/shell/gtk/start_failure_dialog.h"

#include <string>

#include <gtk/gtk.h>

#include "platform/no_room_text.h"
#include "platform/shell/gtk/termination_watch.h"
#include "platform/termination_signals.h"

namespace tovik::platform::shell::gtk {

std::string start_failure_dialog_text(const Error& sentence) {
    if (!sentence.is(ErrorKind::no_room))
        return sentence;
    return sentence + "\n\n" + no_room_text("start Tovik again");
}

void show_start_failure_dialog(const Error& sentence) {
    // A request to end the program (SIGTERM, SIGINT, SIGHUP) closes the dialog, or keeps it from
    // showing: the program ends with the start's code either way.
    if (termination_requested() || !gtk_init_check(nullptr, nullptr))
        return;
    const std::string text = start_failure_dialog_text(sentence);
    // No window of the program is left to own the dialog: it stands on its own.
    GtkWidget* dialog = gtk_message_dialog_new(nullptr, GTK_DIALOG_MODAL, GTK_MESSAGE_ERROR, GTK_BUTTONS_CLOSE,
                                               "Tovik could not start");
    gtk_message_dialog_format_secondary_text(GTK_MESSAGE_DIALOG(dialog), "%s", text.c_str());
    gtk_window_set_title(GTK_WINDOW(dialog), "Tovik");
    gtk_window_set_position(GTK_WINDOW(dialog), GTK_WIN_POS_CENTER);
    gtk_window_set_keep_above(GTK_WINDOW(dialog), TRUE);
    {
        const TerminationWatch closes([dialog] { gtk_dialog_response(GTK_DIALOG(dialog), GTK_RESPONSE_CLOSE); });
        gtk_dialog_run(GTK_DIALOG(dialog));
    }
    gtk_widget_destroy(dialog);
    // The dialog's window goes from the screen before the program ends.
    while (gtk_events_pending())
        gtk_main_iteration();
}

}  // namespace tovik::platform::shell::gtk
