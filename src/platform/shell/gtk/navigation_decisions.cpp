#include "platform/shell/gtk/navigation_decisions.h"

#include "platform/shell/gtk/load_reports.h"
#include "support/http_status_words.h"

namespace tovik::platform::shell::gtk {

namespace {

gboolean decide_response(View* view, WebKitResponsePolicyDecision* decision);

// A navigation that sends content to the website (a form posted): any method but GET and
// HEAD carries a body, whose answer a later load of the address alone would not ask for.
void tell_form_send(View* view, WebKitURIRequest* request) {
    if (!view->form_send_observer || request == nullptr)
        return;
    const char* method = webkit_uri_request_get_http_method(request);
    if (method == nullptr || g_ascii_strcasecmp(method, "GET") == 0 || g_ascii_strcasecmp(method, "HEAD") == 0)
        return;
    const char* uri = webkit_uri_request_get_uri(request);
    view->form_send_observer(uri != nullptr ? uri : "");
}

// Whether `uri`, the address of a navigation `action` of a website pane, is a move its page
// began by itself (no person's click, no redirect of the website) while a load the pane was
// asked for is under way: the page it leaves runs until that load commits, and its timer or
// refresh would otherwise take the asked load's place, so that the load asked for is never
// made and the page's next address is taken for its answer. A move within the document that
// the asked load itself is ends the wait for it, as no load follows; so does a person's click,
// whose page then goes where the person sent it.
bool own_move_during_asked_load(View* view, WebKitNavigationAction* action, std::string_view uri) {
    if (!view->website_pane || view->asked_load.empty())
        return false;
    if (view->is_asked_load(uri)) {
        if (uri.find('#') != std::string_view::npos && without_fragment(uri) == without_fragment(view->committed_url))
            view->asked_load.clear();
        return false;
    }
    if (webkit_navigation_action_is_user_gesture(action)) {
        view->asked_load.clear();
        return false;
    }
    return !webkit_navigation_action_is_redirect(action);
}

gboolean on_decide_policy(WebKitWebView*, WebKitPolicyDecision* decision,
                          WebKitPolicyDecisionType type, gpointer data) {
    auto* view = static_cast<View*>(data);
    // A page that sends itself on, or opens a window, once the end was asked for goes
    // nowhere (see closing_refusal).
    if (type != WEBKIT_POLICY_DECISION_TYPE_RESPONSE && view->shell->closing.stop_requested()) {
        view->navigation_pending = false;
        webkit_policy_decision_ignore(decision);
        return TRUE;
    }
    if (type == WEBKIT_POLICY_DECISION_TYPE_NEW_WINDOW_ACTION && view->website_pane) {
        // A pane with a new-window handler lets "create" ask it; every other one refuses.
        if (view->new_window_handler)
            return FALSE;
        webkit_policy_decision_ignore(decision);
        return TRUE;
    }
    if (type == WEBKIT_POLICY_DECISION_TYPE_RESPONSE)
        return decide_response(view, WEBKIT_RESPONSE_POLICY_DECISION(decision));
    if (type != WEBKIT_POLICY_DECISION_TYPE_NAVIGATION_ACTION)
        return FALSE;
    WebKitNavigationAction* action =
        webkit_navigation_policy_decision_get_navigation_action(WEBKIT_NAVIGATION_POLICY_DECISION(decision));
    // A page stopped with its failed run goes nowhere by itself; a person's click still goes.
    if (view->own_moves_stopped && !webkit_navigation_action_is_user_gesture(action)) {
        view->navigation_pending = false;
        webkit_policy_decision_ignore(decision);
        return TRUE;
    }
    const char* uri = webkit_uri_request_get_uri(webkit_navigation_action_get_request(action));
    // The load under way that the view was asked for goes on; the move is not made.
    if (own_move_during_asked_load(view, action, uri != nullptr ? uri : "")) {
        webkit_policy_decision_ignore(decision);
        view->own_move_refused = true;
        repeat_cancelled_asked_load(view);
        return TRUE;
    }
    // A website pane never shows the app origin, whatever its own filter says: the gate
    // and the event delivery judge a view by the address it has committed.
    bool refused = view->website_pane && is_app_page_url(uri != nullptr ? uri : "");
    if (!refused && (!view->navigation_filter || view->navigation_filter(uri != nullptr ? uri : ""))) {
        tell_form_send(view, webkit_navigation_action_get_request(action));
        return FALSE;
    }
    view->navigation_pending = false;
    if (uri != nullptr && view->is_asked_load(uri))
        view->asked_load.clear();
    webkit_policy_decision_ignore(decision);
    return TRUE;
}

// Whether a response is a file rather than a page: the engine downloads an answer marked
// as an attachment, and one whose type it cannot show; a PDF it shows in a viewer of its
// own, which runs no page script and so never reports a page that loaded.
bool is_file_answer(WebKitResponsePolicyDecision* decision, WebKitURIResponse* response) {
    if (!webkit_response_policy_decision_is_mime_type_supported(decision))
        return true;
    const char* type = webkit_uri_response_get_mime_type(response);
    if (type != nullptr && g_ascii_strcasecmp(type, "application/pdf") == 0)
        return true;
    SoupMessageHeaders* headers = webkit_uri_response_get_http_headers(response);
    const char* disposition =
        headers != nullptr ? soup_message_headers_get_one(headers, "Content-Disposition") : nullptr;
    return disposition != nullptr && g_ascii_strncasecmp(disposition, "attachment", 10) == 0;
}

// Answers of a website pane that the engine would save as files are never downloaded. For
// the main document that is the load's failure, told here: an HTTP error answer the engine
// cannot show (a refused tunnel's answer has no type) by its status, any other by the file
// it is. The profile's proxy answering for a website it reached not (a refused connection,
// an unknown name) is no page of that website either: it is the load's failure, as the same
// failure without a proxy is. Each of these keeps the page shown before.
gboolean decide_response(View* view, WebKitResponsePolicyDecision* decision) {
    if (!view->website_pane)
        return FALSE;
    WebKitURIResponse* response = webkit_response_policy_decision_get_response(decision);
    const bool main_document =
        view->load_failure_observer && webkit_response_policy_decision_is_main_frame_main_resource(decision);
    const guint status = webkit_uri_response_get_status_code(response);
    const bool error_status = status >= 400 && status <= 599;
    const char* uri = webkit_uri_response_get_uri(response);
    std::string address = uri != nullptr ? uri : "";
    if (webkit_response_policy_decision_is_main_frame_main_resource(decision)) {
        view->main_answer_pending = false;
        view->challenge_before_start.reset();
    }
    std::optional<PageLoadFailure> failure;
    // An answer that holds no page by its status: the engine stays on the page it showed
    // (204 and 205) or shows an empty one (304, which answers a question never asked).
    if (main_document && (status == 204 || status == 205 || status == 304)) {
        failure = PageLoadFailure{.url = address, .cause = LoadFailureCause::no_page,
                                  .status_code = static_cast<int>(status),
                                  .status_text = std::string(support::http_reason_phrase(static_cast<int>(status)))};
    } else if (main_document && error_status) {
        failure = error_status_failure(address, response, status);
        if (failure->cause == LoadFailureCause::http_error && !is_file_answer(decision, response))
            return FALSE;
    } else if (!is_file_answer(decision, response)) {
        return FALSE;
    }
    webkit_policy_decision_ignore(WEBKIT_POLICY_DECISION(decision));
    if (!main_document)
        return TRUE;
    if (!failure) {
        const char* type = webkit_uri_response_get_mime_type(response);
        const char* name = webkit_uri_response_get_suggested_filename(response);
        failure = PageLoadFailure{.url = std::move(address), .cause = LoadFailureCause::file_download,
                                  .file = {.mime_type = type != nullptr ? type : "",
                                           .file_name = name != nullptr ? name : ""}};
    }
    failure->earlier_page_kept = true;
    view->asked_load.clear();
    report_load_failure(view, std::move(*failure));
    return TRUE;
}

// scheme://host:port of an address; empty when it does not parse.
std::string origin_of(const std::string& address) {
    GUri* uri = g_uri_parse(address.c_str(), G_URI_FLAGS_ENCODED, nullptr);
    if (uri == nullptr)
        return {};
    const char* host = g_uri_get_host(uri);
    std::string origin = std::string(g_uri_get_scheme(uri)) + "://" + (host != nullptr ? host : "") +
                         ":" + std::to_string(g_uri_get_port(uri));
    g_uri_unref(uri);
    return origin;
}

// History changes (pushState, fragments) move the address of the committed page without
// a load, and never to another origin. The engine also moves its address when a load is
// merely asked for, before it starts; such changes are left to the commit.
void on_uri_changed(WebKitWebView* web_view, GParamSpec*, gpointer data) {
    auto* view = static_cast<View*>(data);
    if (view->navigation_pending || view->committed_url.empty())
        return;
    std::string address = view_uri(web_view);
    if (origin_of(address) == origin_of(view->committed_url))
        view->committed_url = std::move(address);
}

}  // namespace

void connect_navigation_decisions(View* view) {
    g_signal_connect(view->web_view, "decide-policy", G_CALLBACK(on_decide_policy), view);
    g_signal_connect(view->web_view, "notify::uri", G_CALLBACK(on_uri_changed), view);
}

}  // namespace tovik::platform::shell::gtk
