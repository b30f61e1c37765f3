#include "browser/focused/idle_panes.h"

#include <algorithm>
#include <memory>
#include <string>
#include <vector>

#include "browser/focused/focused_browser.h"
#include "browser/pane/pane_operations.h"
#include "ipc/window_labels.h"
#include "platform/shell/shell.h"
#include "store/sqlite/connection.h"
#include "store/sqlite/statement.h"

namespace tovik::browser {

namespace {

// The profiles that no run under way uses: none bound to the profile, nor any of a worker
// whose profile it is, stands other than completed, failed or cancelled.
constexpr std::string_view k_profiles_without_run = R"sql(
SELECT p.id FROM browser_profiles p
WHERE NOT EXISTS(SELECT 1 FROM browser_runtime_state b JOIN worker_runs r ON r.id=b.run_id
                 WHERE b.profile_id=p.id AND r.status NOT IN ('completed','failed','cancelled'))
  AND NOT EXISTS(SELECT 1 FROM workers w JOIN worker_runs r ON r.worker_id=w.id
                 WHERE w.browser_profile_id=p.id AND r.status NOT IN ('completed','failed','cancelled'))
)sql";

bool hidden_or_gone(const platform::shell::Shell& shell, const std::string& label) {
    auto found = shell.find_window(label);
    return !found || found->visibility == platform::shell::Visibility::Hidden;
}

// Closes the profile's panes when they are open, none is shown and no sign-in window of
// the profile is open, and answers whether it did. Main thread.
bool close_when_unused(platform::shell::Shell& shell, const std::vector<std::string>& labels,
                       const std::string& profile_id) {
    const std::string site = ipc::focused_site_label(profile_id);
    const std::string controls = ipc::focused_shell_label(profile_id);
    const std::string sign_in = ipc::focused_auth_label(profile_id);
    const bool open = std::ranges::any_of(labels, [&](const std::string& label) {
        return label == site || label == controls;
    });
    if (!open || !hidden_or_gone(shell, site) || !hidden_or_gone(shell, controls))
        return false;
    if (std::ranges::any_of(labels, [&](const std::string& label) { return label.starts_with(sign_in); }))
        return false;
    if (focused_browser_being_opened(profile_id))
        return false;
    if (shell.find_window(site))
        (void)shell.close(site);
    if (shell.find_window(controls))
        (void)shell.close(controls);
    return true;
}

}  // namespace

Result<std::int64_t> close_idle_panes(const platform::shell::AppHandle& app) {
    TRY(require_pane_host(app));
    std::vector<std::string> idle;
    {
        auto connection = TRY(store::open_database());
        auto statement = TRY(connection.prepare(k_profiles_without_run));
        while (TRY(statement.step()))
            idle.push_back(TRY(statement.row().text(0)));
    }
    if (idle.empty())
        return 0;
    auto closed = std::make_shared<std::int64_t>(0);
    TRY(run_window_work(app, [app, idle = std::move(idle), closed]() -> Result<> {
        platform::shell::Shell& shell = app.shell();
        const std::vector<std::string> labels = shell.labels();
        for (const std::string& profile_id : idle)
            if (close_when_unused(shell, labels, profile_id))
                ++*closed;
        return {};
    }));
    return *closed;
}

}  // namespace tovik::browser
