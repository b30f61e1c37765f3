// Closes the program's shown window on the X server of DISPLAY as a window manager's
// close button does, for the page tests that drive the real window: the one titled as the
// first argument says, or without one the first one shown. Answers 1 when no such window
// is shown.

#include <cstdio>
#include <cstdlib>

#include "x_window_properties.h"

namespace {

bool close_sent = false;

// Once the close is sent, the program can end, and its private display with it, before this
// tool has let go of the display (on a loaded machine it may not run again for a while): the
// close was delivered. A display lost before then is a failure.
int on_display_lost(::Display*) {
    if (close_sent)
        std::_Exit(0);
    std::fputs("The X display went away before the close was sent.\n", stderr);
    std::_Exit(1);
}

}  // namespace

int main(int argc, char** argv) {
    XSetIOErrorHandler(on_display_lost);
    ::Display* x = XOpenDisplay(nullptr);
    if (x == nullptr) {
        std::fputs("No X display to close the window on.\n", stderr);
        return 1;
    }
    auto shown = argc > 1 ? tovik::testing::find_shown_window_titled(x, argv[1])
                          : tovik::testing::find_shown_window(x, "_NET_WM_WINDOW_TYPE_NORMAL");
    if (!shown) {
        std::fputs("No window of the program is shown.\n", stderr);
        XCloseDisplay(x);
        return 1;
    }
    tovik::testing::ask_to_close(x, shown->window);
    close_sent = true;
    XCloseDisplay(x);
    return 0;
}
