#include "browser/pane/sign_in_windows.h"

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <limits>
#include <thread>

#include "browser/websites/browser_scope.h"
#include "browser/profiles/profiles.h"
#include "ipc/origin_gate.h"
#include "ipc/window_labels.h"
#include "store/time_and_ids/ids.h"
#include "support/text.h"
#include "support/url.h"

namespace tovik::browser {

namespace {

constexpr platform::shell::Size k_sign_in_size{560, 720};
constexpr platform::shell::Size k_sign_in_least_size{420, 560};

// Sites move their windows after opening them; the window is put back a few times.
void place_again_later(const platform::shell::AppHandle& app, std::string label) {
    std::thread([app, label = std::move(label)] {
        for (int milliseconds : {40, 160, 600}) {
            std::this_thread::sleep_for(std::chrono::milliseconds(milliseconds));
            app.shell().post_to_main([app, label] { place_sign_in_window(app.shell(), label); });
        }
    }).detach();
}

}  // namespace

void place_sign_in_window(platform::shell::Shell& shell, std::string_view label) {
    auto workspace = shell.window_frame(ipc::workspace_window_label);
    auto window = shell.window_frame(label);
    if (!workspace || !window)
        return;
    const std::int64_t offset =
        (static_cast<std::int64_t>(workspace->size.width) - static_cast<std::int64_t>(window->size.width)) / 2;
    const std::int64_t x = std::clamp<std::int64_t>(workspace->position.x + offset,
                                                    std::numeric_limits<std::int32_t>::min(),
                                                    std::numeric_limits<std::int32_t>::max());
    (void)shell.move_window(label, {static_cast<int>(x), workspace->position.y});
}

void on_sign_in_title_changed(platform::shell::Shell& shell, std::string_view label, std::string_view title) {
    const std::string_view trimmed = support::trim_white_space(title);
    if (!trimmed.empty())
        (void)shell.set_title(label, std::string(trimmed) + " \u2014 Tovik");
    place_sign_in_window(shell, label);
}

std::optional<platform::shell::WindowOptions> open_sign_in_window(const platform::shell::AppHandle& app,
                                                                  std::string_view profile_id,
                                                                  const platform::shell::NewWindowRequest& request) {
    auto url = support::Url::parse(request.url);
    if (!url || (url->scheme() != "http" && url->scheme() != "https"))
        return std::nullopt;
    if (!is_navigation_allowed(app, profile_id, request.url))
        return std::nullopt;
    platform::shell::Shell& shell = app.shell();
    if (!shell.find_window(ipc::workspace_window_label))
        return std::nullopt;
    auto data_directory = browser_profile_data_directory(profile_id);
    if (!data_directory)
        return std::nullopt;

    const std::string label = ipc::focused_auth_label(profile_id) + store::new_id("window");
    platform::shell::WindowOptions options;
    options.label = label;
    options.title = "Sign in \u2014 Tovik";
    options.size = k_sign_in_size;
    options.min_size = k_sign_in_least_size;
    // The shell shows the window once its page is ready, after the first placement.
    options.visibility = platform::shell::Visibility::Visible;
    options.owner = std::string(ipc::workspace_window_label);
    options.data_directory = *data_directory;
    // Kept by the window, which the application owns: a full handle would make the
    // application own itself.
    options.navigation_filter = [weak = platform::shell::WeakAppHandle(app),
                                 profile = std::string(profile_id)](std::string_view address) {
        return is_navigation_allowed(weak.lock(), profile, address);
    };
    options.title_observer = [app, label](std::string_view title) {
        on_sign_in_title_changed(app.shell(), label, title);
    };
    options.build_failure_observer = [](std::string_view) {
        std::fputs("[focused-auth] Could not create the sign-in window.\n", stderr);
    };
    // The window exists once the shell has made it from these options, after this call.
    shell.post_to_main([app, label] {
        place_sign_in_window(app.shell(), label);
        place_again_later(app, label);
    });
    return options;
}

std::function<std::optional<platform::shell::WindowOptions>(platform::shell::Shell&,
                                                            const platform::shell::NewWindowRequest&)>
sign_in_window_handler(const platform::shell::AppHandle& app, std::string profile_id) {
    return [app, profile_id = std::move(profile_id)](platform::shell::Shell&,
                                                     const platform::shell::NewWindowRequest& request) {
        return open_sign_in_window(app, profile_id, request);
    };
}

}  // namespace tovik::browser
