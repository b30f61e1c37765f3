#include "platform/shell/gtk/shell_view.h"

namespace tovik::platform::shell::gtk {

std::string view_uri(WebKitWebView* web_view) {
    const char* uri = webkit_web_view_get_uri(web_view);
    return uri != nullptr ? uri : "";
}

void load_address(View* view, const std::string& address) {
    view->navigation_pending = true;
    view->own_moves_stopped = false;
    view->requested_address = address;
    view->challenge_before_start.reset();
    webkit_web_view_load_uri(view->web_view, address.c_str());
}

void report_load_failure(View* view, PageLoadFailure failure) {
    if (!view->load_failure_observer || (failure.main_document && view->load_failure_reported))
        return;
    if (failure.main_document)
        view->load_failure_reported = true;
    view->load_failure_observer(failure);
}

}  // namespace tovik::platform::shell::gtk
