#pragma once
// The user-interface files built into the program from frontend/, and how the shell
// serves them under the app origin. Pages keep their own names ("/index.html"); style
// sheets and modules are served under names with their page's build hash
// ("/src/main.1a2b3c4d5e6f.js"), which every reference to them uses. The table is
// generated at build time by tools/embed_assets.
//
// A page may carry the placeholders below anywhere in its text (typically a nonce
// attribute); each serve of the page replaces every occurrence of a placeholder by one
// fresh nonce that also joins the policy's "script-src" or "style-src".

#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "support/result.h"

namespace tovik::app {

inline constexpr std::string_view k_script_nonce_placeholder = "__TOVIK_SCRIPT_NONCE__";
inline constexpr std::string_view k_style_nonce_placeholder = "__TOVIK_STYLE_NONCE__";

// The answer to one request of a page for a file of the app origin.
struct ServedAsset {
    std::string path;          // the asset that answered, e.g. "/index.html"
    std::string content_type;  // a full Content-Type value, e.g. "text/html; charset=utf-8"
    std::string body;          // the decoded file, nonce placeholders replaced
    // Sent with pages only: the policy with every module hash, the page's inline-script
    // hashes and this serve's nonces.
    std::optional<std::string> content_security_policy;
};

// Answers a request for `request_path`, the path of a tovik://localhost/ address as the
// engine gives it (percent-encoded; a query or fragment is ignored). The path is
// percent-decoded and loses one trailing "/"; an empty path means "/index.html". When
// no asset has that path, the path + ".html", the path + "/index.html" and then
// "/index.html" are tried. Fails only when not even "/index.html" is embedded
// ("No embedded asset answers {path}.") or the secure random source fails. Any thread.
Result<ServedAsset> serve_asset(std::string_view request_path);

// The embedded asset with exactly this path, decoded; nothing when there is none.
// A stream that does not decode fails with "The embedded asset {path} is damaged.".
Result<std::optional<std::string>> decode_asset(std::string_view path);

// The Content-Type of a file by its extension: HTML, JavaScript and CSS as UTF-8 text,
// SVG, PNG, ICO, WOFF2 and JSON; anything else "application/octet-stream".
std::string_view content_type_for(std::string_view path);

// 16 lower-case hex digits derived from every embedded path and content, so that they
// change with any file of the user interface.
std::string_view assets_build_id();

// Every embedded path, in ascending order.
std::vector<std::string_view> asset_paths();

// "'sha256-<base64>'" of every embedded module's bytes, in path order.
std::span<const std::string_view> module_script_hashes();
// The hashes of the inline scripts of the page at `page_path`; empty for any other path.
std::span<const std::string_view> page_script_hashes(std::string_view page_path);

}  // namespace tovik::app
