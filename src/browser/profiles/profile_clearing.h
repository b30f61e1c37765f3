#pragma once
// Signing out of a saved browser profile: all of its website data is deleted through the
// web engine, whether or not its website pane is open, and the profile is marked cleared.

#include <chrono>
#include <string>
#include <string_view>

#include "platform/shell/app_handle.h"
#include "support/result.h"

namespace tovik::browser {

inline constexpr std::chrono::seconds k_clear_browsing_data_deadline{30};

// The refusal to sign out of a session a live run uses, naming its task.
inline std::string session_in_use_sentence(std::string_view task) {
    return "The task \u201c" + std::string(task) + "\u201d is using this website session now. Sign out once its run "
           "has ended.";
}

// Hides every sign-in window of the profile. Main thread.
void hide_sign_in_windows(platform::shell::Shell& shell, std::string_view profile_id);

// Clears the profile's website data (other profiles keep theirs) and sets it "cleared"
// with no last use. Its open panes are hidden afterwards; when none was open, a hidden
// window of the profile is made for the clearing and closed again. Fails with "Browser
// session not found", `session_in_use_sentence` (ErrorKind::in_use) while a live run uses
// the session, "The browser pane is unavailable.", "The browser did not confirm
// completion in time. Reopen the pane and try again.", "WebKitGTK could not clear this
// browser session." or store text; then the row is unchanged. Not on the main thread.
Result<> clear_browser_profile(const platform::shell::AppHandle& app, std::string_view profile_id,
                               std::chrono::milliseconds deadline = k_clear_browsing_data_deadline);

}  // namespace tovik::browser
