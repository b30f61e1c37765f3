#include "platform/shell/gio_link_opener.h"

#include <string>

#include <gio/gio.h>

#include "platform/glib_error.h"

namespace tovik::platform::shell {

Result<> GioLinkOpener::open(std::string_view url) {
    std::string text(url);
    GErrorHolder error;
    if (!g_app_info_launch_default_for_uri(text.c_str(), nullptr, error.out()))
        return fail(message_from(error.error));
    return {};
}

}  // namespace tovik::platform::shell
