/*
 * Refuses a report unless the webview's label equals the site label computed from the profile id.
 */
#include "browser/profile_labels.h"

#include "ipc/window_labels.h"

namespace tovik::browser {

Result<> check_primary_site_pane(std::string_view webview_label, std::string_view profile_id) {
    if (webview_label != ipc::focused_site_label(profile_id))
        return fail("Only this profile's primary website pane can report execution or page state.");
    return {};
}

}  // namespace tovik::browser
