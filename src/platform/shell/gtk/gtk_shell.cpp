#include "platform/shell/gtk/gtk_shell.h"

#include <algorithm>
#include <atomic>
#include <cstdio>
#include <deque>
#include <map>
#include <memory>
#include <mutex>
#include <new>
#include <stop_token>
#include <vector>

#include <gtk/gtk.h>
#include <webkit2/webkit2.h>
#include <nlohmann/json.hpp>

#include "platform/glib_error.h"
#include "platform/net/proxy_refusals.h"
#include "platform/shell/app_origin.h"
#include "platform/shell/event_payload.h"
#include "platform/shell/gtk/display_time.h"
#include "platform/shell/gtk/link_opener_script.h"
#include "platform/shell/gtk/main_thread.h"
#include "platform/shell/gtk/page_body_check.h"
#include "platform/shell/gtk/page_closing.h"
#include "platform/shell/gtk/script_dialogs.h"
#include "platform/shell/gtk/script_messages.h"
#include "platform/shell/gtk/termination_watch.h"
#include "platform/shell/gtk/web_contexts.h"
#include "platform/shell/invoke_call.h"
#include "platform/shell/main_thread_call.h"
#include "platform/termination_signals.h"
#include "support/http_status_words.h"

namespace tovik::platform::shell::gtk {

namespace {

Failure off_main_thread() {
    return fail("The shell's windows belong to the main thread.");
}

constexpr const char* k_closing_text = "Tovik is closing its windows.";

// From the moment the program's end is asked for, no window opens and no page starts a
// load: WebKit would start a web process for it while the end waits for the others, and
// kills those that outlive their bound (web_engine_processes.h).
Failure closing_refusal() {
    return fail(ErrorKind::closing, k_closing_text);
}

// The completion a WebKit call carries through its user data, taken back in its callback.
template <class T>
using Completion = std::function<void(Result<T>)>;

template <class T>
gpointer hand_over(Completion<T> done) {
    return new Completion<T>(std::move(done));
}

template <class T>
std::unique_ptr<Completion<T>> take_back(gpointer data) {
    return std::unique_ptr<Completion<T>>(static_cast<Completion<T>*>(data));
}

}  // namespace

// One window with its one web view, or one pane laid over a window's content.
struct View {
    GtkShell::Impl* shell = nullptr;
    std::string label;
    GtkWindow* window = nullptr;  // none for a pane
    // What holds the window's web view and the panes laid over it; none for a pane.
    GtkOverlay* overlay = nullptr;
    WebKitWebView* web_view = nullptr;
    GdkRectangle pane_bounds{};  // a pane's place over its window
    WebKitUserContentManager* content_manager = nullptr;
    std::function<bool(std::string_view)> navigation_filter;
    std::function<void(PageLoad, std::string_view)> page_load_observer;
    std::function<void(const PageLoadFailure&)> load_failure_observer;
    // Whether the load under way was reported as failed, so that one load is reported once.
    bool load_failure_reported = false;
    // From a load's start until its main document's answer came: a sign-in challenge then
    // is the main document's, any later one a resource's of the page.
    bool main_answer_pending = false;
    // The address of a load this view was asked for, until the engine tells of its start.
    // The engine hears of a challenge from its network process and of a load's start from
    // the page's process, and on a busy machine the challenge can come first: one from the
    // host asked for is then held, and is the load's failure if the load ends cancelled (by
    // the challenge's own cancelling) before any answer of its came.
    std::optional<std::string> requested_address;
    std::optional<PageLoadFailure> challenge_before_start;
    std::function<void(const ScriptDialog&)> script_dialog_observer;
    // While the bytes of a main document that came in a content coding are looked at, the
    // page's script messages wait here, in order, so that none reports a page that did not
    // decode; `body_check` counts the checks, so that the answer of a page gone is ignored.
    bool messages_held = false;
    std::vector<std::pair<JSCValue*, WebKitScriptMessageReply*>> held_messages;
    unsigned body_check = 0;
    std::function<void(std::string_view)> title_observer;
    std::function<void(std::string_view)> request_observer;
    std::function<std::optional<WindowOptions>(Shell&, const NewWindowRequest&)> new_window_handler;
    // A website pane: its bridge and calls live in k_bridge_world only.
    bool website_pane = false;
    // The address of the page whose scripts run in the view. The engine's own "uri"
    // moves to a new address as soon as a navigation starts, while the old page still
    // runs; calls are judged by the page that sends them, so the address is taken only
    // once a load commits, or on a same-document change of the committed page.
    std::string committed_url;
    bool navigation_pending = false;
    bool closed_by_user = false;
    // The window's close waits for its pages to finish what they save as they close.
    bool closing = false;
    // A window a page opened is shown once the page is ready to be shown: the size the
    // page asked for counts the window's chrome only while the window is still hidden.
    bool show_when_ready = false;
    // The web view's input hold: asked for and not yet begun (the view has not drawn a frame
    // since), and once begun, until when it drops the input that reaches it, on the clock of
    // the events' own times (the display server's milliseconds) and, for an event that
    // carries none, on g_get_monotonic_time.
    std::optional<std::chrono::milliseconds> input_hold_asked;
    std::optional<guint32> input_held_until_event_time;
    gint64 input_held_until = 0;

    // The window this one is owned by (it stays in front of it and closes with it); empty
    // for a window of its own and for a pane.
    std::string owner_label;

    bool is_pane() const { return window == nullptr; }
    // What is shown, hidden and destroyed: the window, or the pane's own web view.
    GtkWidget* outer() const { return window != nullptr ? GTK_WIDGET(window) : GTK_WIDGET(web_view); }
};

struct GtkShell::Impl : std::enable_shared_from_this<GtkShell::Impl> {
    GtkShell* owner = nullptr;
    std::unique_ptr<WebContexts> contexts;
    std::map<std::string, std::unique_ptr<View>, std::less<>> views;
    std::atomic<bool> exit_requested{false};
    std::atomic<int> exit_code{0};
    std::stop_source closing;
    bool loop_running = false;
    // Tasks posted to the main thread wait here, each run by one idle callback in turn,
    // so that the application's end can drop those that have not run.
    std::mutex posted_mutex;
    std::deque<std::function<void()>> posted;  // guarded by posted_mutex
    bool posting_ended = false;                // guarded by posted_mutex

    void run_next_posted() {
        std::function<void()> task;
        {
            std::lock_guard lock(posted_mutex);
            if (posted.empty())
                return;
            task = std::move(posted.front());
            posted.pop_front();
        }
        task();
    }

    View* find(std::string_view label) const {
        auto found = views.find(label);
        return found == views.end() ? nullptr : found->second.get();
    }

    View* find_by_web_view(GtkWidget* widget) const {
        for (const auto& [label, view] : views)
            if (GTK_WIDGET(view->web_view) == widget)
                return view.get();
        return nullptr;
    }

    // The views that show one of the app's own pages, in `window` (its own view and its
    // panes) or, with none, in every window.
    std::vector<WebKitWebView*> app_pages(const View* window) const {
        std::vector<WebKitWebView*> pages;
        for (const auto& [label, view] : views) {
            if (view->website_pane || !is_app_page_url(view->committed_url))
                continue;
            if (window == nullptr ||
                gtk_widget_get_toplevel(GTK_WIDGET(view->web_view)) == GTK_WIDGET(window->window))
                pages.push_back(view->web_view);
        }
        return pages;
    }

