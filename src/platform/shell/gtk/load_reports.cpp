#include "platform/shell/gtk/load_reports.h"

#include <optional>
#include <string>

#include "platform/glib_error.h"
#include "platform/net/proxy_refusals.h"
#include "platform/shell/gtk/page_body_check.h"
#include "platform/shell/gtk/page_messages.h"
#include "support/http_status_words.h"

namespace tovik::platform::shell::gtk {

namespace {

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

// The content coding of a body that the engine failed to unpack, told by its error alone:
// libsoup's Brotli decoder fails the load with a GIO error whose text is its own
// ("SoupBrotliDecompressorError: …"), where a gzip body that does not unpack is passed on as
// it came (page_body_check.h).
std::optional<std::string> failed_content_coding(const GError* error) {
    if (error->message != nullptr && g_str_has_prefix(error->message, "SoupBrotliDecompressorError"))
        return "br";
    return std::nullopt;
}

// A failed load is the observer's to tell; the engine's own error page would be taken for
// the website's page (it carries the failed address), so it is not shown. A load that a
// newer one replaced or that a policy decision stopped (the navigation filter, a download)
// failed of nothing.
gboolean on_load_failed(WebKitWebView*, WebKitLoadEvent event, gchar* uri, GError* error, gpointer data) {
    auto* view = static_cast<View*>(data);
    const bool cancelled = error != nullptr && error->domain == WEBKIT_NETWORK_ERROR &&
                           error->code == WEBKIT_NETWORK_ERROR_CANCELLED;
    // The load asked for ended; a load before it that it cancelled says nothing of it. One the
    // page it leaves cancelled or interrupted as it began a move of its own is made again once
    // that move was refused.
    const bool interrupted = error != nullptr && error->domain == WEBKIT_POLICY_ERROR;
    if (!cancelled && !interrupted) {
        view->asked_load.clear();
    } else if (view->is_asked_load(uri != nullptr ? uri : "")) {
        view->asked_load_cancelled = true;
        repeat_cancelled_asked_load(view);
    }
    if (!view->load_failure_observer)
        return FALSE;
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
    if (const auto coding = error != nullptr ? failed_content_coding(error) : std::nullopt) {
        failure.cause = LoadFailureCause::undecodable_page;
        failure.content_coding = *coding;
    } else if (failure.cause == LoadFailureCause::other) {
        failure.detail = error != nullptr ? message_from(error) : "";
    }
    // A load that fails before it commits leaves the page shown before, since its own error
    // page is not shown.
    failure.earlier_page_kept = event != WEBKIT_LOAD_COMMITTED && event != WEBKIT_LOAD_FINISHED;
    report_load_failure(view, std::move(failure));
    return TRUE;
}

gboolean on_load_failed_with_tls_errors(WebKitWebView*, gchar* uri, GTlsCertificate*, GTlsCertificateFlags,
                                        gpointer data) {
    auto* view = static_cast<View*>(data);
    view->asked_load.clear();
    if (!view->load_failure_observer)
        return FALSE;
    report_load_failure(view, PageLoadFailure{.url = uri != nullptr ? uri : "",
                                              .cause = LoadFailureCause::certificate_refused,
                                              .status_code = 0, .status_text = {}, .detail = {},
                                              .earlier_page_kept = true});
    return TRUE;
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
    report_load_failure(view, error_status_failure(view->committed_url, response, status));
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
                                         url = view->committed_url](bool undecoded) {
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

// The address of the document that just committed. The engine's own "uri" names a load it
// was asked for from the moment it was asked, before that load has even begun: a document
// that commits meanwhile (the page it leaves moving by itself) would be taken for the asked
// load under that name. The document's main resource names its own address, but without the
// fragment the engine's address keeps: that one stands wherever the two name one page.
std::string committed_document_address(WebKitWebView* web_view) {
    std::string named = view_uri(web_view);
    WebKitWebResource* resource = webkit_web_view_get_main_resource(web_view);
    const char* own = resource != nullptr ? webkit_web_resource_get_uri(resource) : nullptr;
    if (own == nullptr || *own == '\0' || without_fragment(own) == without_fragment(named))
        return named;
    return own;
}

void on_load_changed(WebKitWebView* web_view, WebKitLoadEvent event, gpointer data) {
    auto* view = static_cast<View*>(data);
    switch (event) {
    case WEBKIT_LOAD_STARTED:
        if (!view->asked_load.empty())
            view->asked_load_started = true;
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
        view->committed_url = committed_document_address(web_view);
        if (view->is_asked_load(view->committed_url))
            view->asked_load.clear();
        if (view->page_load_observer)
            view->page_load_observer(PageLoad::Committed, view->committed_url);
        report_error_status(web_view, view);
        check_encoded_page(web_view, view);
        break;
    case WEBKIT_LOAD_FINISHED:
        view->navigation_pending = false;
        view->main_answer_pending = false;
        if (view->page_load_observer)
            view->page_load_observer(PageLoad::Finished, view->committed_url);
        break;
    case WEBKIT_LOAD_REDIRECTED:
        // The load under way is the one asked for: where the website sends it is its address.
        if (!view->asked_load.empty())
            view->asked_load.push_back(view_uri(web_view));
        break;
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

}  // namespace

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

void connect_load_reports(View* view) {
    g_signal_connect(view->web_view, "load-changed", G_CALLBACK(on_load_changed), view);
    if (view->request_observer)
        g_signal_connect(view->web_view, "resource-load-started", G_CALLBACK(on_resource_load_started), view);
    g_signal_connect(view->web_view, "load-failed", G_CALLBACK(on_load_failed), view);
    g_signal_connect(view->web_view, "load-failed-with-tls-errors", G_CALLBACK(on_load_failed_with_tls_errors),
                     view);
}

}  // namespace tovik::platform::shell::gtk
