#pragma once
// Whether the main document of a page came undecoded. An answer in a content coding
// (Content-Encoding: gzip, deflate, br) whose bytes do not decode from its first bytes is
// handed to the engine as it came (libsoup passes such bytes on rather than failing the
// load), and the engine then shows the compressed bytes as the page's text.

#include <functional>
#include <optional>
#include <string>
#include <string_view>

#include <webkit2/webkit2.h>

namespace tovik::platform::shell::gtk {

// The content coding the answer declares, other than "identity"; none when it declares none.
std::optional<std::string> declared_content_coding(WebKitURIResponse* response);

// Whether `first_bytes`, the start of a document's bytes as the engine has them, are still
// compressed: gzip's own first bytes, or the C0 controls that no text of a web page holds
// (all but tab, line feed, form feed, carriage return and escape) in one byte of every 64
// or more, as compressed bytes hold them. A document in UTF-16 (its byte order mark first)
// holds zero bytes and is text.
bool holds_undecoded_bytes(std::string_view first_bytes);

// Reads the bytes of the view's main document that have come so far and tells `done`, on
// the main thread, whether they came undecoded; false when they cannot be read. Main thread.
void check_main_document_bytes(WebKitWebView* web_view, std::function<void(bool undecoded)> done);

}  // namespace tovik::platform::shell::gtk
