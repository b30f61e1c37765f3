#include "platform/shell/gtk/page_body_check.h"

#include <memory>

#include "support/text.h"

namespace tovik::platform::shell::gtk {

namespace {

// The bytes looked at: compressed bytes hold such controls within their first few dozen.
constexpr std::size_t k_bytes_looked_at = 1024;

}  // namespace

std::optional<std::string> declared_content_coding(WebKitURIResponse* response) {
    SoupMessageHeaders* headers = response != nullptr ? webkit_uri_response_get_http_headers(response) : nullptr;
    const char* coding = headers != nullptr ? soup_message_headers_get_list(headers, "Content-Encoding") : nullptr;
    if (coding == nullptr)
        return std::nullopt;
    const std::string_view declared = support::trim_white_space(coding);
    if (declared.empty() || support::equals_ignoring_ascii_case(declared, "identity"))
        return std::nullopt;
    return std::string(declared);
}

bool holds_undecoded_bytes(std::string_view first_bytes) {
    const std::string_view bytes = first_bytes.substr(0, k_bytes_looked_at);
    if (bytes.starts_with("\xFF\xFE") || bytes.starts_with("\xFE\xFF"))
        return false;
    // Bytes still in gzip's own form, or controls in a share of the bytes that a page with
    // a stray control or two never reaches (compressed bytes hold about one in ten).
    if (bytes.starts_with("\x1F\x8B"))
        return true;
    std::size_t controls = 0;
    for (char byte : bytes) {
        const auto c = static_cast<unsigned char>(byte);
        if (c < 0x20 && c != '\t' && c != '\n' && c != '\f' && c != '\r' && c != 0x1B)
            ++controls;
    }
    return controls > 0 && controls >= bytes.size() / 64;
}

void check_main_document_bytes(WebKitWebView* web_view, std::function<void(bool undecoded)> done) {
    WebKitWebResource* resource = webkit_web_view_get_main_resource(web_view);
    if (resource == nullptr)
        return done(false);
    // The engine answers with the bytes that have come so far, which is what the page
    // shows first; the view's resource may outlive the callback's need, so the callback
    // holds only its own completion.
    webkit_web_resource_get_data(
        resource, nullptr,
        [](GObject* source, GAsyncResult* result, gpointer data) {
            std::unique_ptr<std::function<void(bool)>> finish(static_cast<std::function<void(bool)>*>(data));
            gsize length = 0;
            guchar* bytes = webkit_web_resource_get_data_finish(WEBKIT_WEB_RESOURCE(source), result, &length, nullptr);
            const bool undecoded =
                bytes != nullptr && holds_undecoded_bytes(std::string_view(reinterpret_cast<const char*>(bytes), length));
            g_free(bytes);
            (*finish)(undecoded);
        },
        new std::function<void(bool)>(std::move(done)));
}

}  // namespace tovik::platform::shell::gtk
