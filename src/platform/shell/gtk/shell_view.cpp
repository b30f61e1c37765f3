/*
 * Starts the loads a view is asked for and keeps the record from which one can be made again.
 * load_address resets that record, and repeat_cancelled_asked_load reads its flags to load the
 * first recorded address once more. report_load_failure passes failures to the view's observer.
 */
#include "platform/shell/gtk/shell_view.h"

namespace tovik::platform::shell::gtk {

std::string view_uri(WebKitWebView* web_view) {
    const char* uri = webkit_web_view_get_uri(web_view);
    // Building a std::string from a null pointer is undefined, so null becomes empty.
    return uri != nullptr ? uri : "";
}

void load_address(View* view, const std::string& address) {
    view->navigation_pending = true;
    view->own_moves_stopped = false;
    view->requested_address = address;
    view->challenge_before_start.reset();
    webkit_web_view_load_uri(view->web_view, address.c_str());
    // The engine names the load it was asked for at once, in its own form of the address.
    view->asked_load = {address, view_uri(view->web_view)};
    view->asked_load_started = false;
    view->asked_load_cancelled = false;
    view->own_move_refused = false;
    view->asked_load_repeats = 0;
}

namespace {

constexpr int k_asked_load_repeats = 3;

}  // namespace

void repeat_cancelled_asked_load(View* view) {
    // A load not yet started needs only the refusal; a started one must also have been cancelled.
    if (!view->own_move_refused || (view->asked_load_started && !view->asked_load_cancelled))
        return;
    view->asked_load_started = false;
    view->asked_load_cancelled = false;
    view->own_move_refused = false;
    // Counts 0, 1 and 2 each allow a repeat; at 3 the record is emptied, so is_asked_load then
    // matches nothing.
    if (view->asked_load.empty() || view->asked_load_repeats >= k_asked_load_repeats) {
        view->asked_load.clear();
        return;
    }
    ++view->asked_load_repeats;
    view->navigation_pending = true;
    const std::string address = view->asked_load.front();
    webkit_web_view_load_uri(view->web_view, address.c_str());
}

void report_load_failure(View* view, PageLoadFailure failure) {
    // Resource failures neither set nor heed the once-per-load flag.
    if (!view->load_failure_observer || (failure.main_document && view->load_failure_reported))
        return;
    if (failure.main_document)
        view->load_failure_reported = true;
    view->load_failure_observer(failure);
}

}  // namespace tovik::platform::shell::gtk
