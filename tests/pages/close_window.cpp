// Closes the program's shown window on the X server of DISPLAY as a window manager's
// close button does, for the page tests that drive the real window. Answers 1 when no
// such window is shown.

#include <cstdio>

#include "x_window_properties.h"

int main() {
    ::Display* x = XOpenDisplay(nullptr);
    if (x == nullptr) {
        std::fputs("No X display to close the window on.\n", stderr);
        return 1;
    }
    auto shown = tovik::testing::find_shown_window(x, "_NET_WM_WINDOW_TYPE_NORMAL");
    if (!shown) {
        std::fputs("No window of the program is shown.\n", stderr);
        XCloseDisplay(x);
        return 1;
    }
    tovik::testing::ask_to_close(x, shown->window);
    XCloseDisplay(x);
    return 0;
}
