#pragma once
// The pointer as the X server moves and presses it, at points of the screen (XTest), for the
// tests that drive the real windows under Xvfb. Include it after every other header: Xlib's
// macros (None, Status, Bool) would rename what later headers declare.

#include <X11/Xlib.h>
#include <X11/extensions/XTest.h>

namespace tovik::testing {

class ScreenPointer {
public:
    ScreenPointer() : m_display(XOpenDisplay(nullptr)) {}
    ~ScreenPointer() {
        if (m_display != nullptr)
            XCloseDisplay(m_display);
    }
    ScreenPointer(const ScreenPointer&) = delete;
    ScreenPointer& operator=(const ScreenPointer&) = delete;

    // Whether the display could be opened; nothing else may be called when it could not.
    bool ready() const { return m_display != nullptr; }
    void move(int x, int y) {
        XTestFakeMotionEvent(m_display, -1, x, y, CurrentTime);
        XFlush(m_display);
    }
    void press() {
        XTestFakeButtonEvent(m_display, 1, True, CurrentTime);
        XFlush(m_display);
    }
    void release() {
        XTestFakeButtonEvent(m_display, 1, False, CurrentTime);
        XFlush(m_display);
    }
    void click(int x, int y) {
        move(x, y);
        press();
        release();
    }

private:
    ::Display* m_display;
};

}  // namespace tovik::testing