    void forget(View* view);
    bool other_window_shown(const View* view) const;
    void close_every_view();
    void close_when_pages_finished(View* window);
    void quit_when_pages_finished();
    void quit_loop();
    // Calls that reach a view after its shell has gone are refused as the router refuses
    // a call without an application.
    void deliver(InvokeCall& call) {
        if (owner == nullptr) {
            reject_command_not_found(call);
            return;
        }
        owner->route_call(call);
    }
};

namespace {

// --- window size ------------------------------------------------------------------

// `wanted` made to fit the work area of the primary monitor (the screen less its panels),
// as a window manager would place it, but never below `least`: a window opened on a small
// screen fills it rather than running off its edges.
Size fitted_to_screen(Size wanted, const std::optional<Size>& least) {
    GdkDisplay* display = gdk_display_get_default();
    GdkMonitor* monitor = display != nullptr ? gdk_display_get_primary_monitor(display) : nullptr;
    if (monitor == nullptr && display != nullptr && gdk_display_get_n_monitors(display) > 0)
        monitor = gdk_display_get_monitor(display, 0);
    if (monitor == nullptr)
        return wanted;
    GdkRectangle area{};
    gdk_monitor_get_workarea(monitor, &area);
    if (area.width > 0)
        wanted.width = std::max(std::min(wanted.width, area.width), least ? least->width : 0);
    if (area.height > 0)
        wanted.height = std::max(std::min(wanted.height, area.height), least ? least->height : 0);
    return wanted;
}

// --- web view signals -------------------------------------------------------------

gboolean decide_response(View* view, WebKitResponsePolicyDecision* decision);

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
    const char* uri = webkit_uri_request_get_uri(webkit_navigation_action_get_request(action));
    // A website pane never shows the app origin, whatever its own filter says: the gate
    // and the event delivery judge a view by the address it has committed.
    bool refused = view->website_pane && is_app_page_url(uri != nullptr ? uri : "");
    if (!refused && (!view->navigation_filter || view->navigation_filter(uri != nullptr ? uri : "")))
        return FALSE;
    view->navigation_pending = false;
    webkit_policy_decision_ignore(decision);
    return TRUE;
}

std::string view_uri(WebKitWebView* web_view) {
    const char* uri = webkit_web_view_get_uri(web_view);
    return uri != nullptr ? uri : "";
}

// Every load a view is asked for goes through here, so that a challenge that comes before
// the engine tells of the load's start is known as the load's (see `requested_address`).
void load_address(View* view, const std::string& address) {
    view->navigation_pending = true;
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

// The failure an HTTP error answer of the main document stands for: the website's own
// error, or the profile's proxy answering in its place. The proxy marks its answers with
// why it reached no website; of a tunnel it refused the browser keeps the status alone
// (libsoup drops the answer's headers), which is then the mark.
PageLoadFailure error_status_failure(std::string url, WebKitURIResponse* response, guint status) {
    PageLoadFailure failure{.url = std::move(url), .cause = LoadFailureCause::http_error,
                            .status_code = static_cast<int>(status)};
    // The engine keeps no reason phrase of the answer (and HTTP/2 sends none), and libsoup
    // names only some codes: the words are the registry's.
    failure.status_text = std::string(support::http_reason_phrase(static_cast<int>(status)));
    SoupMessageHeaders* headers = webkit_uri_response_get_http_headers(response);
    if (const char* retry = headers != nullptr ? soup_message_headers_get_one(headers, "Retry-After") : nullptr)
        failure.retry_after = retry;
    const char* mark = headers != nullptr
                           ? soup_message_headers_get_one(headers, std::string(net::k_proxy_refusal_header).c_str())
                           : nullptr;
    bool headerless = true;
    if (headers != nullptr)
        soup_message_headers_foreach(
            headers, [](const char*, const char*, gpointer none) { *static_cast<bool*>(none) = false; },
            &headerless);
    std::string_view refusal = mark != nullptr ? mark : "";
    if (mark == nullptr && headerless)
        refusal = net::tunnel_refusal(static_cast<int>(status));
    if (refusal == net::k_refused_not_public)
        failure.cause = LoadFailureCause::blocked_by_policy;
    else if (refusal == net::k_refused_connection)
        failure.cause = LoadFailureCause::connection_refused;
    else if (refusal == net::k_refused_unknown_host)
        failure.cause = LoadFailureCause::host_not_found;
    else if (refusal == net::k_refused_unreachable)
        failure.cause = LoadFailureCause::unreachable;
    return failure;
}

// The main document that committed answered an HTTP error.
void report_error_status(WebKitWebView* web_view, View* view) {
    if (!view->load_failure_observer)
        return;
    WebKitWebResource* resource = webkit_web_view_get_main_resource(web_view);
    WebKitURIResponse* response = resource != nullptr ? webkit_web_resource_get_response(resource) : nullptr;
    if (response == nullptr)
        return;
    const guint status = webkit_uri_response_get_status_code(response);
    if (status < 400 || status > 599)
        return;
    report_load_failure(view, error_status_failure(view_uri(web_view), response, status));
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
    report_load_failure(view, std::move(*failure));
    return TRUE;
}

// Whether the sign-in request comes from the host and port of `address`.
bool asked_by_host_of(WebKitAuthenticationRequest* request, const std::string& address) {
    GUri* uri = g_uri_parse(address.c_str(), G_URI_FLAGS_ENCODED, nullptr);
    if (uri == nullptr)
        return false;
    const char* host = g_uri_get_host(uri);
    int port = g_uri_get_port(uri);
    if (port < 0)
        port = g_ascii_strcasecmp(g_uri_get_scheme(uri), "https") == 0 ? 443 : 80;
    const char* asking = webkit_authentication_request_get_host(request);
    const bool same = host != nullptr && asking != nullptr && g_ascii_strcasecmp(host, asking) == 0 &&
                      static_cast<guint>(port) == webkit_authentication_request_get_port(request);
    g_uri_unref(uri);
    return same;
}

// A page that asks for a user name and password: a website pane watched for its loads
// answers no such challenge and shows no prompt (the engine's own would wait for a person,
// and the load with it). The main document's challenge is the load's failure; the answer's
// own page then loads and is refused as a failed load's page. A resource's challenge is told
// as a fact about that resource, which then goes without.
gboolean on_authenticate(WebKitWebView*, WebKitAuthenticationRequest* request, gpointer data) {
    auto* view = static_cast<View*>(data);
    webkit_authentication_request_cancel(request);
    // The request does not say which resource asks. The main document asks before its
    // answer reaches the view; a challenge after that (a picture, a script's fetch), or from
    // another host than the address being loaded, is a resource's.
    const bool proxy = webkit_authentication_request_is_for_proxy(request);
    const bool main_document =
        view->main_answer_pending && (proxy || asked_by_host_of(request, view_uri(view->web_view)));
    const bool before_start = !view->main_answer_pending && view->requested_address &&
                              (proxy || asked_by_host_of(request, *view->requested_address));
    const int status = webkit_authentication_request_is_for_proxy(request) ? 407 : 401;
    const char* realm = webkit_authentication_request_get_realm(request);
    std::string scheme;
    switch (webkit_authentication_request_get_scheme(request)) {
    case WEBKIT_AUTHENTICATION_SCHEME_HTTP_BASIC: scheme = "Basic"; break;
    case WEBKIT_AUTHENTICATION_SCHEME_HTTP_DIGEST: scheme = "Digest"; break;
    case WEBKIT_AUTHENTICATION_SCHEME_NTLM: scheme = "NTLM"; break;
    case WEBKIT_AUTHENTICATION_SCHEME_NEGOTIATE: scheme = "Negotiate"; break;
    default: break;
    }
    PageLoadFailure failure{.url = before_start ? *view->requested_address : view_uri(view->web_view),
                            .cause = LoadFailureCause::sign_in_challenge,
                            .status_code = status,
                            .status_text = std::string(support::http_reason_phrase(status)),
                            .challenge = {.scheme = std::move(scheme), .realm = realm != nullptr ? realm : ""},
                            .main_document = main_document || before_start};
    if (before_start)
        view->challenge_before_start = std::move(failure);
    else
        report_load_failure(view, std::move(failure));
    return TRUE;
}

// What the engine's error says happened. Errors travel with the domain of the library
// that raised them (GIO, GLib's resolver, libsoup), WebKit's own for the rest.
LoadFailureCause load_failure_cause(const GError* error) {
    if (error->domain == G_RESOLVER_ERROR)
        return LoadFailureCause::host_not_found;
    if (error->domain == G_TLS_ERROR)
        return LoadFailureCause::certificate_refused;
    if (error->domain == SOUP_SESSION_ERROR) {
        if (error->code == SOUP_SESSION_ERROR_TOO_MANY_REDIRECTS)
            return LoadFailureCause::too_many_redirects;
        return LoadFailureCause::cut_off;
    }
    if (error->domain == G_IO_ERROR) {
        switch (error->code) {
        case G_IO_ERROR_CONNECTION_REFUSED: return LoadFailureCause::connection_refused;
        case G_IO_ERROR_HOST_NOT_FOUND: return LoadFailureCause::host_not_found;
        case G_IO_ERROR_BROKEN_PIPE:
        case G_IO_ERROR_PARTIAL_INPUT: return LoadFailureCause::cut_off;
        case G_IO_ERROR_TIMED_OUT:
        case G_IO_ERROR_HOST_UNREACHABLE:
        case G_IO_ERROR_NETWORK_UNREACHABLE: return LoadFailureCause::unreachable;
        default: break;
        }
    }
    // WebKit stops a chain of redirects itself, with an error of no domain whose only
    // mark is its text ("Load cannot follow more than 20 redirections").
    if (error->message != nullptr && g_strrstr(error->message, "redirection") != nullptr)
        return LoadFailureCause::too_many_redirects;
    return LoadFailureCause::other;
}

// A failed load is the observer's to tell; the engine's own error page would be taken for
// the website's page (it carries the failed address), so it is not shown. A load that a
// newer one replaced or that a policy decision stopped (the navigation filter, a download)
// failed of nothing.
gboolean on_load_failed(WebKitWebView*, WebKitLoadEvent event, gchar* uri, GError* error, gpointer data) {
    auto* view = static_cast<View*>(data);
    if (!view->load_failure_observer)
        return FALSE;
    const bool cancelled = error != nullptr && error->domain == WEBKIT_NETWORK_ERROR &&
                           error->code == WEBKIT_NETWORK_ERROR_CANCELLED;
    // A cancelled challenge cancels its load; a load cancelled for any other reason (another
    // load took its place) is no failure.
    if (cancelled && view->challenge_before_start) {
        PageLoadFailure challenge = std::move(*view->challenge_before_start);
        view->challenge_before_start.reset();
        report_load_failure(view, std::move(challenge));
        return TRUE;
    }
    if (cancelled || (error != nullptr && error->domain == WEBKIT_POLICY_ERROR))
        return TRUE;
    view->challenge_before_start.reset();
    PageLoadFailure failure{.url = uri != nullptr ? uri : "",
                            .cause = error != nullptr ? load_failure_cause(error) : LoadFailureCause::other,
                            .status_code = 0, .status_text = {}, .detail = {}};
    if (failure.cause == LoadFailureCause::other)
        failure.detail = error != nullptr ? message_from(error) : "";
    // A load that fails before it commits leaves the page shown before, since its own error
    // page is not shown.
    failure.earlier_page_kept = event != WEBKIT_LOAD_COMMITTED && event != WEBKIT_LOAD_FINISHED;
    report_load_failure(view, std::move(failure));
    return TRUE;
}

gboolean on_load_failed_with_tls_errors(WebKitWebView*, gchar* uri, GTlsCertificate*, GTlsCertificateFlags,
                                        gpointer data) {
    auto* view = static_cast<View*>(data);
    if (!view->load_failure_observer)
        return FALSE;
    report_load_failure(view, PageLoadFailure{.url = uri != nullptr ? uri : "",
                                              .cause = LoadFailureCause::certificate_refused,
                                              .status_code = 0, .status_text = {}, .detail = {},
                                              .earlier_page_kept = true});
    return TRUE;
}

void deliver_script_message(View* view, JSCValue* value, WebKitScriptMessageReply* reply);

void drop_held_messages(View* view) {
    for (auto& [value, reply] : view->held_messages) {
        g_object_unref(value);
        webkit_script_message_reply_unref(reply);
    }
    view->held_messages.clear();
}

// Hands the page's messages that waited to the shell, in the order they came; a message's
// routing may close the view, which then drops the rest.
void release_held_messages(View* view) {
    ++view->body_check;
    view->messages_held = false;
    auto held = std::move(view->held_messages);
    view->held_messages.clear();
    GtkShell::Impl* shell = view->shell;
    const std::string label = view->label;
    for (std::size_t i = 0; i < held.size(); ++i) {
        auto [value, reply] = held[i];
        if (shell->find(label) == view)
            deliver_script_message(view, value, reply);
        g_object_unref(value);
        webkit_script_message_reply_unref(reply);
    }
}

// A main document that came in a content coding is looked at before its page may report
// anything: one whose bytes did not decode is the load's failure, and no page.
void check_encoded_page(WebKitWebView* web_view, View* view) {
    if (!view->website_pane || !view->load_failure_observer || view->load_failure_reported)
        return;
    WebKitWebResource* resource = webkit_web_view_get_main_resource(web_view);
    std::optional<std::string> coding =
        declared_content_coding(resource != nullptr ? webkit_web_resource_get_response(resource) : nullptr);
    if (!coding)
        return;
    view->messages_held = true;
    const unsigned check = ++view->body_check;
    std::weak_ptr<GtkShell::Impl> weak = view->shell->weak_from_this();
    check_main_document_bytes(web_view, [weak, label = view->label, check, coding = std::move(*coding),
                                         url = view_uri(web_view)](bool undecoded) {
        auto shell = weak.lock();
        View* checked = shell ? shell->find(label) : nullptr;
        if (checked == nullptr || checked->body_check != check)
            return;
        if (undecoded)
            report_load_failure(checked, PageLoadFailure{.url = url, .cause = LoadFailureCause::undecodable_page,
                                                         .content_coding = coding});
        release_held_messages(checked);
    });
}

void on_load_changed(WebKitWebView* web_view, WebKitLoadEvent event, gpointer data) {
    auto* view = static_cast<View*>(data);
    switch (event) {
    case WEBKIT_LOAD_STARTED:
        view->navigation_pending = true;
        view->requested_address.reset();
        view->load_failure_reported = false;
        view->main_answer_pending = true;
        release_held_messages(view);
        if (view->page_load_observer)
            view->page_load_observer(PageLoad::Started, view_uri(web_view));
        break;
    case WEBKIT_LOAD_COMMITTED:
        view->navigation_pending = false;
        view->main_answer_pending = false;
        view->challenge_before_start.reset();
        view->committed_url = view_uri(web_view);
        if (view->page_load_observer)
            view->page_load_observer(PageLoad::Committed, view->committed_url);
        report_error_status(web_view, view);
        check_encoded_page(web_view, view);
        break;
    case WEBKIT_LOAD_FINISHED:
        view->navigation_pending = false;
        view->main_answer_pending = false;
        if (view->page_load_observer)
            view->page_load_observer(PageLoad::Finished, view_uri(web_view));
        break;
    case WEBKIT_LOAD_REDIRECTED: break;
    }
}

// WebKitGTK names every request the view's page sends (its documents, sub-resources,
// fetches and beacons) as it starts, in "resource-load-started".
void on_resource_load_started(WebKitWebView*, WebKitWebResource*, WebKitURIRequest* request, gpointer data) {
    auto* view = static_cast<View*>(data);
    const char* uri = webkit_uri_request_get_uri(request);
    if (view->request_observer)
        view->request_observer(uri != nullptr ? uri : "");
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

void take_script_message(View* view, JSCValue* value, WebKitScriptMessageReply* reply) {
    Result<PageMessage> read = read_page_message(value);
    if (!read) {
        Responder(std::string(), reply_sink(reply, value)).reject_with_text(read.error());
        return;
    }
    PageMessage& message = *read;
    InvokeCall call{
        .command = message.command,
        .body = std::move(message.body),
        .webview_label = view->label,
        .page_url = view->committed_url.empty() ? std::nullopt
                                                : std::optional<std::string>(view->committed_url),
        .responder = Responder(message.command, reply_sink(reply, value)),
        .app = {},
    };
    view->shell->deliver(call);
}

// No exception may cross WebKit's callback: a message that cannot even be read or made
// into a call for want of memory is answered with the sentence where that can be sent.
// Routing answers its own failures (ShellBackend::route_call).
void deliver_script_message(View* view, JSCValue* value, WebKitScriptMessageReply* reply) {
    try {
        take_script_message(view, value, reply);
    } catch (const std::bad_alloc&) {
        try {
            Responder(std::string(), reply_sink(reply, value)).reject_for_want_of_memory();
        } catch (const std::bad_alloc&) {
        }
    }
}

gboolean on_script_message(WebKitUserContentManager*, JSCValue* value,
                           WebKitScriptMessageReply* reply, gpointer data) {
    auto* view = static_cast<View*>(data);
    if (!view->messages_held) {
        deliver_script_message(view, value, reply);
        return TRUE;
    }
    // A message that finds no room to wait is handed on at once.
    try {
        view->held_messages.reserve(view->held_messages.size() + 1);
    } catch (const std::bad_alloc&) {
        deliver_script_message(view, value, reply);
        return TRUE;
    }
    view->held_messages.emplace_back(JSC_VALUE(g_object_ref(value)), webkit_script_message_reply_ref(reply));
    return TRUE;
}

// A pane lies where it was placed, whatever its size request says.
gboolean on_get_child_position(GtkOverlay*, GtkWidget* widget, GdkRectangle* allocation, gpointer data) {
    View* view = static_cast<GtkShell::Impl*>(data)->find_by_web_view(widget);
    if (view == nullptr)
        return FALSE;
    *allocation = view->pane_bounds;
    return TRUE;
}

// What a person does with the pointer or the keyboard, as the web view receives it.
bool is_person_input(GdkEventType type) {
    switch (type) {
    case GDK_BUTTON_PRESS:
    case GDK_2BUTTON_PRESS:
    case GDK_3BUTTON_PRESS:
    case GDK_BUTTON_RELEASE:
    case GDK_KEY_PRESS:
    case GDK_KEY_RELEASE:
    case GDK_SCROLL:
    case GDK_TOUCH_BEGIN:
    case GDK_TOUCH_UPDATE:
    case GDK_TOUCH_END:
    case GDK_TOUCH_CANCEL:
    case GDK_TOUCHPAD_SWIPE:
    case GDK_TOUCHPAD_PINCH: return true;
    default: return false;
    }
}

gboolean on_script_dialog(WebKitWebView*, WebKitScriptDialog* dialog, gpointer data) {
    return dismiss_script_dialog(dialog, static_cast<View*>(data)->script_dialog_observer);
}

// Whether input made at `event_time` (the display server's milliseconds; 0 when the event
// carries none) falls in the view's hold. The hold drops all input until the view has drawn
// its first frame since it was asked for, and then what was made before its end: a click is
// judged when the main loop takes it, and one made before the pane was on the screen may be
// taken long after, on a busy machine, when a hold counted by the loop's clock is spent.
bool input_held(const View* view, guint32 event_time) {
    if (view->input_hold_asked)
        return true;
    if (event_time != GDK_CURRENT_TIME && view->input_held_until_event_time)
        return static_cast<gint32>(event_time - *view->input_held_until_event_time) < 0;
    return view->input_held_until != 0 && g_get_monotonic_time() < view->input_held_until;
}

gboolean on_input_event(GtkWidget*, GdkEvent* event, gpointer data) {
    auto* view = static_cast<View*>(data);
    if (!is_person_input(gdk_event_get_event_type(event)))
        return FALSE;
    // A motion with a button held is a drag begun on the page (a selection, a dragged
    // element): held as the press that began it.
    return input_held(view, gdk_event_get_time(event)) ? TRUE : FALSE;
}

gboolean on_motion_event(GtkWidget*, GdkEventMotion* event, gpointer data) {
    constexpr guint k_buttons = GDK_BUTTON1_MASK | GDK_BUTTON2_MASK | GDK_BUTTON3_MASK;
    if ((event->state & k_buttons) == 0)
        return FALSE;
    return input_held(static_cast<View*>(data), event->time) ? TRUE : FALSE;
}

// Something dragged onto the view from elsewhere (a file, a text, a link) is refused while the
// hold lasts, and a drop is not taken: the engine's own handlers never see them.
gboolean on_drag_motion(GtkWidget*, GdkDragContext* context, gint, gint, guint time, gpointer data) {
    if (!input_held(static_cast<View*>(data), time))
        return FALSE;
    gdk_drag_status(context, static_cast<GdkDragAction>(0), time);
    return TRUE;
}

gboolean on_drag_drop(GtkWidget*, GdkDragContext* context, gint, gint, guint time, gpointer data) {
    if (!input_held(static_cast<View*>(data), time))
        return FALSE;
    gtk_drag_finish(context, FALSE, FALSE, time);
    return TRUE;
}

// The first frame the view draws after a hold was asked for puts it on the screen: the hold
// counts from then.
gboolean on_view_drawn(GtkWidget* widget, cairo_t*, gpointer data) {
    auto* view = static_cast<View*>(data);
    if (!view->input_hold_asked)
        return FALSE;
    const std::chrono::milliseconds duration = *view->input_hold_asked;
    view->input_hold_asked.reset();
    view->input_held_until =
        g_get_monotonic_time() + std::chrono::duration_cast<std::chrono::microseconds>(duration).count();
    view->input_held_until_event_time.reset();
    if (auto now = display_time_now(widget))
        view->input_held_until_event_time = *now + static_cast<guint32>(duration.count());
    return FALSE;
}

void on_title_changed(WebKitWebView* web_view, GParamSpec*, gpointer data) {
    auto* view = static_cast<View*>(data);
    if (!view->title_observer)
        return;
    const char* title = webkit_web_view_get_title(web_view);
    view->title_observer(title != nullptr ? title : "");
}

// A window a website pane's page opens exists only when the pane's handler gives it
// options; it shares the opener's web process and session (its website data).
GtkWidget* on_create_window(WebKitWebView* opener, WebKitNavigationAction* action, gpointer data) {
    auto* view = static_cast<View*>(data);
    if (!view->new_window_handler || view->shell->owner == nullptr || view->shell->closing.stop_requested())
        return nullptr;
    const char* uri = webkit_uri_request_get_uri(webkit_navigation_action_get_request(action));
    std::string address = uri != nullptr ? uri : "";
    if (is_app_page_url(address))
        return nullptr;
    auto options = view->new_window_handler(*view->shell->owner, NewWindowRequest{address});
    if (!options)
        return nullptr;
    options->url.clear();  // the engine loads the request into the new view itself
    auto made = view->shell->owner->create_related_window(*options, opener);
    if (!made) {
        if (options->build_failure_observer)
            options->build_failure_observer(made.error());
        return nullptr;
    }
    return GTK_WIDGET(*made);
}

// The size a page asks for in its window features is known only once the engine is ready
// to show the window it opened (WebKitWindowProperties is filled after "create").
void on_ready_to_show(WebKitWebView* web_view, gpointer data) {
    auto* view = static_cast<View*>(data);
    if (view->window == nullptr)
        return;
    GdkRectangle requested{};
    webkit_window_properties_get_geometry(webkit_web_view_get_window_properties(web_view), &requested);
    if (requested.width > 0 && requested.height > 0)
        gtk_window_resize(view->window, requested.width, requested.height);
    if (view->show_when_ready)
        gtk_widget_show(GTK_WIDGET(view->window));
}

// The window is destroyed once its pages have finished what they save as they close. The
// shell is closing from the close of the last window on, so that no page or run starts a
// load while the end waits for the pages (closing_refusal).
gboolean on_delete_event(GtkWidget*, GdkEvent*, gpointer data) {
    auto* view = static_cast<View*>(data);
    view->closed_by_user = true;
    if (!view->closing) {
        view->closing = true;
        if (view->shell->owner != nullptr && !view->shell->other_window_shown(view))
            view->shell->closing.request_stop();
        view->shell->close_when_pages_finished(view);
    }
    return TRUE;
}

void on_destroy(GtkWidget*, gpointer data) {
    auto* view = static_cast<View*>(data);
    view->shell->forget(view);
}

}  // namespace

void GtkShell::Impl::forget(View* view) {
    drop_held_messages(view);
    g_signal_handlers_disconnect_by_data(view->web_view, view);
    g_signal_handlers_disconnect_by_data(view->content_manager, view);
    if (view->window != nullptr)
        g_signal_handlers_disconnect_by_data(view->window, view);
    if (view->website_pane)
        webkit_user_content_manager_unregister_script_message_handler_in_world(
            view->content_manager, k_message_handler_name, k_bridge_world);
    else
        webkit_user_content_manager_unregister_script_message_handler(view->content_manager,
                                                                      k_message_handler_name);
    g_object_unref(view->content_manager);
    bool by_user = view->closed_by_user;
    const std::string label = view->label;
    views.erase(view->label);  // frees `view`
    // The windows it owned go with it, however it went: a sign-in window left over a
    // workspace that has gone would keep the program running with no window to return to.
    std::vector<std::string> owned;
    for (const auto& [other_label, other] : views)
        if (other->owner_label == label)
            owned.push_back(other_label);
    for (const std::string& owned_label : owned)
        if (View* window = find(owned_label))
            gtk_widget_destroy(window->outer());  // "destroy" forgets it
    if (!by_user || owner == nullptr || other_window_shown(nullptr))
        return;
    owner->exit(0);
}

// Whether a window other than `view`, and not one that `view` owns (which closes with it),
// is shown.
bool GtkShell::Impl::other_window_shown(const View* view) const {
    for (const auto& [label, other] : views)
        if (!other->is_pane() && other.get() != view && (view == nullptr || other->owner_label != view->label) &&
            gtk_widget_get_visible(GTK_WIDGET(other->window)))
            return true;
    return false;
}

void GtkShell::Impl::close_when_pages_finished(View* window) {
    std::weak_ptr<Impl> weak = weak_from_this();
    finish_page_closing(app_pages(window), k_page_closing_limit, [weak, label = window->label] {
        auto impl = weak.lock();
        if (!impl)
            return;
        // A window that went meanwhile may have been followed by another of its label.
        if (View* view = impl->find(label); view != nullptr && view->closing)
            gtk_widget_destroy(view->outer());  // "destroy" forgets the view and its panes
    });
}

void GtkShell::Impl::quit_when_pages_finished() {
    std::weak_ptr<Impl> weak = weak_from_this();
    finish_page_closing(app_pages(nullptr), k_page_closing_limit, [weak] {
        if (auto impl = weak.lock())
            impl->quit_loop();
    });
}

void GtkShell::Impl::quit_loop() {
    if (loop_running)
        gtk_main_quit();
}

namespace {

// How long a query from another thread waits for the main thread's answer.
constexpr std::chrono::seconds k_query_answer_limit{15};

// A query that cannot fail, asked off the main thread: answered there while the caller
// waits. When the main thread cannot answer, the reason goes to standard error and the
// answer is `nothing`, which then says nothing about the calling thread.
template <class T>
T answer_on_main(const std::shared_ptr<GtkShell::Impl>& impl, std::string_view what, std::function<T()> query,
                 T nothing) {
    std::weak_ptr<GtkShell::Impl> weak = impl;
    auto answer = call_on_main<T>(
        [weak](std::function<void()> task) {
            queue_on_main([weak, task = std::move(task)] {
                if (weak.lock())
                    task();
            });
        },
        impl->closing.get_token(), std::chrono::steady_clock::now() + k_query_answer_limit,
        [query = std::move(query)](MainThreadCompletion<T> done) { done(query()); },
        {k_closing_text, "The Tovik window did not answer in time."});
    if (answer)
        return std::move(*answer);
    std::string line = "[tovik-shell] ";
    line.append(what).append(" could not be answered: ").append(answer.error()).append("\n");
    std::fputs(line.c_str(), stderr);
    return nothing;
}

}  // namespace

// --- GtkShell -------------------------------------------------------------------

GtkShell::GtkShell(std::shared_ptr<Impl> impl) : m_impl(std::move(impl)) { m_impl->owner = this; }

void GtkShell::Impl::close_every_view() {
    while (!views.empty()) {
        View* view = views.begin()->second.get();
        gtk_widget_destroy(view->outer());  // "destroy" forgets the view and its panes
    }
    contexts.reset();
}

GtkShell::~GtkShell() {
    m_impl->owner = nullptr;
    m_impl->closing.request_stop();
    // The last handle on the application can be let go by a command that ends on a worker
    // thread. Windows and web contexts belong to the main thread, so they are closed there.
    if (!on_main_thread()) {
        queue_on_main([impl = m_impl] { impl->close_every_view(); });
        return;
    }
    m_impl->close_every_view();
}

Result<std::unique_ptr<GtkShell>> GtkShell::create(GtkShellOptions options) {
    if (!gtk_init_check(nullptr, nullptr))
        return fail("No display is available for the Tovik window.");
    mark_main_thread();
    if (options.window_icon_rgba.size() == 32 * 32 * 4) {
        auto* pixels = new std::string(std::move(options.window_icon_rgba));
        GdkPixbuf* icon = gdk_pixbuf_new_from_data(
            reinterpret_cast<const guchar*>(pixels->data()), GDK_COLORSPACE_RGB, TRUE, 8, 32, 32,
            32 * 4, [](guchar*, gpointer text) { delete static_cast<std::string*>(text); }, pixels);
        gtk_window_set_default_icon(icon);
        g_object_unref(icon);
    }
    auto impl = std::make_shared<Impl>();
    impl->contexts = std::make_unique<WebContexts>(std::move(options.serve_app_page),
                                                   std::move(options.app_data_directory));
    return std::unique_ptr<GtkShell>(new GtkShell(std::move(impl)));
}

Result<> GtkShell::create_window(const WindowOptions& options) {
    TRY(create_related_window(options, nullptr));
    return {};
}

Result<WebKitWebView*> GtkShell::create_related_window(const WindowOptions& options, WebKitWebView* opener) {
    if (!on_main_thread())
        return off_main_thread();
    if (m_impl->closing.stop_requested())
        return closing_refusal();
    if (m_impl->find(options.label) != nullptr)
        return fail("A window labelled " + options.label + " already exists.");
    View* parent = nullptr;
    if (options.parent) {
        parent = m_impl->find(*options.parent);
        if (parent == nullptr || parent->is_pane())
            return unknown_label(*options.parent);
    }

    auto view = std::make_unique<View>();
    view->shell = m_impl.get();
    view->label = options.label;
    view->navigation_filter = options.navigation_filter;
    view->page_load_observer = options.page_load_observer;
    view->load_failure_observer = options.load_failure_observer;
    view->script_dialog_observer = options.script_dialog_observer;
    view->title_observer = options.title_observer;
    view->request_observer = options.request_observer;
    view->new_window_handler = options.new_window_handler;
    // A content manager of its own, so that a message always names the view it came from.
    // In a website pane the handler and the bridge exist only in the bridge's isolated
    // world: the website's own scripts can neither call commands nor forge reports.
    view->content_manager = webkit_user_content_manager_new();
    // A window a website opened is kept like a website pane, without a bridge.
    view->website_pane = options.page_bridge_script.has_value() || opener != nullptr;
    webkit_user_content_manager_register_script_message_handler_with_reply(
        view->content_manager, k_message_handler_name, view->website_pane ? k_bridge_world : nullptr);
    // Every page gets the link opener's script, in the world where its requests reach the shell.
    add_link_opener_script(view->content_manager, view->website_pane ? k_bridge_world : nullptr);
    if (options.page_bridge_script) {
        WebKitUserScript* bridge = webkit_user_script_new_for_world(
            options.page_bridge_script->c_str(), WEBKIT_USER_CONTENT_INJECT_TOP_FRAME,
            WEBKIT_USER_SCRIPT_INJECT_AT_DOCUMENT_START, k_bridge_world, nullptr, nullptr);
        webkit_user_content_manager_add_script(view->content_manager, bridge);
        webkit_user_script_unref(bridge);
    }
    if (options.page_bridge_script && options.page_activity_script) {
        WebKitUserScript* activity = webkit_user_script_new(
            options.page_activity_script->c_str(), WEBKIT_USER_CONTENT_INJECT_TOP_FRAME,
            WEBKIT_USER_SCRIPT_INJECT_AT_DOCUMENT_START, nullptr, nullptr);
        webkit_user_content_manager_add_script(view->content_manager, activity);
        webkit_user_script_unref(activity);
    }
    const std::string signal = std::string("script-message-with-reply-received::").append(k_message_handler_name);
    g_signal_connect(view->content_manager, signal.c_str(), G_CALLBACK(on_script_message), view.get());

    WebKitWebContext* context = m_impl->contexts->context_for(options.data_directory);
    if (options.network_proxy && options.data_directory) {
        // Every host, loopback included, goes through the proxy: it alone decides.
        const char* no_exceptions[] = {nullptr};
        WebKitNetworkProxySettings* proxy =
            webkit_network_proxy_settings_new(options.network_proxy->c_str(), no_exceptions);
        webkit_website_data_manager_set_network_proxy_settings(webkit_web_context_get_website_data_manager(context),
                                                               WEBKIT_NETWORK_PROXY_MODE_CUSTOM, proxy);
        webkit_network_proxy_settings_free(proxy);
    }
    view->web_view = opener != nullptr
                         ? WEBKIT_WEB_VIEW(g_object_new(WEBKIT_TYPE_WEB_VIEW, "related-view", opener,
                                                        "user-content-manager", view->content_manager, nullptr))
                         : WEBKIT_WEB_VIEW(g_object_new(WEBKIT_TYPE_WEB_VIEW, "web-context", context,
                                                        "user-content-manager", view->content_manager, nullptr));
    WebKitSettings* settings = webkit_web_view_get_settings(view->web_view);
    webkit_settings_set_enable_developer_extras(settings, FALSE);
    webkit_settings_set_javascript_can_open_windows_automatically(settings, FALSE);
    // The app's own pages are forms and lists that the engine paints well on the CPU.
    // Composited through OpenGL, the workspace page cost its web process about 100 MB
    // more after start (tiles, the GL driver's heaps, a set of painting threads), measured
    // with Mesa's software GL, which is what a machine without a GPU driver gets. Websites
    // keep the engine's default: their pages may be anything, WebGL and heavy video included.
    if (opener == nullptr && !view->website_pane && m_impl->contexts->is_app_context(context))
        webkit_settings_set_hardware_acceleration_policy(settings, WEBKIT_HARDWARE_ACCELERATION_POLICY_NEVER);
    // The web view holds the context now: the folder's context goes with the last view.
    g_object_unref(context);
    g_signal_connect(view->web_view, "decide-policy", G_CALLBACK(on_decide_policy), view.get());
    g_signal_connect(view->web_view, "load-changed", G_CALLBACK(on_load_changed), view.get());
    if (view->request_observer)
        g_signal_connect(view->web_view, "resource-load-started", G_CALLBACK(on_resource_load_started), view.get());
    g_signal_connect(view->web_view, "load-failed", G_CALLBACK(on_load_failed), view.get());
    g_signal_connect(view->web_view, "load-failed-with-tls-errors", G_CALLBACK(on_load_failed_with_tls_errors),
                     view.get());
    g_signal_connect(view->web_view, "notify::uri", G_CALLBACK(on_uri_changed), view.get());
    if (view->website_pane) {
        g_signal_connect(view->web_view, "create", G_CALLBACK(on_create_window), view.get());
        if (view->load_failure_observer)
            g_signal_connect(view->web_view, "authenticate", G_CALLBACK(on_authenticate), view.get());
        if (view->script_dialog_observer)
            g_signal_connect(view->web_view, "script-dialog", G_CALLBACK(on_script_dialog), view.get());
    }
    if (opener != nullptr)
        g_signal_connect(view->web_view, "ready-to-show", G_CALLBACK(on_ready_to_show), view.get());
    g_signal_connect(view->web_view, "notify::title", G_CALLBACK(on_title_changed), view.get());
    g_signal_connect(view->web_view, "event", G_CALLBACK(on_input_event), view.get());
    g_signal_connect(view->web_view, "motion-notify-event", G_CALLBACK(on_motion_event), view.get());
    g_signal_connect(view->web_view, "drag-motion", G_CALLBACK(on_drag_motion), view.get());
    g_signal_connect(view->web_view, "drag-drop", G_CALLBACK(on_drag_drop), view.get());
    g_signal_connect_after(view->web_view, "draw", G_CALLBACK(on_view_drawn), view.get());

    if (parent != nullptr) {
        view->pane_bounds = {options.position.x, options.position.y, options.size.width, options.size.height};
        gtk_overlay_add_overlay(parent->overlay, GTK_WIDGET(view->web_view));
        // App pages lie below the website panes, which are laid over them.
        if (!view->website_pane)
            gtk_overlay_reorder_overlay(parent->overlay, GTK_WIDGET(view->web_view), 0);
        g_signal_connect(view->web_view, "destroy", G_CALLBACK(on_destroy), view.get());
        View* made = view.get();
        m_impl->views.emplace(options.label, std::move(view));
        if (options.visibility == Visibility::Visible)
            gtk_widget_show(GTK_WIDGET(made->web_view));
        if (!options.url.empty())
            load_address(made, options.url);
        return made->web_view;
    }

    view->window = GTK_WINDOW(gtk_window_new(GTK_WINDOW_TOPLEVEL));
    gtk_window_set_title(view->window, options.title.c_str());
    if (options.size.width > 0 && options.size.height > 0) {
        const Size size = fitted_to_screen(options.size, options.min_size);
        gtk_window_set_default_size(view->window, size.width, size.height);
    }
    if (options.min_size) {
        GdkGeometry geometry{};
        geometry.min_width = options.min_size->width;
        geometry.min_height = options.min_size->height;
        gtk_window_set_geometry_hints(view->window, nullptr, &geometry, GDK_HINT_MIN_SIZE);
    }
    gtk_window_set_position(view->window, GTK_WIN_POS_CENTER);
    if (options.owner)
        if (View* owner = m_impl->find(*options.owner); owner != nullptr && !owner->is_pane()) {
            gtk_window_set_transient_for(view->window, owner->window);
            view->owner_label = owner->label;
        }
    view->overlay = GTK_OVERLAY(gtk_overlay_new());
    g_signal_connect(view->overlay, "get-child-position", G_CALLBACK(on_get_child_position), m_impl.get());
    gtk_container_add(GTK_CONTAINER(view->overlay), GTK_WIDGET(view->web_view));
    gtk_container_add(GTK_CONTAINER(view->window), GTK_WIDGET(view->overlay));
    gtk_widget_show(GTK_WIDGET(view->overlay));
    gtk_widget_show(GTK_WIDGET(view->web_view));
    g_signal_connect(view->window, "delete-event", G_CALLBACK(on_delete_event), view.get());
    g_signal_connect(view->window, "destroy", G_CALLBACK(on_destroy), view.get());

    View* made = view.get();
    m_impl->views.emplace(options.label, std::move(view));
    if (opener != nullptr)
        made->show_when_ready = options.visibility == Visibility::Visible;
    else if (options.visibility == Visibility::Visible)
        gtk_widget_show(GTK_WIDGET(made->window));
    if (!options.url.empty())
        load_address(made, options.url);
    return made->web_view;
}

std::optional<WindowInfo> GtkShell::find_window(std::string_view label) const {
    if (!on_main_thread())
        return answer_on_main<std::optional<WindowInfo>>(
            m_impl, "find_window", [this, label = std::string(label)] { return find_window(label); }, std::nullopt);
    View* view = m_impl->find(label);
    if (view == nullptr)
        return std::nullopt;
    const char* title = view->is_pane() ? nullptr : gtk_window_get_title(view->window);
    return WindowInfo{view->label, title != nullptr ? title : "",
                      gtk_widget_get_visible(view->outer()) ? Visibility::Visible : Visibility::Hidden};
}

std::vector<std::string> GtkShell::labels() const {
    if (!on_main_thread())
        return answer_on_main<std::vector<std::string>>(m_impl, "labels", [this] { return labels(); }, {});
    std::vector<std::string> labels;
    for (const auto& [label, view] : m_impl->views)
        labels.push_back(label);
    return labels;
}

std::optional<std::string> GtkShell::current_url(std::string_view label) const {
    if (!on_main_thread())
        return answer_on_main<std::optional<std::string>>(
            m_impl, "current_url", [this, label = std::string(label)] { return current_url(label); }, std::nullopt);
    View* view = m_impl->find(label);
    if (view == nullptr || view->committed_url.empty())
        return std::nullopt;
    return view->committed_url;
}

Result<> GtkShell::load_url(std::string_view label, std::string_view url) {
    if (!on_main_thread())
        return off_main_thread();
    if (m_impl->closing.stop_requested())
        return closing_refusal();
    View* view = m_impl->find(label);
    if (view == nullptr)
        return unknown_label(label);
    load_address(view, std::string(url));
    return {};
}

Result<> GtkShell::evaluate_script(std::string_view label, std::string_view script) {
    if (!on_main_thread())
        return off_main_thread();
    View* view = m_impl->find(label);
    if (view == nullptr)
        return unknown_label(label);
    webkit_web_view_evaluate_javascript(view->web_view, script.data(),
                                        static_cast<gssize>(script.size()),
                                        view->website_pane ? k_bridge_world : nullptr, nullptr,
                                        nullptr, nullptr, nullptr);
    return {};
}

void GtkShell::evaluate_script_for_text(std::string_view label, std::string_view script,
                                        std::function<void(Result<std::string>)> done) {
    if (!on_main_thread())
        return done(off_main_thread());
    View* view = m_impl->find(label);
    if (view == nullptr)
        return done(unknown_label(label));
    webkit_web_view_evaluate_javascript(
        view->web_view, script.data(), static_cast<gssize>(script.size()),
        view->website_pane ? k_bridge_world : nullptr, nullptr, nullptr,
        [](GObject* source, GAsyncResult* result, gpointer data) {
            auto finish = take_back<std::string>(data);
            GErrorHolder error;
            JSCValue* value = webkit_web_view_evaluate_javascript_finish(WEBKIT_WEB_VIEW(source), result, error.out());
            if (value == nullptr)
                return (*finish)(fail(message_from(error.error)));
            if (!jsc_value_is_string(value)) {
                g_object_unref(value);
                return (*finish)(fail("The script's answer is not a text."));
            }
            char* text = jsc_value_to_string(value);
            std::string answer = text != nullptr ? text : "";
            g_free(text);
            g_object_unref(value);
            (*finish)(std::move(answer));
        },
        hand_over(std::move(done)));
}

void GtkShell::clear_website_data(std::string_view label, std::function<void(Result<>)> done) {
    if (!on_main_thread())
        return done(off_main_thread());
    View* view = m_impl->find(label);
    if (view == nullptr)
        return done(unknown_label(label));
    WebKitWebsiteDataManager* manager =
        webkit_web_context_get_website_data_manager(webkit_web_view_get_context(view->web_view));
    webkit_website_data_manager_clear(
        manager, WEBKIT_WEBSITE_DATA_ALL, 0, nullptr,
        [](GObject* source, GAsyncResult* result, gpointer data) {
            auto finish = take_back<void>(data);
            GErrorHolder error;
            if (webkit_website_data_manager_clear_finish(WEBKIT_WEBSITE_DATA_MANAGER(source), result, error.out()))
                return (*finish)({});
            (*finish)(fail(message_from(error.error)));
        },
        hand_over<void>(std::move(done)));
}

void GtkShell::capture_png(std::string_view label, std::function<void(Result<std::string>)> done) {
    if (!on_main_thread())
        return done(off_main_thread());
    View* view = m_impl->find(label);
    if (view == nullptr)
        return done(unknown_label(label));
    webkit_web_view_get_snapshot(
        view->web_view, WEBKIT_SNAPSHOT_REGION_VISIBLE, WEBKIT_SNAPSHOT_OPTIONS_NONE, nullptr,
        [](GObject* source, GAsyncResult* result, gpointer data) {
            auto finish = take_back<std::string>(data);
            GErrorHolder error;
            cairo_surface_t* surface = webkit_web_view_get_snapshot_finish(WEBKIT_WEB_VIEW(source), result, error.out());
            if (surface == nullptr)
                return (*finish)(fail(message_from(error.error)));
            std::string png;
            cairo_status_t status = cairo_surface_write_to_png_stream(
                surface,
                [](void* closure, const unsigned char* bytes, unsigned int length) {
                    static_cast<std::string*>(closure)->append(reinterpret_cast<const char*>(bytes), length);
                    return CAIRO_STATUS_SUCCESS;
                },
                &png);
            cairo_surface_destroy(surface);
            if (status != CAIRO_STATUS_SUCCESS)
                return (*finish)(fail("The page could not be captured."));
            (*finish)(std::move(png));
        },
        hand_over(std::move(done)));
}

Result<Size> GtkShell::inner_size(std::string_view label) const {
    if (!on_main_thread())
        return off_main_thread();
    View* view = m_impl->find(label);
    if (view == nullptr)
        return unknown_label(label);
    if (view->is_pane())
        return Size{view->pane_bounds.width, view->pane_bounds.height};
    Size size;
    gtk_window_get_size(view->window, &size.width, &size.height);
    return size;
}

Result<WindowFrame> GtkShell::window_frame(std::string_view label) const {
    if (!on_main_thread())
        return off_main_thread();
    View* view = m_impl->find(label);
    if (view == nullptr)
        return unknown_label(label);
    if (view->is_pane())
        return fail(std::string(label) + " is not a window.");
    WindowFrame frame;
    gtk_window_get_position(view->window, &frame.position.x, &frame.position.y);
    gtk_window_get_size(view->window, &frame.size.width, &frame.size.height);
    return frame;
}

Result<> GtkShell::move_window(std::string_view label, Position position) {
    if (!on_main_thread())
        return off_main_thread();
    View* view = m_impl->find(label);
    if (view == nullptr)
        return unknown_label(label);
    if (view->is_pane())
        return fail(std::string(label) + " is not a window.");
    gtk_window_move(view->window, position.x, position.y);
    return {};
}

Result<> GtkShell::set_pane_bounds(std::string_view label, Position position, Size size) {
    if (!on_main_thread())
        return off_main_thread();
    View* view = m_impl->find(label);
    if (view == nullptr)
        return unknown_label(label);
    if (!view->is_pane())
        return fail(std::string(label) + " is not a pane.");
    view->pane_bounds = {position.x, position.y, size.width, size.height};
    gtk_widget_queue_resize(GTK_WIDGET(view->web_view));
    return {};
}

Result<> GtkShell::set_title(std::string_view label, std::string_view title) {
    if (!on_main_thread())
        return off_main_thread();
    View* view = m_impl->find(label);
    if (view == nullptr)
        return unknown_label(label);
    if (!view->is_pane())  // a pane has no title of its own
        gtk_window_set_title(view->window, std::string(title).c_str());
    return {};
}

Result<> GtkShell::show(std::string_view label) {
    if (!on_main_thread())
        return off_main_thread();
    View* view = m_impl->find(label);
    if (view == nullptr)
        return unknown_label(label);
    gtk_widget_show(view->outer());
    return {};
}

Result<> GtkShell::hide(std::string_view label) {
    if (!on_main_thread())
        return off_main_thread();
    View* view = m_impl->find(label);
    if (view == nullptr)
        return unknown_label(label);
    gtk_widget_hide(view->outer());
    return {};
}

Result<> GtkShell::focus(std::string_view label) {
    if (!on_main_thread())
        return off_main_thread();
    View* view = m_impl->find(label);
    if (view == nullptr)
        return unknown_label(label);
    gtk_window_present(GTK_WINDOW(gtk_widget_get_toplevel(GTK_WIDGET(view->web_view))));
    gtk_widget_grab_focus(GTK_WIDGET(view->web_view));
    return {};
}

Result<> GtkShell::hold_input(std::string_view label, std::chrono::milliseconds duration) {
    if (!on_main_thread())
        return off_main_thread();
    View* view = m_impl->find(label);
    if (view == nullptr)
        return unknown_label(label);
    // Until the view has drawn a frame it is not on the screen: all its input is dropped,
    // and the hold begins with that frame (on_view_drawn).
    view->input_hold_asked = duration;
    view->input_held_until_event_time.reset();
    view->input_held_until = 0;
    return {};
}

Result<> GtkShell::start_dragging(std::string_view label) {
    if (!on_main_thread())
        return off_main_thread();
    View* view = m_impl->find(label);
    if (view == nullptr)
        return unknown_label(label);
    auto* window = GTK_WINDOW(gtk_widget_get_toplevel(GTK_WIDGET(view->web_view)));
    GdkDisplay* display = gtk_widget_get_display(GTK_WIDGET(window));
    GdkSeat* seat = gdk_display_get_default_seat(display);
    GdkDevice* pointer = seat != nullptr ? gdk_seat_get_pointer(seat) : nullptr;
    if (pointer == nullptr)
        return fail("There is no pointer to drag the window with.");
    int x = 0;
    int y = 0;
    gdk_device_get_position(pointer, nullptr, &x, &y);
    gtk_window_begin_move_drag(window, GDK_BUTTON_PRIMARY, x, y, GDK_CURRENT_TIME);
    return {};
}

Result<> GtkShell::close(std::string_view label) {
    if (!on_main_thread())
        return off_main_thread();
    View* view = m_impl->find(label);
    if (view == nullptr)
        return unknown_label(label);
    gtk_widget_destroy(view->outer());  // "destroy" forgets the view (and a window's panes)
    return {};
}

void GtkShell::emit_event(std::string_view name, const nlohmann::json& payload) {
    emit_event_text(name, event_payload_text(payload));
}

void GtkShell::emit_event_text(std::string_view name, std::string payload) {
    std::weak_ptr<Impl> weak = m_impl;
    run_on_main([weak, script = event_dispatch_script(name, payload)] {
        auto impl = weak.lock();
        if (!impl)
            return;
        // The page each view shows is judged when the event goes out, so a view that has
        // meanwhile moved to a website receives nothing.
        for (const auto& [label, view] : impl->views) {
            if (view->website_pane || !is_app_page_url(view->committed_url))
                continue;
            webkit_web_view_evaluate_javascript(view->web_view, script.data(),
                                                static_cast<gssize>(script.size()), nullptr,
                                                nullptr, nullptr, nullptr, nullptr);
        }
    });
}

bool GtkShell::is_main_thread() const { return on_main_thread(); }

void GtkShell::post_to_main(std::function<void()> task) {
    {
        std::unique_lock lock(m_impl->posted_mutex);
        if (m_impl->posting_ended) {
            lock.unlock();
            task = nullptr;  // what the task holds goes outside the lock
            return;
        }
        m_impl->posted.push_back(std::move(task));
    }
    std::weak_ptr<Impl> weak = m_impl;
    queue_on_main([weak] {
        if (auto impl = weak.lock())
            impl->run_next_posted();
    });
}

void GtkShell::end_application() {
    m_impl->closing.request_stop();
    std::deque<std::function<void()>> dropped;
    {
        std::lock_guard lock(m_impl->posted_mutex);
        m_impl->posting_ended = true;
        dropped.swap(m_impl->posted);
    }
}

std::stop_token GtkShell::closing() const { return m_impl->closing.get_token(); }

void GtkShell::exit(int code) {
    m_impl->closing.request_stop();
    if (m_impl->exit_requested.exchange(true))
        return;
    m_impl->exit_code.store(code);
    // The loop ends once the app pages have finished what they save as they close: the
    // store closes after the loop, and a page's save that came later would be lost.
    std::weak_ptr<Impl> weak = m_impl;
    queue_on_main([weak] {
        if (auto impl = weak.lock())
            impl->quit_when_pages_finished();
    });
}

int GtkShell::run_event_loop(std::function<void()> ready) {
    if (!on_main_thread())
        return 1;
    // `ready` runs as the loop's first event, so that the setup step sees a running loop.
    // It runs in this loop or not at all: a loop that does not run (a request to end came
    // first) drops it with what it holds (the application, and with it this shell), which
    // would otherwise open the windows in whatever iterates GLib's context next, after the
    // application has ended, and leave them and their web processes to the program's end.
    GSource* first_event = g_idle_source_new();
    g_source_set_priority(first_event, G_PRIORITY_HIGH);
    g_source_set_callback(
        first_event,
        [](gpointer data) -> gboolean {
            auto* start = static_cast<std::function<void()>*>(data);
            if (*start)
                (*start)();
            return G_SOURCE_REMOVE;
        },
        new std::function<void()>(std::move(ready)),
        [](gpointer data) { delete static_cast<std::function<void()>*>(data); });
    g_source_attach(first_event, nullptr);
    // SIGTERM, SIGINT and SIGHUP end the loop with code 0, one that came before the loop too: the
    // program takes them before its libraries start (termination_signals.h), and one that
    // came already ends the loop before it runs.
    platform::take_termination_signals();
    const TerminationWatch terminate([this] { exit(0); });
    if (platform::termination_requested())
        exit(0);
    // A call whose memory answer found no memory to be brought here is answered once memory
    // returns: the loop looks for such answers now and then.
    const guint owed_answers = g_timeout_add(
        250,
        [](gpointer) -> gboolean {
            answer_owed_calls();
            return G_SOURCE_CONTINUE;
        },
        nullptr);
    if (!m_impl->exit_requested.load()) {
        m_impl->loop_running = true;
        gtk_main();
        m_impl->loop_running = false;
    }
    g_source_remove(owed_answers);
    g_source_destroy(first_event);  // nothing once it has run
    g_source_unref(first_event);
    m_impl->closing.request_stop();
    return m_impl->exit_code.load();
}

}  // namespace tovik::platform::shell::gtk
