#pragma once
// The link-opener plugin: hands a link to the system's default handler for it.

#include <string_view>

#include "support/result.h"

namespace tovik::platform::shell {

class LinkOpener {
public:
    virtual ~LinkOpener() = default;

    // Asks the system to open `url` with its default handler, naming no program. The
    // text is passed unchanged: callers decide which links may be opened. Fails with the
    // system's own description. Any thread.
    virtual Result<> open(std::string_view url) = 0;
};

}  // namespace tovik::platform::shell
