#include "platform/shell/gtk/engine_dialogs.h"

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

}  // namespace

void connect_engine_dialogs(View* view) {
    if (!view->website_pane || !view->script_dialog_observer)
        return;
    g_signal_connect(view->web_view, "script-dialog", G_CALLBACK(on_script_dialog), view);
    g_signal_connect(view->web_view, "print", G_CALLBACK(on_print), view);
    g_signal_connect(view->web_view, "run-file-chooser", G_CALLBACK(on_run_file_chooser), view);
    g_signal_connect(view->web_view, "permission-request", G_CALLBACK(on_permission_request), view);
    g_signal_connect(view->web_view, "run-color-chooser", G_CALLBACK(on_run_color_chooser), view);
}

}  // namespace tovik::platform::shell::gtk
