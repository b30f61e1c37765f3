#pragma once
// The clipboard plugin over the GTK clipboard of the default display.

#include "platform/shell/clipboard.h"

namespace tovik::platform::shell::gtk {

// Requires: GTK initialised (GtkShell::create). Main thread.
class GtkClipboard final : public Clipboard {
public:
    // Fails with "No display is available for the clipboard." without a display.
    Result<> write_text(std::string_view text) override;
};

}  // namespace tovik::platform::shell::gtk
