#include "browser/pane/sign_in_windows.h"

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <limits>

#include "browser/websites/browser_scope.h"
#include "browser/pane/page_load_state.h"
#include "browser/profiles/profiles.h"
#include "ipc/blocking_pool.h"
#include "ipc/origin_gate.h"
#include "ipc/window_labels.h"
#include "json/writer.h"
#include "store/time_and_ids/ids.h"
#include "support/website_words.h"
#include "support/url.h"

namespace tovik::browser {

namespace {

constexpr platform::shell::Size k_sign_in_size{560, 720};
constexpr platform::shell::Size k_sign_in_least_size{420, 560};

// Sites move their windows after opening them; the window is put back a few times, by
// delays that are the application's work, so that none outlives it.
void place_again_later(const platform::shell::AppHandle& app, const std::string& label) {
    for (int milliseconds : {40, 200, 800})
        ipc::run_blocking_after(app, std::chrono::milliseconds(milliseconds),
                                [weak = platform::shell::WeakAppHandle(app), label] {
                                    platform::shell::AppHandle live = weak.lock();
                                    if (!live.valid())
                                        return;
                                    live.shell().post_to_main([weak, label] {
                                        if (platform::shell::AppHandle shown = weak.lock(); shown.valid())
                                            place_sign_in_window(shown.shell(), label);
                                    });
                                });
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
    // The title is the website's own words: bounded, and without characters that reorder
    // or hide the rest of the window's title.
    const std::string words = support::website_words(title);
    if (!words.empty())
        (void)shell.set_title(label, words + " \u2014 Tovik");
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
    // The window's handlers are kept by the window, which the application owns: they hold
    // it weakly, or the application would own itself and outlive its owner.
    const platform::shell::WeakAppHandle weak(app);
    options.navigation_filter = [weak, profile = std::string(profile_id)](std::string_view address) {
        return is_navigation_allowed(weak.lock(), profile, address);
    };
    options.title_observer = [weak, label](std::string_view title) {
        if (platform::shell::AppHandle live = weak.lock(); live.valid())
            on_sign_in_title_changed(live.shell(), label, title);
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
    // Kept by the pane, which the application owns: a full handle here would make the
    // application own itself, so that it, its shell and its windows outlived their owner.
    return [weak = platform::shell::WeakAppHandle(app), profile_id = std::move(profile_id)](
               platform::shell::Shell&,
               const platform::shell::NewWindowRequest& request) -> std::optional<platform::shell::WindowOptions> {
        platform::shell::AppHandle app = weak.lock();
        if (!app.valid())
            return std::nullopt;
        // A window a task's click opens is not the task's to follow: none opens, and the
        // click's page is told which, so that the click names it, and fails saying so
        // when the window was all the click did.
        if (click_under_way(profile_id)) {
            std::string sentence;
            json::write_string(sentence, refused_window_sentence(request.url));
            (void)app.shell().evaluate_script(ipc::focused_site_label(profile_id),
                                              "if (typeof window.__tovikWindowRefused === 'function') "
                                              "window.__tovikWindowRefused(" + sentence + ");");
            return std::nullopt;
        }
        return open_sign_in_window(app, profile_id, request);
    };
}

}  // namespace tovik::browser
