#pragma once
// The link-opener plugin: hands a link to the system's default handler for it.

#include <string_view>

#include "support/result.h"

namespace tovik::platform::shell {

// The shell command by which a page's link-opener script asks for a link to be opened,
// with the argument `url`. The window capabilities decide which pages may send it.
inline constexpr std::string_view k_open_link_command = "plugin:shell|open";

class LinkOpener {
public:
    virtual ~LinkOpener() = default;

    // Asks the system to open `url` with its default handler, naming no program. The
    // text is passed unchanged: callers decide which links may be opened. Fails with the
    // system's own description. Any thread.
    virtual Result<> open(std::string_view url) = 0;
};

}  // namespace tovik::platform::shell
