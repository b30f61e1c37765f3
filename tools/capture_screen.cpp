// capture_screen OUTPUT.png
//
// Writes what the X display of $DISPLAY shows (its whole root window) as a PNG. The
// desktop smoke test uses it to photograph the booted workspace window under Xvfb.

#include <cstdio>

#include <gtk/gtk.h>

int main(int argc, char** argv) {
    if (argc != 2) {
        std::fputs("usage: capture_screen OUTPUT.png\n", stderr);
        return 2;
    }
    if (!gtk_init_check(nullptr, nullptr)) {
        std::fputs("capture_screen: no display\n", stderr);
        return 1;
    }
    GdkWindow* root = gdk_get_default_root_window();
    GdkPixbuf* picture = gdk_pixbuf_get_from_window(root, 0, 0, gdk_window_get_width(root),
                                                    gdk_window_get_height(root));
    if (picture == nullptr) {
        std::fputs("capture_screen: the screen could not be read\n", stderr);
        return 1;
    }
    GError* error = nullptr;
    bool saved = gdk_pixbuf_save(picture, argv[1], "png", &error, nullptr);
    g_object_unref(picture);
    if (!saved) {
        std::fprintf(stderr, "capture_screen: %s\n", error->message);
        g_error_free(error);
        return 1;
    }
    return 0;
}
