#include "browser/focused/focused_browser.h"

#include <algorithm>
#include <chrono>
#include <functional>
#include <memory>
#include <string>
#include <utility>

#include <nlohmann/json.hpp>

#include "browser/websites/browser_scope.h"
#include "browser/live_run_services.h"
#include "browser/pane/navigation_state.h"
#include "browser/pane/page_load_state.h"
#include "browser/pane/page_bridge.h"
#include "browser/pane/page_reports.h"
#include "browser/pane/pane_operations.h"
#include "browser/pane/pane_use.h"
#include "browser/focused/picker_events.h"
#include "browser/focused/picker_state.h"
#include "browser/profiles/profile_clearing.h"
#include "browser/pane/sign_in_windows.h"
#include "ipc/origin_gate.h"
#include "ipc/window_labels.h"
#include "json/writer.h"
#include "platform/shell/app_origin.h"
#include "store/time_and_ids/clock.h"
#include "store/sqlite/connection.h"
#include "store/sqlite/query.h"
#include "store/sqlite/statement.h"
#include "support/form_urlencoded.h"
#include "run_records/page_action_records.h"
#include "support/url.h"

namespace tovik::browser {

namespace {

constexpr std::string_view k_controls_path = "/src/browser.html";
constexpr int k_column_width = 280;
constexpr int k_header_height = 64;
constexpr int k_least_site_width = 400;
constexpr int k_least_site_height = 300;

constexpr const char* k_window_not_open = "Tovik window is not open";

// "/src/browser.html?profile={id}&worker={id}": what the controls page's location shows.
std::string browser_page_path(std::string_view profile_id, const std::optional<std::string>& worker_id) {
    std::string path(k_controls_path);
    path.append("?profile=").append(support::percent_encode_component(profile_id));
    path.append("&worker=");
    if (worker_id)
        path.append(support::percent_encode_component(*worker_id));
    return path;
}

Result<std::optional<std::string>> read_remembered_address(store::Database& connection, std::string_view profile_id) {
    auto row = TRY(store::query_row(
        connection, "SELECT current_url FROM browser_runtime_state WHERE profile_id=?1",
        [](const store::Row& row) { return row.optional_text(0); }, profile_id));
    return row ? *row : std::nullopt;
}

// The address a new pane of the profile starts at: the remembered one, except that a run
// that ended on a page its click or form post led to has its pane start at the page the
// task itself asked for (the page its actions were made on), since asking for the other
// again would be a request the task never made (a form's answer fetched anew).
Result<std::optional<std::string>> read_start_address(store::Database& connection, std::string_view profile_id) {
    auto remembered = TRY(read_remembered_address(connection, profile_id));
    if (!remembered)
        return remembered;
    auto ended = TRY(store::query_row(
        connection,
        "SELECT b.run_id FROM browser_runtime_state b JOIN worker_runs r ON r.id=b.run_id WHERE b.profile_id=?1 "
        "AND r.status IN ('completed','failed','cancelled')",
        [](const store::Row& row) { return row.text(0); }, profile_id));
    if (!ended)
        return remembered;
    if (auto task_page = TRY(run_records::read_task_page_instead_of(connection, *ended, *remembered)))
        return task_page;
    return remembered;
}

void hide_labels_with_prefix_except(platform::shell::Shell& shell, std::string_view prefix, std::string_view keep_prefix) {
    for (const std::string& label : shell.labels())
        if (label.starts_with(prefix) && !label.starts_with(keep_prefix))
            (void)shell.hide(label);
}

// Only one profile's panes and sign-in windows are shown at a time.
void hide_other_profiles(platform::shell::Shell& shell, std::string_view profile_id) {
    const std::string site = ipc::focused_site_label(profile_id);
    const std::string controls = ipc::focused_shell_label(profile_id);
    for (const std::string& label : shell.labels())
        if (label.starts_with("focused-site-") && label != site)
            (void)shell.hide(label);
    for (const std::string& label : shell.labels())
        if (label.starts_with("focused-shell-") && label != controls)
            (void)shell.hide(label);
    hide_labels_with_prefix_except(shell, "focused-auth-", ipc::focused_auth_label(profile_id));
}

// What the caller thread knows before the window work starts.
struct FocusedBrowserPlan {
    records::BrowserProfile profile;
    std::optional<std::string> worker_id;
    std::optional<BrowserScope> scope;
    std::string starting_page;
    NewPaneStart start = NewPaneStart::starting_page;
};

// Steps on the main thread up to the website pane: answers whether that pane shows a page
// outside the owning run's websites (it is then hidden and must be sent back).
Result<bool> place_panes(const platform::shell::AppHandle& app, const FocusedBrowserPlan& plan) {
    platform::shell::Shell& shell = app.shell();
    if (!shell.find_window(ipc::workspace_window_label))
        return fail(k_window_not_open);
    const std::string& profile_id = plan.profile.id;
    const std::string site = ipc::focused_site_label(profile_id);
    const std::string controls = ipc::focused_shell_label(profile_id);
    hide_other_profiles(shell, profile_id);
    if (plan.scope)
        hide_sign_in_windows(shell, profile_id);
    const platform::shell::Size window = TRY(shell.inner_size(ipc::workspace_window_label));

    const std::string page_path = browser_page_path(profile_id, plan.worker_id);
    if (shell.find_window(controls)) {
        std::string literal;
        json::write_string(literal, page_path);
        TRY(shell.evaluate_script(controls, "if (location.pathname + location.search !== " + literal +
                                                ") location.replace(" + literal + ")"));
    } else {
        const PaneBounds bounds = controls_pane_bounds(window);
        platform::shell::WindowOptions options;
        options.label = controls;
        options.url = std::string(platform::shell::app_origin) + page_path;
        options.visibility = platform::shell::Visibility::Hidden;
        options.parent = std::string(ipc::workspace_window_label);
        options.position = bounds.position;
        options.size = bounds.size;
        // The controls cover the window and follow its size: their page's resize is what
        // lays the website pane out again (sync_focused_browser).
        options.extent = platform::shell::PaneExtent::whole_window;
        options.navigation_filter = [controls, profile_id](std::string_view address) {
            return browser_controls_navigation_allowed(controls, profile_id, address);
        };
        TRY(shell.create_window(options));
    }

    if (!shell.find_window(site)) {
        auto options = TRY(create_site_pane(app, profile_id, site, plan.starting_page));
        if (plan.start == NewPaneStart::blank)
            options.url.clear();
        options.new_window_handler = sign_in_window_handler(app, profile_id);
        const PaneBounds bounds = site_pane_bounds(window);
        options.visibility = platform::shell::Visibility::Hidden;
        options.parent = std::string(ipc::workspace_window_label);
        options.position = bounds.position;
        options.size = bounds.size;
        if (auto added = shell.create_window(options); !added) {
            (void)shell.hide(controls);
            return fail(added.error());
        }
        return false;
    }
    if (!plan.scope)
        return false;
    const std::string shown = shell.current_url(site).value_or("");
    if (check_address_in_allowed_websites(plan.scope->allowed_origins, shown))
        return false;
    TRY(shell.hide(site));
    return true;
}

// The rest on the main thread: the pane sent back when it must be, both panes laid out and
// shown, then the workspace window shown and focused.
Result<> show_panes(const platform::shell::AppHandle& app, std::string_view profile_id,
                    const std::optional<std::string>& send_back_to, PaneShowing showing) {
    platform::shell::Shell& shell = app.shell();
    const std::string site = ipc::focused_site_label(profile_id);
    const std::string controls = ipc::focused_shell_label(profile_id);
    if (send_back_to) {
        release_page_moves(profile_id);
        TRY(shell.load_url(site, *send_back_to));
    }
    const platform::shell::Size window = TRY(shell.inner_size(ipc::workspace_window_label));
    const PaneBounds controls_bounds = controls_pane_bounds(window);
    const PaneBounds site_bounds = site_pane_bounds(window);
    TRY(shell.set_pane_bounds(controls, controls_bounds.position, controls_bounds.size));
    TRY(shell.set_pane_bounds(site, site_bounds.position, site_bounds.size));
    for (const std::string& pane : {controls, site}) {
        auto shown = shell.find_window(pane);
        const bool appears = !shown || shown->visibility != platform::shell::Visibility::Visible;
        TRY(shell.show(pane));
        if (appears && showing == PaneShowing::by_run)
            TRY(shell.hold_input(pane, k_run_pane_input_hold));
    }
    TRY(shell.show(ipc::workspace_window_label));
    return shell.focus(ipc::workspace_window_label);
}

// Whether the profile's website pane is there and holds no page, nor the load of one: a
// pane made blank, which no address stands for. Main thread.
bool site_pane_shows_nothing(platform::shell::Shell& shell, std::string_view profile_id) {
    const std::string site = ipc::focused_site_label(profile_id);
    if (!shell.find_window(site))
        return false;
    const std::string shown = shell.current_url(site).value_or("");
    return shown.empty() || shown == "about:blank";
}

void announce_address(const platform::shell::AppHandle& app, std::string_view profile_id, std::string_view address) {
    app.shell().emit_event("focused-browser-navigation", {{"profileId", profile_id}, {"url", address}});
}

// The run whose pane showed a page outside its websites waits for the approved page; the
// control state changes only while the run runs and none of its steps does.
Result<> send_run_back_to_starting_page(std::string_view profile_id, std::string_view run_id,
                                        std::string_view starting_page) {
    auto connection = TRY(store::open_database());
    auto statement = TRY(connection.prepare(
        "UPDATE browser_runtime_state SET current_url=?3,control_state=CASE WHEN EXISTS(SELECT 1 FROM worker_runs "
        "WHERE id=?2 AND status='running') AND NOT EXISTS(SELECT 1 FROM worker_step_runs WHERE worker_run_id=?2 "
        "AND status='running') THEN 'waiting_for_page' ELSE control_state END,updated_at=?4 "
        "WHERE profile_id=?1 AND run_id=?2"));
    TRY(statement.bind_all(profile_id, run_id, starting_page, store::now_ms()));
    return statement.run();
}

}  // namespace

std::string browser_page_address(std::string_view profile_id, const std::optional<std::string>& worker_id) {
    return std::string(platform::shell::app_origin) + browser_page_path(profile_id, worker_id);
}

PaneBounds controls_pane_bounds(platform::shell::Size window) { return {{0, 0}, window}; }

PaneBounds site_pane_bounds(platform::shell::Size window) {
    return {{k_column_width, k_header_height},
            {std::max(window.width - k_column_width, k_least_site_width),
             std::max(window.height - k_header_height, k_least_site_height)}};
}

bool is_session_controls_page(std::string_view webview_label, std::string_view address, std::string_view profile_id) {
    auto url = support::Url::parse(address);
    return url && ipc::is_app_page_origin(*url) && webview_label == ipc::focused_shell_label(profile_id) &&
           url->pathname() == k_controls_path;
}

bool browser_controls_navigation_allowed(std::string_view webview_label, std::string_view profile_id,
                                         std::string_view address) {
    if (!is_session_controls_page(webview_label, address, profile_id))
        return false;
    const auto values = ipc::profile_query_values(address);
    return values.size() == 1 && values.front() == profile_id;
}

Result<> open_focused_browser(const platform::shell::AppHandle& app, const records::BrowserProfile& profile,
                              const std::optional<std::string>& worker_id, PaneShowing showing,
                              NewPaneStart start) {
    // The panes this places stay hidden until it shows them: the mark keeps an idle
    // closing off them meanwhile.
    const PaneUse opening(profile.id);
    FocusedBrowserPlan plan{profile, worker_id, std::nullopt, {}, start};
    {
        auto connection = TRY(store::open_database());
        auto remembered = TRY(read_start_address(connection, profile.id));
        plan.scope = TRY(load_browser_scope(connection, profile.id));
        plan.starting_page = TRY(choose_run_starting_page(connection, profile.id, remembered, profile.start_url));
    }
    const auto deadline = std::chrono::steady_clock::now() + k_window_work_deadline;
    auto outside = TRY(run_pane_text_operation(app, deadline, [app, plan](PaneCompletion<std::string> done) {
        auto placed = place_panes(app, plan);
        done(placed ? Result<std::string>(*placed ? "outside" : "") : Result<std::string>(fail(placed.error())));
    }));

    std::optional<std::string> send_back_to;
    if (!outside.empty()) {
        TRY(send_run_back_to_starting_page(profile.id, plan.scope->run_id, plan.starting_page));
        auto parsed = support::Url::parse(plan.starting_page);
        if (!parsed)
            return fail("The approved starting page is invalid.");
        send_back_to = parsed->href();
    }
    auto blank = std::make_shared<bool>(false);
    TRY(run_pane_operation(app, deadline,
                           [app, id = profile.id, send_back_to, showing, blank](PaneCompletion<void> done) {
                               auto shown = show_panes(app, id, send_back_to, showing);
                               *blank = shown && site_pane_shows_nothing(app.shell(), id);
                               done(std::move(shown));
                           }));

    // The controls page learns the remembered address; a failing read announces nothing, nor
    // does a pane that holds no page, whose address bar would name a page it does not show.
    if (*blank)
        return {};
    if (auto connection = store::open_database()) {
        if (auto remembered = read_remembered_address(*connection, profile.id);
            remembered && *remembered && is_navigable_web_page(**remembered))
            announce_address(app, profile.id, **remembered);
    }
    return {};
}

namespace {

// The window part of a sync: re-announces the open picker and lays the open panes out for
// the workspace window's size. Main thread.
Result<> lay_out_open_panes(const platform::shell::AppHandle& app, std::string_view profile_id, bool& blank) {
    {
        auto lock = TRY(lock_element_picker_state());
        if (auto picker = lock.state().active_picker_view(profile_id))
            TRY(emit_picker_started(app, profile_id, *picker));
    }
    platform::shell::Shell& shell = app.shell();
    if (!shell.find_window(ipc::workspace_window_label))
        return fail(k_window_not_open);
    const platform::shell::Size window = TRY(shell.inner_size(ipc::workspace_window_label));
    const std::string controls = ipc::focused_shell_label(profile_id);
    const std::string site = ipc::focused_site_label(profile_id);
    if (shell.find_window(controls)) {
        const PaneBounds bounds = controls_pane_bounds(window);
        TRY(shell.set_pane_bounds(controls, bounds.position, bounds.size));
    }
    if (shell.find_window(site)) {
        const PaneBounds bounds = site_pane_bounds(window);
        TRY(shell.set_pane_bounds(site, bounds.position, bounds.size));
    }
    blank = site_pane_shows_nothing(shell, profile_id);
    return {};
}

}  // namespace

Result<> sync_focused_browser(const platform::shell::AppHandle& app, std::string_view profile_id) {
    auto blank = std::make_shared<bool>(false);
    TRY(run_window_work(app, [app, id = std::string(profile_id), blank] { return lay_out_open_panes(app, id, *blank); }));

    // The remembered address and the run are read here, off the main thread: another
    // process may hold the store for seconds.
    auto connection = store::open_database();
    if (!connection)
        return {};
    // A pane that holds no page has no address that stands for what it shows.
    std::optional<std::string> address;
    if (auto remembered = read_remembered_address(*connection, profile_id);
        remembered && *remembered && is_navigable_web_page(**remembered)) {
        address = **remembered;
    } else if (auto start = store::query_row(
                   *connection, "SELECT start_url FROM browser_profiles WHERE id=?1",
                   [](const store::Row& row) { return row.text(0); }, profile_id);
               start && *start) {
        address = **start;
    }
    if (address && !*blank)
        announce_address(app, profile_id, *address);
    // A controls page that comes after the pane's page closed with its process hears of it.
    announce_page_ended(app, profile_id);

    auto run = store::query_row(
        *connection, "SELECT run_id FROM browser_runtime_state WHERE profile_id=?1",
        [](const store::Row& row) { return row.optional_text(0); }, profile_id);
    if (run && *run && **run) {
        auto services = live_run_services();
        if (services->announce_run_state)
            services->announce_run_state(app, profile_id, ***run);
    }
    return {};
}

Result<> set_focused_site_visible(platform::shell::Shell& shell, std::string_view profile_id, bool visible) {
    const std::string site = ipc::focused_site_label(profile_id);
    if (!shell.find_window(site))
        return fail("Focused site is not open");
    return visible ? shell.show(site) : shell.hide(site);
}

}  // namespace tovik::browser
