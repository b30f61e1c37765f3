#include "browser/focused/idle_panes.h"

#include <algorithm>
#include <memory>
#include <string>
#include <vector>

#include "browser/focused/focused_browser.h"
#include "browser/pane/pane_operations.h"
#include "browser/pane/pane_use.h"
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

// The profiles that the store found without a run, and the moment of the uses of panes
// begun before that read.
struct IdleProfiles {
    std::vector<std::string> profile_ids;
    std::uint64_t read_after = 0;
};

// Reads the idle profiles. Fails with the store's text.
Result<IdleProfiles> read_idle_profiles() {
    // The moment is taken before the read: a use begun after it may be missing from the read.
    IdleProfiles idle{{}, pane_use_moment()};
    auto connection = TRY(store::open_database());
    auto statement = TRY(connection.prepare(k_profiles_without_run));
    while (TRY(statement.step()))
        idle.profile_ids.push_back(TRY(statement.row().text(0)));
    return idle;
}

// Closes the profile's panes when they are open, none is shown, no sign-in window of the
// profile is open and nothing began to use them since the store was read, and answers
// whether it did. Main thread.
bool close_when_unused(platform::shell::Shell& shell, const std::vector<std::string>& labels,
                       const std::string& profile_id, std::uint64_t read_after) {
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
    // A run that started on the hidden pane after the read, or an opening of the profile's
    // view, relies on the panes as they are.
    if (pane_used_since(profile_id, read_after))
        return false;
    if (shell.find_window(site))
        (void)shell.close(site);
    if (shell.find_window(controls))
        (void)shell.close(controls);
    return true;
}

// Closes what is still unused of `idle` and answers how many profiles' panes it closed.
// Main thread.
std::int64_t close_unused_panes(platform::shell::Shell& shell, const IdleProfiles& idle) {
    const std::vector<std::string> labels = shell.labels();
    std::int64_t closed = 0;
    for (const std::string& profile_id : idle.profile_ids)
        if (close_when_unused(shell, labels, profile_id, idle.read_after))
            ++closed;
    return closed;
}

}  // namespace

Result<std::int64_t> close_idle_panes(const platform::shell::AppHandle& app) {
    TRY(require_pane_host(app));
    IdleProfiles idle = TRY(read_idle_profiles());
    if (idle.profile_ids.empty())
        return 0;
    auto closed = std::make_shared<std::int64_t>(0);
    TRY(run_window_work(app, [app, idle = std::move(idle), closed]() -> Result<> {
        *closed = close_unused_panes(app.shell(), idle);
        return {};
    }));
    return *closed;
}

Result<> hand_over_idle_panes_closing(const platform::shell::AppHandle& app) {
    TRY(require_pane_host(app));
    IdleProfiles idle = TRY(read_idle_profiles());
    if (idle.profile_ids.empty())
        return {};
    // The task keeps no hold on the application: one queued on a loop that never runs it
    // would otherwise keep the application, and so the shell that queues it, alive.
    app.shell().post_to_main([weak = platform::shell::WeakAppHandle(app), idle = std::move(idle)] {
        if (platform::shell::AppHandle live = weak.lock(); live.valid())
            (void)close_unused_panes(live.shell(), idle);
    });
    return {};
}

}  // namespace tovik::browser
