// Build-time generator of the embedded user-interface assets.
//
//   embed_assets <frontend folder> <output .cpp> <depfile>
//
// Walks the frontend folder, brotli-compresses every file that the program serves (pages,
// style sheets, modules, images and fonts), and writes a C++ source holding the table
// sorted by path, the hash of every module ("'sha256-<base64>'" of its exact bytes), for
// every page the hashes of its inline scripts, and a build identifier that changes
// whenever any embedded file does. A page or module that refers to a file of its own
// origin that frontend/ does not have fails the build, naming both. The depfile names every file and every
// folder read, so the build runs the generator again when a file changes, appears or goes.

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <regex>
#include <set>
#include <sstream>
#include <string>
#include <string_view>
#include <system_error>
#include <vector>

#include <brotli/encode.h>
#include <openssl/evp.h>

namespace {

namespace fs = std::filesystem;

struct Asset {
    std::string path;  // "/index.html"
    std::string bytes;
    std::string compressed;
};

// Only what a page can load is embedded; notes and tests kept beside the pages are not.
bool is_served_extension(std::string_view extension) {
    static constexpr std::string_view served[] = {".html", ".js",  ".css",  ".svg",
                                                  ".png",  ".ico", ".woff2", ".json"};
    return std::ranges::find(served, extension) != std::end(served);
}

bool read_file(const fs::path& file, std::string& out) {
    std::ifstream in(file, std::ios::binary);
    if (!in)
        return false;
    out.assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
    return !in.bad();
}

bool compress(const std::string& bytes, std::string& out) {
    out.resize(BrotliEncoderMaxCompressedSize(bytes.size()) + 64);
    std::size_t size = out.size();
    if (!BrotliEncoderCompress(BROTLI_MAX_QUALITY, BROTLI_DEFAULT_WINDOW, BROTLI_MODE_GENERIC,
                               bytes.size(), reinterpret_cast<const std::uint8_t*>(bytes.data()),
                               &size, reinterpret_cast<std::uint8_t*>(out.data())))
        return false;
    out.resize(size);
    return true;
}

std::string sha256_source(std::string_view bytes) {
    unsigned char digest[EVP_MAX_MD_SIZE];
    unsigned int length = 0;
    EVP_Digest(bytes.data(), bytes.size(), digest, &length, EVP_sha256(), nullptr);
    unsigned char encoded[4 * ((EVP_MAX_MD_SIZE + 2) / 3) + 1];
    int encoded_length = EVP_EncodeBlock(encoded, digest, static_cast<int>(length));
    return "'sha256-" + std::string(reinterpret_cast<char*>(encoded), encoded_length) + "'";
}

// 16 lower-case hex digits of SHA-256 over every path and content, in path order.
std::string build_identifier(const std::vector<Asset>& assets) {
    EVP_MD_CTX* context = EVP_MD_CTX_new();
    EVP_DigestInit_ex(context, EVP_sha256(), nullptr);
    for (const auto& asset : assets) {
        std::string size = std::to_string(asset.bytes.size());
        for (const std::string* part : {&asset.path, static_cast<const std::string*>(&size), &asset.bytes})
            EVP_DigestUpdate(context, part->data(), part->size() + 1);  // with the NUL
    }
    unsigned char digest[EVP_MAX_MD_SIZE];
    unsigned int length = 0;
    EVP_DigestFinal_ex(context, digest, &length);
    EVP_MD_CTX_free(context);
    static constexpr char digits[] = "0123456789abcdef";
    std::string hex;
    for (unsigned int i = 0; i < 8; ++i) {
        hex += digits[digest[i] >> 4];
        hex += digits[digest[i] & 15];
    }
    return hex;
}

std::string lower(std::string_view text) {
    std::string out(text);
    for (char& c : out)
        if (c >= 'A' && c <= 'Z')
            c = static_cast<char>(c - 'A' + 'a');
    return out;
}

// The contents of every <script> element without a src attribute: the scripts that the
// policy admits only by hash. A plain scan is enough for pages we write ourselves.
std::vector<std::string> inline_scripts(const std::string& html) {
    std::vector<std::string> scripts;
    const std::string lowered = lower(html);
    std::size_t at = 0;
    while ((at = lowered.find("<script", at)) != std::string::npos) {
        std::size_t tag_end = lowered.find('>', at);
        if (tag_end == std::string::npos)
            break;
        std::string_view tag(lowered.data() + at, tag_end - at);
        std::size_t close = lowered.find("</script", tag_end);
        if (close == std::string::npos)
            break;
        bool has_source = tag.find(" src=") != std::string_view::npos ||
                          tag.find("\tsrc=") != std::string_view::npos ||
                          tag.find("\nsrc=") != std::string_view::npos;
        if (!has_source)
            scripts.push_back(html.substr(tag_end + 1, close - tag_end - 1));
        at = close;
    }
    return scripts;
}

// The files of the app origin that an asset loads: the modules a module imports or
// re-exports (static and literal dynamic imports), and the scripts and style sheets a page
// names. References with a scheme or to another host are not the table's business.
std::vector<std::string> references(const Asset& asset) {
    static const std::regex side_effect_import(R"((?:^|[;\s}])import\s*['"]([^'"\n]+)['"])");
    static const std::regex module_import(
        R"((?:^|[;\s}])(?:import|export)\s*[\w*${}\s,]+?\sfrom\s*['"]([^'"\n]+)['"])");
    static const std::regex dynamic_import(R"(\bimport\(\s*['"]([^'"\n]+)['"]\s*\))");
    static const std::regex page_reference(
        R"(<(?:script|link)\b[^>]*?\s(?:src|href)\s*=\s*['"]([^'"]+)['"])", std::regex::icase);
    std::vector<const std::regex*> patterns;
    if (asset.path.ends_with(".js"))
        patterns = {&side_effect_import, &module_import, &dynamic_import};
    else if (asset.path.ends_with(".html"))
        patterns = {&page_reference};
    std::vector<std::string> found;
    for (const std::regex* pattern : patterns)
        for (std::sregex_iterator it(asset.bytes.begin(), asset.bytes.end(), *pattern), end; it != end; ++it)
            found.push_back((*it)[1].str());
    return found;
}

// The asset path that `reference`, written in the asset at `from`, loads; empty when it
// leaves the app origin.
std::string resolve_reference(const std::string& from, std::string reference) {
    reference = reference.substr(0, reference.find_first_of("?#"));
    if (reference.find("://") != std::string::npos || reference.starts_with("//") ||
        reference.starts_with("data:") || reference.starts_with("blob:") || reference.empty())
        return {};
    fs::path base = reference.starts_with('/') ? fs::path("/") : fs::path(from).parent_path();
    return (base / reference).lexically_normal().generic_string();
}

// A C++ string literal of arbitrary bytes, split into lines of modest length.
void write_bytes_literal(std::ostream& out, std::string_view bytes) {
    static constexpr char digits[] = "0123456789abcdef";
    out << "\n    \"";
    std::size_t column = 0;
    for (unsigned char c : bytes) {
        if (column >= 76) {
            out << "\"\n    \"";
            column = 0;
        }
        // Every byte is an escape, so no plain hex digit can extend the one before it.
        out << "\\x" << digits[c >> 4] << digits[c & 15];
        column += 4;
    }
    out << "\"";
}

std::string literal(std::string_view text) {
    std::string out = "\"";
    for (char c : text) {
        if (c == '"' || c == '\\')
            out += '\\';
        out += c;
    }
    return out + "\"";
}

std::string depfile_escape(const std::string& path) {
    std::string out;
    for (char c : path) {
        if (c == ' ' || c == '#' || c == '\\')
            out += '\\';
        if (c == '$')
            out += '$';
        out += c;
    }
    return out;
}

int failed(const std::string& message) {
    std::fprintf(stderr, "embed_assets: %s\n", message.c_str());
    return 1;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc != 4)
        return failed("usage: embed_assets <frontend folder> <output .cpp> <depfile>");
    const fs::path root = argv[1];
    const fs::path output = argv[2];
    const fs::path depfile = argv[3];

    std::vector<Asset> assets;
    std::vector<std::string> inputs;
    std::error_code error;
    // Named even when missing: the build then runs the generator until the folder exists.
    inputs.push_back(fs::absolute(root).string());
    if (fs::is_directory(root, error)) {
        fs::recursive_directory_iterator walk(root, error);
        if (error)
            return failed("cannot read " + root.string() + ": " + error.message());
        for (const auto& entry : walk) {
            if (entry.is_directory()) {
                inputs.push_back(fs::absolute(entry.path()).string());
                continue;
            }
            if (!entry.is_regular_file() || !is_served_extension(entry.path().extension().string()))
                continue;
            Asset asset;
            asset.path = "/" + entry.path().lexically_relative(root).generic_string();
            if (!read_file(entry.path(), asset.bytes))
                return failed("cannot read " + entry.path().string());
            if (!compress(asset.bytes, asset.compressed))
                return failed("cannot compress " + entry.path().string());
            inputs.push_back(fs::absolute(entry.path()).string());
            assets.push_back(std::move(asset));
        }
    }
    std::ranges::sort(assets, {}, &Asset::path);

    std::set<std::string> paths;
    for (const auto& asset : assets)
        paths.insert(asset.path);
    bool missing = false;
    for (const auto& asset : assets) {
        for (const auto& reference : references(asset)) {
            std::string target = resolve_reference(asset.path, reference);
            if (target.empty() || paths.contains(target))
                continue;
            std::fprintf(stderr, "embed_assets: %s loads %s (%s), which frontend/ does not have\n",
                         asset.path.c_str(), reference.c_str(), target.c_str());
            missing = true;
        }
    }
    if (missing)
        return 1;

    std::ostringstream out;
    out << "// Generated by tools/embed_assets from frontend/. Do not edit.\n"
           "#include \"app/embedded_asset_table.h\"\n\n"
           "namespace tovik::app::generated {\n\nnamespace {\n\n";
    for (std::size_t i = 0; i < assets.size(); ++i) {
        out << "// " << assets[i].path << ": " << assets[i].bytes.size() << " bytes decoded\n";
        out << "constexpr char asset_" << i << "[] =";
        write_bytes_literal(out, assets[i].compressed);
        out << ";\n\n";
    }
    std::vector<std::string> module_hashes;
    for (const auto& asset : assets)
        if (asset.path.ends_with(".js"))
            module_hashes.push_back(sha256_source(asset.bytes));
    out << "constexpr std::string_view module_hash_list[] = {\n";
    for (const auto& hash : module_hashes)
        out << "    " << literal(hash) << ",\n";
    out << "    \"\"};\n\n";

    std::vector<std::pair<std::string, std::vector<std::string>>> pages;
    for (const auto& asset : assets) {
        if (!asset.path.ends_with(".html"))
            continue;
        std::vector<std::string> hashes;
        for (const auto& script : inline_scripts(asset.bytes))
            hashes.push_back(sha256_source(script));
        pages.emplace_back(asset.path, std::move(hashes));
    }
    for (std::size_t i = 0; i < pages.size(); ++i) {
        out << "constexpr std::string_view page_hashes_" << i << "[] = {";
        for (const auto& hash : pages[i].second)
            out << literal(hash) << ", ";
        out << "\"\"};\n";
    }
    out << "\n}  // namespace\n\n";

    out << "const EmbeddedAsset assets[] = {\n";
    for (std::size_t i = 0; i < assets.size(); ++i)
        out << "    {" << literal(assets[i].path) << ", {asset_" << i << ", "
            << assets[i].compressed.size() << "}, " << assets[i].bytes.size() << "},\n";
    out << "    {\"\", {}, 0}};\n";
    out << "const std::size_t asset_count = " << assets.size() << ";\n\n";
    out << "const std::span<const std::string_view> module_hashes(module_hash_list, "
        << module_hashes.size() << ");\n\n";
    out << "const PageHashes page_hashes[] = {\n";
    for (std::size_t i = 0; i < pages.size(); ++i)
        out << "    {" << literal(pages[i].first) << ", {page_hashes_" << i << ", "
            << pages[i].second.size() << "}},\n";
    out << "    {\"\", {}}};\n";
    out << "const std::size_t page_count = " << pages.size() << ";\n\n";
    out << "const std::string_view build_id = " << literal(build_identifier(assets)) << ";\n\n";
    out << "}  // namespace tovik::app::generated\n";

    std::ofstream file(output, std::ios::binary | std::ios::trunc);
    file << out.str();
    if (!file)
        return failed("cannot write " + output.string());

    std::ofstream deps(depfile, std::ios::trunc);
    deps << depfile_escape(output.string()) << ":";
    for (const auto& input : inputs)
        deps << " \\\n  " << depfile_escape(input);
    deps << "\n";
    if (!deps)
        return failed("cannot write " + depfile.string());
    return 0;
}
