#pragma once
// The link opener of the desktop program, over GIO's default-application lookup. Needs
// no window toolkit.

#include "platform/shell/link_opener.h"

namespace tovik::platform::shell {

class GioLinkOpener final : public LinkOpener {
public:
    // g_app_info_launch_default_for_uri; its GError message is the failure text, except
    // where no program handles the address's scheme, which is said as a sentence.
    Result<> open(std::string_view url) override;
};

}  // namespace tovik::platform::shell
