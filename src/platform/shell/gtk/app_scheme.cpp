/*
 * Answers a web context's requests for the app's own pages out of memory. Once register_app_scheme
 * has run, WebKit calls serve for each request under the scheme; serve reduces the address to a
 * path, asks the page server for it and hands WebKit the body with its headers. Both refusals, a
 * foreign address and a path the server fails on, end as a "not found" error. The request is
 * finished exactly once on every way through.
 */
#include "platform/shell/gtk/app_scheme.h"

#include <libsoup/soup.h>

#include "platform/shell/app_origin.h"

namespace tovik::platform::shell::gtk {

namespace {

void finish_with_error(WebKitURISchemeRequest* request, GQuark domain, int code,
                       const std::string& message) {
    GError* error = g_error_new_literal(domain, code, message.c_str());
    webkit_uri_scheme_request_finish_error(request, error);
    g_error_free(error);
}

// The request's path, still percent-encoded, when it is addressed to the app origin.
std::optional<std::string> app_origin_path(const char* address) {
    // The flag keeps escapes as written, so "%2F" reaches the server undecoded and cannot pass for
    // a path separator here.
    GUri* uri = g_uri_parse(address, G_URI_FLAGS_ENCODED, nullptr);
    if (uri == nullptr)
        return std::nullopt;
    std::optional<std::string> path;
    const char* host = g_uri_get_host(uri);
    // A port of -1 means the address names none. The path leaves out query and fragment: "/a?b=1"
    // gives "/a".
    if (host != nullptr && std::string_view(host) == app_host && g_uri_get_port(uri) == -1 &&
        g_uri_get_userinfo(uri) == nullptr)
        path = g_uri_get_path(uri);
    g_uri_unref(uri);
    return path;
}

void serve(WebKitURISchemeRequest* request, gpointer data) {
    const auto* server = static_cast<const AppPageServer*>(data);
    auto path = app_origin_path(webkit_uri_scheme_request_get_uri(request));
    if (!path) {
        finish_with_error(request, G_IO_ERROR, G_IO_ERROR_NOT_FOUND,
                          "Only tovik://localhost/ is served.");
        return;
    }
    auto answer = (*server)(*path);
    if (!answer) {
        finish_with_error(request, G_IO_ERROR, G_IO_ERROR_NOT_FOUND, answer.error());
        return;
    }
    // The stream may be read after this function returns, so the body moves to the heap, and the
    // bytes' free function deletes it with their last reference.
    auto* body = new std::string(std::move(answer->body));
    GBytes* bytes = g_bytes_new_with_free_func(body->data(), body->size(),
                                               [](gpointer text) { delete static_cast<std::string*>(text); },
                                               body);
    gsize size = g_bytes_get_size(bytes);
    GInputStream* stream = g_memory_input_stream_new_from_bytes(bytes);
    g_bytes_unref(bytes);

    WebKitURISchemeResponse* response = webkit_uri_scheme_response_new(stream, static_cast<gint64>(size));
    g_object_unref(stream);
    // "text/html; charset=utf-8" gives "text/html"; without a semicolon, find returns npos and the
    // whole text is kept. The header below carries the full value.
    std::string mime = answer->content_type.substr(0, answer->content_type.find(';'));
    webkit_uri_scheme_response_set_content_type(response, mime.c_str());
    SoupMessageHeaders* headers = soup_message_headers_new(SOUP_MESSAGE_HEADERS_RESPONSE);
    soup_message_headers_append(headers, "Content-Type", answer->content_type.c_str());
    if (answer->content_security_policy)
        soup_message_headers_append(headers, "Content-Security-Policy",
                                    answer->content_security_policy->c_str());
    webkit_uri_scheme_response_set_http_headers(response, headers);  // takes the headers
    webkit_uri_scheme_request_finish_with_response(request, response);
    g_object_unref(response);
}

}  // namespace

void register_app_scheme(WebKitWebContext* context, const AppPageServer* server) {
    const std::string scheme(app_scheme);
    webkit_web_context_register_uri_scheme(context, scheme.c_str(), serve,
                                           const_cast<AppPageServer*>(server), nullptr);
    WebKitSecurityManager* security = webkit_web_context_get_security_manager(context);
    webkit_security_manager_register_uri_scheme_as_secure(security, scheme.c_str());
    webkit_security_manager_register_uri_scheme_as_cors_enabled(security, scheme.c_str());
}

}  // namespace tovik::platform::shell::gtk
