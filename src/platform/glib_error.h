#pragma once
// The one adapter from GLib's GError to our error text. Private to src/platform/.

#include <string>

#include <glib.h>

namespace tovik::platform {

// The error's own message, or a fixed sentence when there is no error object.
// Does not free the error.
std::string message_from(const GError* error);

// Frees a GError when it goes out of scope.
struct GErrorHolder {
    GError* error = nullptr;
    GErrorHolder() = default;
    GErrorHolder(const GErrorHolder&) = delete;
    GErrorHolder& operator=(const GErrorHolder&) = delete;
    ~GErrorHolder() {
        if (error != nullptr)
            g_error_free(error);
    }
    GError** out() { return &error; }
};

}  // namespace tovik::platform
