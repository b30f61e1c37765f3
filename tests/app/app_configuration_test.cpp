/*
 * Builds the application context once and compares its configuration with literal values, so a
 * deliberate change to the version, identifier, policy or plugins has to be made here as well.
 */
#include <gtest/gtest.h>

#include "app/app_configuration.h"
#include "app/embedded_assets.h"

namespace tovik::app {
namespace {

TEST(AppConfiguration, DescribesTheApplicationAsBuilt) {
    auto context = build_application_context();
    // Stops the test on failure, because the next line dereferences the context.
    ASSERT_TRUE(context) << context.error();
    const auto& configuration = context->configuration;
    EXPECT_EQ(configuration.product_name, "Tovik");
    EXPECT_EQ(configuration.version, "0.1.0");
    EXPECT_EQ(configuration.parsed_version.major, 0);
    EXPECT_EQ(configuration.parsed_version.minor, 1);
    EXPECT_EQ(configuration.parsed_version.patch, 0);
    EXPECT_EQ(configuration.identifier, "app.tovik.desktop");
    EXPECT_EQ(configuration.package_name, "tovik");
    EXPECT_EQ(configuration.description, "Local-first desktop platform for persistent browser workers");
    EXPECT_TRUE(configuration.startup_windows.empty());
    // Four bytes for each pixel of a 32 by 32 icon: 4096 in all.
    EXPECT_EQ(configuration.window_icon_rgba.size(), 32u * 32u * 4u);
    EXPECT_EQ(configuration.content_security_policy,
              "default-src 'self'; script-src 'self'; style-src 'self' 'unsafe-inline'; "
              "img-src 'self' data: blob:; media-src 'self' data: blob:; "
              "connect-src 'self' ipc: http://ipc.localhost; object-src 'none'; frame-src 'none'; "
              "base-uri 'none'; form-action 'none'");
    std::vector<std::string_view> plugins;
    for (const auto& plugin : configuration.plugins)
        plugins.push_back(plugin.plugin);
    // Vector equality includes order, so this also pins "updater" at index 3, which the next check
    // reads.
    EXPECT_EQ(plugins, (std::vector<std::string_view>{"clipboard-manager", "shell", "store", "updater",
                                                      "window-state"}));
    EXPECT_EQ(configuration.plugins[3].options,
              R"({"active":false,"dialog":true,"endpoints":[],"pubkey":""})");
    EXPECT_EQ(context->capabilities.size(), 2u);
    // Measured against the embedded list itself, so adding an asset needs no new number here,
    // unlike the capabilities above.
    EXPECT_EQ(context->asset_count, asset_paths().size());
}

}  // namespace
}  // namespace tovik::app
