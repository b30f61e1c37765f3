/*
 * Turns a request path into a file of the generated table and, for pages, into a body and policy
 * made for that one serve. A request is normalised, resolved to a table entry through a chain of
 * fallbacks and decompressed; a page then gets its nonces, and its policy is built last from the
 * hashes and those nonces. The table is constant, so calls share no mutable state.
 */
#include "app/embedded_assets.h"

#include <algorithm>

#include <brotli/decode.h>

#include "app/content_security_policy.h"
#include "app/embedded_asset_table.h"
#include "support/crypto.h"
#include "support/form_urlencoded.h"

namespace tovik::app {

namespace {

std::span<const generated::EmbeddedAsset> table() {
    return {generated::assets, generated::asset_count};
}

const generated::EmbeddedAsset* find(std::string_view path) {
    auto entries = table();
    // The binary search relies on the table being sorted by path; it answers the first entry not
    // below `path`, so equality still has to be checked.
    auto found = std::ranges::lower_bound(entries, path, {}, &generated::EmbeddedAsset::path);
    if (found == entries.end() || found->path != path)
        return nullptr;
    return &*found;
}

std::string normalised_path(std::string_view request_path) {
    // The query is cut before decoding, so an encoded "%3F" or "%23" stays part of the path:
    // "/a%3Fb?x=1" becomes "/a?b".
    request_path = request_path.substr(0, request_path.find_first_of("?#"));
    std::string path = support::percent_decode(request_path);
    // "/docs/" becomes "/docs", while "/" becomes empty and so means the index page.
    if (path.ends_with('/'))
        path.pop_back();
    if (path.empty())
        return "/index.html";
    if (!path.starts_with('/'))
        path.insert(path.begin(), '/');
    return path;
}

const generated::EmbeddedAsset* resolve(const std::string& path) {
    // For "/docs" this tries "/docs", "/docs.html", "/docs/index.html" and "/index.html"; the
    // first hit wins, so an unknown path gets the index page rather than an error.
    for (const std::string& candidate :
         {path, path + ".html", path + "/index.html", std::string("/index.html")}) {
        if (const auto* asset = find(candidate))
            return asset;
    }
    return nullptr;
}

Result<std::string> decode(const generated::EmbeddedAsset& asset) {
    std::string bytes(asset.decoded_size, '\0');
    // In: the room in `bytes`; out: the number of bytes written. A stream that ends short of the
    // recorded size is refused as well.
    std::size_t size = bytes.size();
    auto status = BrotliDecoderDecompress(
        asset.compressed.size(), reinterpret_cast<const std::uint8_t*>(asset.compressed.data()),
        &size, reinterpret_cast<std::uint8_t*>(bytes.data()));
    if (status != BROTLI_DECODER_RESULT_SUCCESS || size != asset.decoded_size)
        return fail("The embedded asset " + std::string(asset.path) + " is damaged.");
    return bytes;
}

// Replaces every occurrence of `placeholder` with one fresh nonce; nothing when absent.
Result<std::optional<std::string>> replace_with_nonce(std::string& body,
                                                      std::string_view placeholder) {
    std::size_t at = body.find(placeholder);
    if (at == std::string::npos)
        return std::nullopt;
    std::string nonce = TRY(support::random_hex(16));
    // The search resumes behind the inserted nonce, so replaced text is not scanned again.
    for (; at != std::string::npos; at = body.find(placeholder, at + nonce.size()))
        body.replace(at, placeholder.size(), nonce);
    return nonce;
}

}  // namespace

Result<ServedAsset> serve_asset(std::string_view request_path) {
    std::string path = normalised_path(request_path);
    const auto* asset = resolve(path);
    if (asset == nullptr)
        return fail("No embedded asset answers " + path + ".");
    ServedAsset served;
    served.path = asset->path;
    // The type follows the asset that answered, not the request: "/docs" served by "/docs.html" is
    // still HTML.
    served.content_type = content_type_for(asset->path);
    served.body = TRY(decode(*asset));
    // Other files leave here with no policy and with their bytes as embedded.
    if (!served.path.ends_with(".html"))
        return served;

    std::vector<std::string> script_sources(module_script_hashes().begin(),
                                            module_script_hashes().end());
    for (auto hash : page_script_hashes(served.path))
        script_sources.emplace_back(hash);
    std::vector<std::string> style_sources;
    if (auto nonce = TRY(replace_with_nonce(served.body, k_script_nonce_placeholder)))
        script_sources.push_back("'nonce-" + *nonce + "'");
    if (auto nonce = TRY(replace_with_nonce(served.body, k_style_nonce_placeholder)))
        style_sources.push_back("'nonce-" + *nonce + "'");
    // Both replacements must come first, since the policy has to name the very nonces now in the
    // body.
    served.content_security_policy = content_security_policy_text(script_sources, style_sources);
    return served;
}

Result<std::optional<std::string>> decode_asset(std::string_view path) {
    // Exact lookup without fallbacks; a page keeps its nonce placeholders.
    const auto* asset = find(path);
    if (asset == nullptr)
        return std::nullopt;
    return TRY(decode(*asset));
}

std::string_view content_type_for(std::string_view path) {
    struct Type {
        std::string_view extension;
        std::string_view content_type;
    };
    static constexpr Type types[] = {
        {".html", "text/html; charset=utf-8"},
        {".js", "text/javascript; charset=utf-8"},
        {".css", "text/css; charset=utf-8"},
        {".svg", "image/svg+xml"},
        {".png", "image/png"},
        {".ico", "image/x-icon"},
        {".woff2", "font/woff2"},
        {".json", "application/json"},
    };
    // Suffixes are compared case-sensitively, so ".PNG" falls through to the default.
    for (const auto& type : types)
        if (path.ends_with(type.extension))
            return type.content_type;
    return "application/octet-stream";
}

std::string_view assets_build_id() { return generated::build_id; }

std::vector<std::string_view> asset_paths() {
    std::vector<std::string_view> paths;
    // The views point into the static table and stay valid after the call.
    for (const auto& asset : table())
        paths.push_back(asset.path);
    return paths;
}

std::span<const std::string_view> module_script_hashes() { return generated::module_hashes; }

std::span<const std::string_view> page_script_hashes(std::string_view page_path) {
    for (std::size_t i = 0; i < generated::page_count; ++i)
        if (generated::page_hashes[i].path == page_path)
            return generated::page_hashes[i].script_hashes;
    return {};
}

}  // namespace tovik::app
