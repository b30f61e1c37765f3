#include "platform/shell/gtk/engine_dialogs.h"

#include <vector>

#include "platform/shell/gtk/script_dialogs.h"

namespace tovik::platform::shell::gtk {

namespace {

void tell(View* view, ScriptDialogKind kind, std::string what = {}) {
    if (view->script_dialog_observer)
        view->script_dialog_observer(ScriptDialog{.kind = kind, .message = std::move(what)});
}

gboolean on_script_dialog(WebKitWebView*, WebKitScriptDialog* dialog, gpointer data) {
    return dismiss_script_dialog(dialog, static_cast<View*>(data)->script_dialog_observer);
}

// The engine's own handler runs a print dialog in a main loop of its own, which holds the
// page's script (window.print returns only when it closes) and the program's end with it.
// Handled here, nothing is printed and the page's script goes on at once, as after Cancel.
gboolean on_print(WebKitWebView*, WebKitPrintOperation*, gpointer data) {
    tell(static_cast<View*>(data), ScriptDialogKind::print);
    return TRUE;
}

// A file chooser the engine would show for an <input type="file">: no file is chosen.
gboolean on_run_file_chooser(WebKitWebView*, WebKitFileChooserRequest* request, gpointer data) {
    webkit_file_chooser_request_cancel(request);
    tell(static_cast<View*>(data), ScriptDialogKind::file_chooser);
    return TRUE;
}

// What a permission request asks for, in the words the observer is told; empty for a request
// that a page makes without a person's knowing (the list of media devices), which is denied
// untold.
std::string asked_permission(WebKitPermissionRequest* request) {
    if (WEBKIT_IS_GEOLOCATION_PERMISSION_REQUEST(request))
        return "location";
    if (WEBKIT_IS_NOTIFICATION_PERMISSION_REQUEST(request))
        return "notifications";
    if (WEBKIT_IS_DEVICE_INFO_PERMISSION_REQUEST(request))
        return {};
    if (WEBKIT_IS_USER_MEDIA_PERMISSION_REQUEST(request)) {
        auto* media = WEBKIT_USER_MEDIA_PERMISSION_REQUEST(request);
        if (webkit_user_media_permission_is_for_display_device(media))
            return "screen";
        const bool camera = webkit_user_media_permission_is_for_video_device(media);
        const bool microphone = webkit_user_media_permission_is_for_audio_device(media);
        if (camera && microphone)
            return "camera and microphone";
        if (camera)
            return "camera";
        if (microphone)
            return "microphone";
    }
    return "permission";
}

// Nothing a person alone may allow is allowed in a task's pane: the engine's default would
// wait for an answer nobody is there to give.
gboolean on_permission_request(WebKitWebView*, WebKitPermissionRequest* request, gpointer data) {
    std::string asked = asked_permission(request);
    webkit_permission_request_deny(request);
    if (!asked.empty())
        tell(static_cast<View*>(data), ScriptDialogKind::permission, std::move(asked));
    return TRUE;
}

// A color input's chooser changes nothing on the website until a color is picked.
gboolean on_run_color_chooser(WebKitWebView*, WebKitColorChooserRequest* request, gpointer) {
    webkit_color_chooser_request_cancel(request);
    return TRUE;
}

// A file chooser of a window a page opened, which a person answers: the engine's own is
// modal, and holds every other window of the program (the workspace ignores its clicks and
// its close) until it is answered. This one is transient for its window alone and goes with
// it, however the window goes (the program's end included): the request it has not
// answered is cancelled then, as Cancel would.
struct OpenedWindowChooser {
    WebKitFileChooserRequest* request = nullptr;
    bool answered = false;
};

void on_chooser_response(GtkDialog* dialog, gint response, gpointer data) {
    auto* chooser = static_cast<OpenedWindowChooser*>(data);
    if (response == GTK_RESPONSE_ACCEPT) {
        GSList* chosen = gtk_file_chooser_get_filenames(GTK_FILE_CHOOSER(dialog));
        std::vector<const gchar*> files;
        for (GSList* file = chosen; file != nullptr; file = file->next)
            files.push_back(static_cast<const gchar*>(file->data));
        files.push_back(nullptr);
        if (files.size() > 1)
            webkit_file_chooser_request_select_files(chooser->request, files.data());
        else
            webkit_file_chooser_request_cancel(chooser->request);
        g_slist_free_full(chosen, g_free);
    } else {
        webkit_file_chooser_request_cancel(chooser->request);
    }
    chooser->answered = true;
    gtk_widget_destroy(GTK_WIDGET(dialog));
}

void on_chooser_destroyed(GtkWidget*, gpointer data) {
    auto* chooser = static_cast<OpenedWindowChooser*>(data);
    if (!chooser->answered)
        webkit_file_chooser_request_cancel(chooser->request);
    g_object_unref(chooser->request);
    delete chooser;
}

gboolean on_opened_window_file_chooser(WebKitWebView*, WebKitFileChooserRequest* request, gpointer data) {
    auto* view = static_cast<View*>(data);
    if (view->window == nullptr || view->shell->closing.stop_requested()) {
        webkit_file_chooser_request_cancel(request);
        return TRUE;
    }
    GtkWidget* dialog = gtk_file_chooser_dialog_new("Choose a file", view->window, GTK_FILE_CHOOSER_ACTION_OPEN,
                                                    "_Cancel", GTK_RESPONSE_CANCEL, "_Open", GTK_RESPONSE_ACCEPT,
                                                    nullptr);
    gtk_window_set_modal(GTK_WINDOW(dialog), FALSE);
    gtk_window_set_destroy_with_parent(GTK_WINDOW(dialog), TRUE);
    gtk_file_chooser_set_select_multiple(GTK_FILE_CHOOSER(dialog),
                                         webkit_file_chooser_request_get_select_multiple(request));
    if (GtkFileFilter* filter = webkit_file_chooser_request_get_mime_types_filter(request))
        gtk_file_chooser_set_filter(GTK_FILE_CHOOSER(dialog), filter);
    auto* chooser = new OpenedWindowChooser{.request = WEBKIT_FILE_CHOOSER_REQUEST(g_object_ref(request))};
    g_signal_connect(dialog, "response", G_CALLBACK(on_chooser_response), chooser);
    g_signal_connect(dialog, "destroy", G_CALLBACK(on_chooser_destroyed), chooser);
    gtk_widget_show(dialog);
    return TRUE;
}

// A window a page opened (a website's sign-in window) is a person's, and shows its page's
// own dialogs; but the engine's print dialog runs a main loop of its own, which holds the
// program's end (a close or SIGTERM waits for it), and its permission questions would
// wait for an answer: both are answered as in a website pane. Its file chooser is the
// person's (on_opened_window_file_chooser).
void connect_opened_window_dialogs(View* view) {
    g_signal_connect(view->web_view, "print", G_CALLBACK(on_print), view);
    g_signal_connect(view->web_view, "permission-request", G_CALLBACK(on_permission_request), view);
    g_signal_connect(view->web_view, "run-file-chooser", G_CALLBACK(on_opened_window_file_chooser), view);
}

}  // namespace

void connect_engine_dialogs(View* view, bool opened) {
    if (opened) {
        connect_opened_window_dialogs(view);
        return;
    }
    if (!view->website_pane || !view->script_dialog_observer)
        return;
    g_signal_connect(view->web_view, "script-dialog", G_CALLBACK(on_script_dialog), view);
    g_signal_connect(view->web_view, "print", G_CALLBACK(on_print), view);
    g_signal_connect(view->web_view, "run-file-chooser", G_CALLBACK(on_run_file_chooser), view);
    g_signal_connect(view->web_view, "permission-request", G_CALLBACK(on_permission_request), view);
    g_signal_connect(view->web_view, "run-color-chooser", G_CALLBACK(on_run_color_chooser), view);
}

}  // namespace tovik::platform::shell::gtk
