/*
 * Decides whether a call came from the workspace page by testing, in turn, that a page address is
 * known, that the web view's label matches, and that the parsed address has the app's own scheme,
 * host and path.
 */
#include "browser/local_workspace_caller.h"

#include "support/url.h"

namespace tovik::browser {

Result<> require_local_workspace_caller(std::string_view webview_label,
                                        const std::optional<std::string>& page_url) {
    if (!page_url)
        return fail("The local workspace caller could not be verified.");
    auto refused = [] { return fail("This action is available only from the local Tovik workspace."); };
    if (webview_label != "workspace-shell")
        return refused();
    auto url = support::Url::parse(*page_url);
    if (!url)
        return refused();
    // The shell serves the app only under its own scheme; it never maps it to http.
    bool own_origin = url->scheme() == "tovik" && url->hostname() == "localhost" &&
                      !url->has_credentials() && !url->port_number();
    // The path is compared whole, so "/index.html?x=1" passes, its query being no part of the
    // path, while "/index.html/" is refused.
    std::string path = url->pathname();
    if (!own_origin || (path != "/index.html" && path != "/"))
        return refused();
    return {};
}

}  // namespace tovik::browser
