#include "app/window_capabilities.h"

#include <array>

#include "ipc/origin_gate.h"
#include "support/url.h"

namespace tovik::app {

namespace {

constexpr std::string_view app_windows_labels[] = {"workspace-shell", "focused-shell-*"};
constexpr std::string_view app_windows_permissions[] = {"core:default",
                                                        "core:window:allow-start-dragging"};
constexpr std::string_view workspace_links_labels[] = {"workspace-shell"};
constexpr std::string_view workspace_links_permissions[] = {"shell:allow-open"};

constexpr Capability capabilities[] = {
    {"app-windows", app_windows_labels, true, app_windows_permissions},
    {"workspace-links", workspace_links_labels, true, workspace_links_permissions},
};

struct Grant {
    std::string_view permission;
    std::string_view module;
    std::string_view commands;  // separated by single blanks
};

// What each permission named above grants. The core default set is the union of the
// default sets of the nine core modules.
constexpr Grant grants[] = {
    {"core:default", "app",
     "bundle_type identifier name register_listener remove_listener version shell_version"},
    {"core:default", "event", "emit emit_to listen unlisten"},
    {"core:default", "image", "from_bytes from_path new rgba size"},
    {"core:default", "menu",
     "append create_default get insert is_checked is_enabled items new popup prepend remove "
     "remove_at set_accelerator set_as_app_menu set_as_help_menu_for_nsapp set_as_window_menu "
     "set_as_windows_menu_for_nsapp set_checked set_enabled set_icon set_text text"},
    {"core:default", "path",
     "basename dirname extname is_absolute join normalize resolve resolve_directory"},
    {"core:default", "resources", "close"},
    {"core:default", "tray",
     "get_by_id new remove_by_id set_icon set_icon_as_template set_menu "
     "set_show_menu_on_left_click set_temp_dir_path set_title set_tooltip set_visible"},
    {"core:default", "webview",
     "get_all_webviews internal_toggle_devtools webview_position webview_size"},
    {"core:default", "window",
     "available_monitors current_monitor cursor_position get_all_windows inner_position "
     "inner_size internal_toggle_maximize is_always_on_top is_closable is_decorated is_enabled "
     "is_focused is_fullscreen is_maximizable is_maximized is_minimizable is_minimized "
     "is_resizable is_visible monitor_from_point outer_position outer_size primary_monitor "
     "scale_factor theme title"},
    {"core:window:allow-start-dragging", "window", "start_dragging"},
    {"shell:allow-open", "shell", "open"},
};

constexpr std::string_view shell_command_prefix = "plugin:";

bool grants_command(std::string_view permission, std::string_view module, std::string_view command) {
    for (const auto& grant : grants) {
        if (grant.permission != permission || grant.module != module)
            continue;
        std::string_view list = grant.commands;
        while (!list.empty()) {
            std::size_t end = list.find(' ');
            if (list.substr(0, end) == command)
                return true;
            list = end == std::string_view::npos ? std::string_view{} : list.substr(end + 1);
        }
    }
    return false;
}

bool is_local_page(const std::optional<std::string>& page_url) {
    if (!page_url)
        return false;
    auto url = support::Url::parse(*page_url);
    return url && ipc::is_app_page_origin(*url);
}

}  // namespace

std::span<const Capability> window_capabilities() { return capabilities; }

bool is_shell_command(std::string_view command) { return command.starts_with(shell_command_prefix); }

bool label_matches(std::string_view pattern, std::string_view label) {
    std::size_t star = pattern.find('*');
    if (star == std::string_view::npos)
        return pattern == label;
    if (!label.starts_with(pattern.substr(0, star)))
        return false;
    label.remove_prefix(star);
    pattern.remove_prefix(star + 1);
    for (std::size_t skip = 0; skip <= label.size(); ++skip)
        if (label_matches(pattern, label.substr(skip)))
            return true;
    return false;
}

bool shell_command_allowed(std::string_view command, std::string_view window_label,
                           const std::optional<std::string>& page_url) {
    if (!is_shell_command(command))
        return false;
    std::string_view rest = command.substr(shell_command_prefix.size());
    std::size_t bar = rest.find('|');
    if (bar == std::string_view::npos)
        return false;
    std::string_view module = rest.substr(0, bar);
    std::string_view name = rest.substr(bar + 1);
    const bool local = is_local_page(page_url);
    for (const auto& capability : capabilities) {
        if (!capability.local || !local)
            continue;  // no capability admits remote pages
        bool window_fits = false;
        for (auto pattern : capability.windows)
            window_fits = window_fits || label_matches(pattern, window_label);
        if (!window_fits)
            continue;
        for (auto permission : capability.permissions)
            if (grants_command(permission, module, name))
                return true;
    }
    return false;
}

std::string shell_command_refusal(std::string_view command) {
    return "The shell command " + std::string(command) + " is not allowed in this window.";
}

}  // namespace tovik::app
