#include "platform/shell/gio_link_opener.h"

#include <string>

#include <gio/gio.h>

#include "platform/glib_error.h"

namespace tovik::platform::shell {

namespace {

// GIO answers "Operation not supported" when no program is registered for the address's
// scheme, which tells a person neither what is missing nor what to do; every other
// refusal keeps the system's own text.
std::string refusal_text(std::string_view url, const GError* error) {
    if (error == nullptr || !g_error_matches(error, G_IO_ERROR, G_IO_ERROR_NOT_SUPPORTED))
        return message_from(error);
    if (url.starts_with("mailto:"))
        return "No email program is set up to open this address. Choose a default email program in your system "
               "settings and try again.";
    if (url.starts_with("http:") || url.starts_with("https:"))
        return "No web browser is set up to open this link. Choose a default web browser in your system settings "
               "and try again.";
    return message_from(error);
}

}  // namespace

Result<> GioLinkOpener::open(std::string_view url) {
    std::string text(url);
    GErrorHolder error;
    if (!g_app_info_launch_default_for_uri(text.c_str(), nullptr, error.out()))
        return fail(refusal_text(url, error.error));
    return {};
}

}  // namespace tovik::platform::shell
