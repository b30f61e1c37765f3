#pragma once
// The clipboard plugin: puts text on the system clipboard.

#include <string_view>

#include "support/result.h"

namespace tovik::platform::shell {

class Clipboard {
public:
    virtual ~Clipboard() = default;

    // Replaces the clipboard's content with `text` as plain text (an empty text too).
    // Fails with the clipboard's own description. Main thread.
    virtual Result<> write_text(std::string_view text) = 0;
};

}  // namespace tovik::platform::shell
