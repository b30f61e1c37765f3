#include "platform/shell/gtk/sign_in_answers.h"

#include "support/http_status_words.h"

namespace tovik::platform::shell::gtk {

namespace {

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

}  // namespace

void connect_sign_in_answers(View* view) {
    if (view->website_pane && view->load_failure_observer)
        g_signal_connect(view->web_view, "authenticate", G_CALLBACK(on_authenticate), view);
}

}  // namespace tovik::platform::shell::gtk
