#pragma once
// The access list of the shell's own commands ("plugin:{module}|{command}"): which
// windows and pages may call which of them. The program's own commands are not in it;
// the origin gate decides those.

#include <optional>
#include <span>
#include <string>
#include <string_view>

namespace tovik::app {

struct Capability {
    std::string_view identifier;
    std::span<const std::string_view> windows;  // label patterns; "*" stands for any run
    bool local = false;                         // pages of the app origin
    std::span<const std::string_view> permissions;
};

std::span<const Capability> window_capabilities();

// True for a name in the shell's command form, "plugin:" followed by module and command.
bool is_shell_command(std::string_view command);

// Whether a page in window `window_label` showing `page_url` may call the shell command
// `command`: some capability names a matching window pattern, fits the page (local
// capabilities fit app-origin pages only) and grants the command.
bool shell_command_allowed(std::string_view command, std::string_view window_label,
                           const std::optional<std::string>& page_url);

// "The shell command {command} is not allowed in this window."
std::string shell_command_refusal(std::string_view command);

// Glob match of a window label, "*" standing for any run of characters (none included).
bool label_matches(std::string_view pattern, std::string_view label);

}  // namespace tovik::app
