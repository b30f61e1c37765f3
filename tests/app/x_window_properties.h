#pragma once
// Finding the windows the real program shows on an X server and reading their properties,
// for the tests that look at them. Xlib's macros (None, Bool, Status...) come with this header: a
// test file includes it last, and is left out of the unity build.

#include <optional>
#include <string>
#include <vector>

#include <X11/Xatom.h>
#include <X11/Xlib.h>

namespace tovik::testing {

// The atoms a window's property holds, empty when it has none.
inline std::vector<Atom> atom_property(::Display* x, ::Window window, const char* name) {
    Atom type = 0;
    int format = 0;
    unsigned long count = 0;
    unsigned long after = 0;
    unsigned char* data = nullptr;
    std::vector<Atom> atoms;
    if (XGetWindowProperty(x, window, XInternAtom(x, name, False), 0, 16, False, XA_ATOM, &type, &format, &count,
                           &after, &data) == Success &&
        data != nullptr) {
        if (format == 32)
            atoms.assign(reinterpret_cast<Atom*>(data), reinterpret_cast<Atom*>(data) + count);
        XFree(data);
    }
    return atoms;
}

inline std::string utf8_property(::Display* x, ::Window window, const char* name) {
    Atom type = 0;
    int format = 0;
    unsigned long count = 0;
    unsigned long after = 0;
    unsigned char* data = nullptr;
    std::string text;
    if (XGetWindowProperty(x, window, XInternAtom(x, name, False), 0, 1024, False,
                           XInternAtom(x, "UTF8_STRING", False), &type, &format, &count, &after, &data) == Success &&
        data != nullptr) {
        text.assign(reinterpret_cast<char*>(data), count);
        XFree(data);
    }
    return text;
}

// A top-level window on the screen and its title.
struct ShownWindow {
    ::Window window = 0;
    std::string title;
};

// The first viewable top-level window, from the bottom of the stack up, for which
// `wanted(window)` holds. Without a window manager, GTK's windows are children of the root
// window itself.
template <class Wanted>
std::optional<ShownWindow> first_shown_window(::Display* x, Wanted wanted) {
    ::Window root = 0;
    ::Window parent = 0;
    ::Window* children = nullptr;
    unsigned int count = 0;
    if (!XQueryTree(x, DefaultRootWindow(x), &root, &parent, &children, &count))
        return std::nullopt;
    std::optional<ShownWindow> found;
    // A window may go between the query of the tree and the reading of its attributes and
    // properties, which then fail with an error that Xlib's own handler would end the test
    // for; such a window is one that is not shown.
    auto* const previous = XSetErrorHandler([](::Display*, XErrorEvent*) { return 0; });
    for (unsigned int i = 0; i < count && !found; ++i) {
        XWindowAttributes attributes;
        if (XGetWindowAttributes(x, children[i], &attributes) && attributes.map_state == IsViewable &&
            wanted(children[i]))
            found = ShownWindow{children[i], utf8_property(x, children[i], "_NET_WM_NAME")};
    }
    if (children != nullptr)
        XFree(children);
    XSync(x, False);
    XSetErrorHandler(previous);
    return found;
}

// The first shown top-level window whose window type GTK set to the atom named `type`
// (_NET_WM_WINDOW_TYPE_DIALOG, _NET_WM_WINDOW_TYPE_SPLASH...).
inline std::optional<ShownWindow> find_shown_window(::Display* x, const char* type) {
    const Atom wanted = XInternAtom(x, type, False);
    return first_shown_window(x, [&](::Window window) {
        for (Atom window_type : atom_property(x, window, "_NET_WM_WINDOW_TYPE"))
            if (window_type == wanted)
                return true;
        return false;
    });
}

// The first shown top-level window titled `title`.
inline std::optional<ShownWindow> find_shown_window_titled(::Display* x, const std::string& title) {
    return first_shown_window(x, [&](::Window window) { return utf8_property(x, window, "_NET_WM_NAME") == title; });
}

// Closes the window as a window manager's close button does.
inline void ask_to_close(::Display* x, ::Window window) {
    XEvent event{};
    event.xclient.type = ClientMessage;
    event.xclient.window = window;
    event.xclient.message_type = XInternAtom(x, "WM_PROTOCOLS", False);
    event.xclient.format = 32;
    event.xclient.data.l[0] = static_cast<long>(XInternAtom(x, "WM_DELETE_WINDOW", False));
    event.xclient.data.l[1] = CurrentTime;
    XSendEvent(x, window, False, NoEventMask, &event);
    XFlush(x);
}

}  // namespace tovik::testing
