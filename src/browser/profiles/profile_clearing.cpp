/*
 * Deletes a profile's website data through the web engine and then marks its row cleared. The
 * store is checked first, the window work runs on the main thread while the caller waits, and the
 * row is written only after the engine reports success. The clearing needs a pane of the profile:
 * the open site pane if there is one, else a hidden temporary window that is closed afterwards.
 */
#include "browser/profiles/profile_clearing.h"

#include "browser/pane/pane_operations.h"
#include "browser/profiles/profiles.h"
#include "ipc/window_labels.h"
#include "platform/shell/shell.h"
#include "store/time_and_ids/clock.h"
#include "store/sqlite/connection.h"
#include "store/sqlite/statement.h"

namespace tovik::browser {

namespace {

// Built from at most the first 12 characters of the profile key, so the same profile gets the same
// label each time.
std::string clearing_window_label(std::string_view profile_id) {
    return "clear-session-" + ipc::browser_profile_key(profile_id).substr(0, 12);
}

}  // namespace

void hide_sign_in_windows(platform::shell::Shell& shell, std::string_view profile_id) {
    // Matched as a prefix, so each window whose label extends it is hidden too.
    const std::string prefix = ipc::focused_auth_label(profile_id);
    for (const std::string& label : shell.labels())
        if (label.starts_with(prefix))
            (void)shell.hide(label);
}

Result<> clear_browser_profile(const platform::shell::AppHandle& app, std::string_view profile_id,
                               std::chrono::milliseconds deadline) {
    {
        // The inner block closes this connection before the wait on the web engine, so it is not
        // held open meanwhile.
        auto connection = TRY(store::open_database());
        auto profile = take_browser_profile_by_id(TRY(list_browser_profiles(connection)), profile_id);
        if (!profile)
            return fail("Browser session not found");
        // A run signed in with the session would go on signed out, mid-way, without a word.
        if (profile->in_use_by)
            return fail(ErrorKind::in_use, session_in_use_sentence(*profile->in_use_by));
    }
    // Owned copies, because the closures posted to the main thread can run after this function has
    // returned and the caller's view is gone.
    const std::string id(profile_id);
    const std::string site = ipc::focused_site_label(id);
    const std::string temporary = clearing_window_label(id);
    auto pane_options = profile_pane_builder(temporary, "about:blank", id);
    if (!pane_options)
        return fail(pane_options.error());
    pane_options->visibility = platform::shell::Visibility::Hidden;
    pane_options->size = {800, 600};

    auto cleared = run_pane_operation(app, std::chrono::steady_clock::now() + deadline, [app, id, site, temporary,
                                                      options = *pane_options](PaneCompletion<void> done) {
        platform::shell::Shell& shell = app.shell();
        hide_sign_in_windows(shell, id);
        std::string pane = site;
        if (!shell.find_window(site)) {
            // The session is cleared through a hidden pane of its own; without one there
            // is nothing to clear it with.
            if (auto made = shell.create_window(options); !made)
                return done(fail("The browser could not start the requested operation."));
            pane = temporary;
        }
        // The completion is passed on to the engine's callback, so the waiting caller wakes when
        // the clearing ends, not when it starts.
        shell.clear_website_data(pane, [done](Result<> outcome) {
            done(outcome ? outcome : Result<>(fail("WebKitGTK could not clear this browser session.")));
        });
    });
    // Whatever the outcome: the temporary window goes, an open pane is hidden.
    app.shell().post_to_main([app, id, site, temporary] {
        // The temporary window exists only if no site pane was open, so finding it means there is
        // no pane to hide.
        platform::shell::Shell& shell = app.shell();
        if (shell.find_window(temporary)) {
            (void)shell.close(temporary);
            return;
        }
        (void)shell.hide(site);
        (void)shell.hide(ipc::focused_shell_label(id));
    });
    // Checked only after the window cleanup is posted, so a failure still tidies up but leaves the
    // row as it was.
    TRY(cleared);

    auto connection = TRY(store::open_database());
    auto statement = TRY(connection.prepare(
        "UPDATE browser_profiles SET status='cleared', last_used_at=NULL, updated_at=?2 WHERE id=?1"));
    TRY(statement.bind_all(profile_id, store::now_ms()));
    return statement.run();
}

}  // namespace tovik::browser
