/*
 * Two gates compare a caller's window label with the one derived from a profile id, and the second
 * also checks the page the window shows.
 */
#include "browser/profiles/profile_labels.h"

#include "ipc/window_labels.h"
#include "support/url.h"

namespace tovik::browser {

Result<> check_primary_site_pane(std::string_view webview_label, std::string_view profile_id) {
    if (webview_label != ipc::focused_site_label(profile_id))
        return fail("Only this profile's primary website pane can report execution or page state.");
    return {};
}

Result<> require_session_controls_caller(std::string_view webview_label, const std::optional<std::string>& page_url,
                                         std::string_view profile_id) {
    auto refused = [] { return fail("Use this session's Tovik browser controls to manage its run."); };
    // A caller without a page address is refused here, before the dereference below.
    if (webview_label != ipc::focused_shell_label(profile_id) || !page_url)
        return refused();
    auto url = support::Url::parse(*page_url);
    // Each part is compared after parsing, so the right page with port 8080 added is still
    // refused.
    if (!url || url->scheme() != "tovik" || url->hostname() != "localhost" || url->has_credentials() ||
        url->port_number() || url->pathname() != "/src/browser.html")
        return refused();
    return {};
}

}  // namespace tovik::browser
