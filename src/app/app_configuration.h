#pragma once
// The fixed description of the application that the shell receives at start-up: who it
// is, its pages' content-security policy, its window icon, the options of its plugins and
// the capabilities of its windows. Built once, read-only afterwards.

#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "app/window_capabilities.h"
#include "support/result.h"

namespace tovik::app {

struct SemanticVersion {
    int major = 0;
    int minor = 0;
    int patch = 0;
};

struct PluginOptions {
    std::string_view plugin;   // "shell"
    std::string_view options;  // JSON text, "null" for the plugin's defaults
};

struct ApplicationConfiguration {
    std::string_view product_name;  // "Tovik"
    std::string_view version;       // "0.1.0"
    SemanticVersion parsed_version;
    std::string_view identifier;    // the reverse-domain name of the data folders
    std::string_view package_name;  // "tovik"
    std::string_view description;
    std::vector<std::string_view> bundle_icons;
    // The icon of every window: 32 x 32 pixels in 8-bit RGBA, 4,096 bytes.
    std::string window_icon_rgba;
    // The policy sent with every page, before the hashes and nonces of a serve join it.
    std::string content_security_policy;
    std::vector<PluginOptions> plugins;
    // The shell opens no window by itself: the setup step opens the workspace window.
    std::vector<std::string_view> startup_windows;
};

struct ApplicationContext {
    ApplicationConfiguration configuration;
    std::span<const Capability> capabilities;
    std::size_t asset_count = 0;
};

// Builds the context from what is compiled in. Fails when the version is not a semantic
// version or the embedded user interface lacks its workspace page. Any thread; the
// program runs it on a thread with an 8 MiB stack.
Result<ApplicationContext> build_application_context();

}  // namespace tovik::app
