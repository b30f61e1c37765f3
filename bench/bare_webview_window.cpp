// bare_webview_window
//
// The yardstick of desktop_start_bench: a bare GTK window with one WebKitGTK web view that
// loads a small static page. When the page has painted its first frame (two animation
// frames after it ran) it posts a message, and the program prints "painted" and keeps
// the window open until it is ended. It runs with the program's own settings for its
// pages: the heap keeps freed memory as the program's does, and the web view paints
// without hardware acceleration, as the program's app pages do, in a window of the
// workspace window's size.

#include <cstdio>

#include <gtk/gtk.h>
#include <webkit2/webkit2.h>

#include "platform/memory_reuse.h"

namespace {

constexpr const char* static_page = R"(<!doctype html><html><head><meta charset="utf-8"><title>Bare window</title>
<style>body{font:16px sans-serif;margin:40px;background:#f7f4ee;color:#17231e}</style></head>
<body><h1>Getting things ready</h1><p>A static page in a bare window.</p>
<script>requestAnimationFrame(() => requestAnimationFrame(() => window.webkit.messageHandlers.bench.postMessage('painted')));</script>
</body></html>)";

void on_painted(WebKitUserContentManager*, WebKitJavascriptResult*, gpointer) {
    std::puts("painted");
    std::fflush(stdout);
}

}  // namespace

int main(int argc, char** argv) {
    tovik::platform::keep_freed_memory_for_reuse();
    gtk_init(&argc, &argv);
    WebKitUserContentManager* content = webkit_user_content_manager_new();
    g_signal_connect(content, "script-message-received::bench", G_CALLBACK(on_painted), nullptr);
    webkit_user_content_manager_register_script_message_handler(content, "bench");
    GtkWidget* view = webkit_web_view_new_with_user_content_manager(content);
    webkit_settings_set_hardware_acceleration_policy(webkit_web_view_get_settings(WEBKIT_WEB_VIEW(view)),
                                                     WEBKIT_HARDWARE_ACCELERATION_POLICY_NEVER);
    GtkWidget* window = gtk_window_new(GTK_WINDOW_TOPLEVEL);
    // The size the workspace window opens at: both paint the same number of pixels.
    gtk_window_set_default_size(GTK_WINDOW(window), 1440, 940);
    gtk_container_add(GTK_CONTAINER(window), view);
    g_signal_connect(window, "destroy", G_CALLBACK(gtk_main_quit), nullptr);
    webkit_web_view_load_html(WEBKIT_WEB_VIEW(view), static_page, "about:blank");
    gtk_widget_show_all(window);
    gtk_main();
    return 0;
}
