#include "browser/focused/focused_navigation.h"

#include <array>
#include <optional>
#include <utility>

#include "browser/pane/navigation_state.h"
#include "browser/pane/page_load_state.h"
#include "browser/pane/pane_operations.h"
#include "browser/websites/browser_scope.h"
#include "browser/websites/website_origins.h"
#include "ipc/window_labels.h"
#include "store/sqlite/connection.h"
#include "support/url.h"

namespace tovik::browser {

namespace {

constexpr const char* k_not_open = "Focused browser is not open";

constexpr std::array<std::pair<std::string_view, std::string_view>, 3> k_action_scripts = {{
    {"back", "history.back()"},
    {"forward", "history.forward()"},
    {"reload", "location.reload()"},
}};

// The address of the page the pane held when that page closed with its web process: the
// view has no page whose script could reload it, and only a load of the address opens it
// again, in a fresh process. None while the pane holds a page.
std::optional<std::string> address_of_ended_page(platform::shell::Shell& shell, std::string_view profile_id) {
    auto failed = failed_page_load(profile_id);
    if (!failed || !failed->page_process_ended)
        return std::nullopt;
    auto address = shell.current_url(ipc::focused_site_label(profile_id));
    if (!address || !is_navigable_web_page(*address))
        return std::nullopt;
    return address;
}

}  // namespace

Result<std::string> check_focused_navigation(std::string_view profile_id, std::string_view url) {
    auto parsed = support::Url::parse(url);
    if (!parsed)
        return fail("Enter a valid web address");
    if (parsed->scheme() != "http" && parsed->scheme() != "https")
        return fail("Only http and https pages are supported");
    std::string address = parsed->href();
    auto connection = TRY(store::open_database());
    if (auto scope = TRY(load_browser_scope(connection, profile_id)))
        TRY(check_address_in_allowed_websites(scope->allowed_origins, address));
    return address;
}

Result<> load_in_focused_site(platform::shell::Shell& shell, std::string_view profile_id, std::string_view address) {
    const std::string site = ipc::focused_site_label(profile_id);
    if (!shell.find_window(site))
        return fail(k_not_open);
    release_page_moves(profile_id);
    return shell.load_url(site, address);
}

Result<> navigate_focused_browser(const platform::shell::AppHandle& app, std::string_view profile_id,
                                  std::string_view url) {
    const std::string address = TRY(check_focused_navigation(profile_id, url));
    return run_window_work(app, [app, id = std::string(profile_id), address] {
        return load_in_focused_site(app.shell(), id, address);
    });
}

Result<> focused_browser_action(platform::shell::Shell& shell, std::string_view profile_id, std::string_view action) {
    const std::string site = ipc::focused_site_label(profile_id);
    if (!shell.find_window(site))
        return fail(k_not_open);
    for (const auto& [name, script] : k_action_scripts)
        if (name == action) {
            // The person moves the page: one held after it kept moving by itself may go.
            release_page_moves(profile_id);
            if (name == "reload")
                if (auto address = address_of_ended_page(shell, profile_id))
                    return shell.load_url(site, *address);
            return shell.evaluate_script(site, script);
        }
    return fail("Unknown browser action");
}

}  // namespace tovik::browser
