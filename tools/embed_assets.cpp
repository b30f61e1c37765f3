// Build-time generator of the embedded user-interface assets.
//
//   embed_assets <frontend folder> <output .cpp> <depfile> [<generated folder>...]
//
// Walks the frontend folder, and each folder of files generated at build time beside it
// (served by the same paths, as if they were in frontend/; a path that two folders hold
// fails the build), brotli-compresses every file that the program serves (pages,
// style sheets, modules, images and fonts), and writes a C++ source holding the table
// sorted by path, the hash of every module ("'sha256-<base64>'" of its exact bytes), for
// every page the hashes of its inline scripts, and a build identifier that changes
// whenever any embedded file does. A page or module that refers to a file of its own
// origin that frontend/ does not have fails the build, naming both. The depfile names every file and every
// folder read, so the build runs the generator again when a file changes, appears or goes.
//
// Style sheets and modules are served under hashed names, "<name>.<build hash>.<ext>",
// and every reference to them in the pages and modules (script and style sheet links,
// static and literal dynamic imports) is rewritten to that name; the files in frontend/
// keep their plain names. A build hash is 12 lower-case hex digits of SHA-256 over the
// files a page loads, directly or through imports: each page's files share its hash, a
// file that several pages load takes the hash of the first of them ("/index.html" first,
// then the others in path order), and the files no page loads join "/index.html".
// After each module script of a page, a modulepreload link names every module that the
// script imports statically, directly or not, so that the engine fetches them at once.

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <map>
#include <optional>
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
    std::string path;  // "/index.html"; the served name once renamed
    std::string bytes;
    std::string compressed;
};

// A reference to a file of the app origin, as written in an asset's text.
struct Reference {
    std::size_t offset;     // of the written reference in the asset's bytes
    std::size_t length;
    std::string written;    // "./bridge.js", "src/main.js?v=1"
    std::string target;     // the asset path it loads; empty when it leaves the app origin
    bool dynamic = false;   // a dynamic import, loaded only when the code asks for it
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

// The first `hex_digits` lower-case hex digits of SHA-256 over each file's path, size and
// content, in the given order.
std::string files_digest(const std::vector<const Asset*>& files, unsigned int hex_digits) {
    EVP_MD_CTX* context = EVP_MD_CTX_new();
    EVP_DigestInit_ex(context, EVP_sha256(), nullptr);
    for (const Asset* file : files) {
        std::string size = std::to_string(file->bytes.size());
        for (const std::string* part : {&file->path, static_cast<const std::string*>(&size), &file->bytes})
            EVP_DigestUpdate(context, part->data(), part->size() + 1);  // with the NUL
    }
    unsigned char digest[EVP_MAX_MD_SIZE];
    unsigned int length = 0;
    EVP_DigestFinal_ex(context, digest, &length);
    EVP_MD_CTX_free(context);
    static constexpr char digits[] = "0123456789abcdef";
    std::string hex;
    for (unsigned int i = 0; i < hex_digits / 2; ++i) {
        hex += digits[digest[i] >> 4];
        hex += digits[digest[i] & 15];
    }
    return hex;
}

// 16 hex digits over every path and content as embedded, in path order.
std::string build_identifier(const std::vector<Asset>& assets) {
    std::vector<const Asset*> files;
    for (const Asset& asset : assets)
        files.push_back(&asset);
    return files_digest(files, 16);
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

std::vector<Reference> references(const Asset& asset) {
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
    std::vector<Reference> found;
    for (const std::regex* pattern : patterns)
        for (std::sregex_iterator it(asset.bytes.begin(), asset.bytes.end(), *pattern), end; it != end; ++it) {
            std::string written = (*it)[1].str();
            found.push_back({static_cast<std::size_t>(it->position(1)), written.size(), written,
                             resolve_reference(asset.path, written), pattern == &dynamic_import});
        }
    std::ranges::sort(found, {}, &Reference::offset);
    auto repeated = std::ranges::unique(found, {}, &Reference::offset);
    found.erase(repeated.begin(), repeated.end());
    return found;
}


bool is_renamed(std::string_view path) { return path.ends_with(".js") || path.ends_with(".css"); }

// The asset paths that `root` reaches through the references that `follows` accepts,
// `root` itself first, in the order of first discovery (depth first, in text order).
template <typename Follows>
std::vector<std::string> reached_from(const std::string& root, const std::map<std::string, std::vector<Reference>>& graph,
                                      Follows follows) {
    std::vector<std::string> order = {root};
    std::set<std::string> seen = {root};
    std::vector<std::string> pending = {root};
    while (!pending.empty()) {
        std::string path = std::move(pending.back());
        pending.pop_back();
        auto found = graph.find(path);
        if (found == graph.end())
            continue;
        std::vector<std::string> next;
        for (const Reference& reference : found->second)
            if (!reference.target.empty() && follows(reference) && seen.insert(reference.target).second) {
                order.push_back(reference.target);
                next.push_back(reference.target);
            }
        pending.insert(pending.end(), next.rbegin(), next.rend());
    }
    return order;
}

// The asset paths that `root` loads, itself included, following references transitively.
std::set<std::string> loaded_from(const std::string& root, const std::map<std::string, std::vector<Reference>>& graph) {
    auto reached = reached_from(root, graph, [](const Reference&) { return true; });
    return {reached.begin(), reached.end()};
}

// The build hash of a group: 12 hex digits over the files it covers, as written, in path order.
std::string group_hash(const std::set<std::string>& paths, const std::map<std::string, const Asset*>& by_path) {
    std::vector<const Asset*> files;
    for (const std::string& path : paths)
        files.push_back(by_path.at(path));
    return files_digest(files, 12);
}

// The served name of every style sheet and module, by its path in frontend/.
std::map<std::string, std::string> hashed_names(const std::vector<Asset>& assets,
                                                const std::map<std::string, std::vector<Reference>>& graph) {
    std::map<std::string, const Asset*> by_path;
    std::vector<std::string> pages;
    for (const Asset& asset : assets) {
        by_path.emplace(asset.path, &asset);
        if (asset.path.ends_with(".html"))
            pages.push_back(asset.path);
    }
    std::ranges::stable_partition(pages, [](const std::string& page) { return page == "/index.html"; });

    // Each group: the files it names and the files its hash covers.
    struct Group {
        std::set<std::string> named;
        std::set<std::string> covered;
    };
    std::vector<Group> groups;
    std::set<std::string> placed;
    for (const std::string& page : pages) {
        Group group{{}, loaded_from(page, graph)};
        for (const std::string& path : group.covered)
            if (is_renamed(path) && placed.insert(path).second)
                group.named.insert(path);
        groups.push_back(std::move(group));
    }
    Group unloaded;
    for (const Asset& asset : assets)
        if (is_renamed(asset.path) && !placed.contains(asset.path)) {
            unloaded.named.insert(asset.path);
            unloaded.covered.merge(loaded_from(asset.path, graph));
        }
    if (!pages.empty() && pages.front() == "/index.html") {
        groups.front().named.merge(unloaded.named);
        groups.front().covered.merge(unloaded.covered);
    } else if (!unloaded.named.empty()) {
        groups.push_back(std::move(unloaded));
    }

    std::map<std::string, std::string> names;
    for (const Group& group : groups) {
        std::string hash = group_hash(group.covered, by_path);
        for (const std::string& path : group.named) {
            fs::path file(path);
            names[path] = (file.parent_path() / (file.stem().string() + "." + hash + file.extension().string()))
                              .generic_string();
        }
    }
    return names;
}

// A change to an asset's text: `length` bytes at `offset` become `text`.
struct Edit {
    std::size_t offset;
    std::size_t length;
    std::string text;
};

// Every module that `entry` imports statically, directly or through other modules, in the
// order of first discovery; `entry` itself and dynamic imports are left out.
std::vector<std::string> static_imports(const std::string& entry,
                                        const std::map<std::string, std::vector<Reference>>& graph) {
    auto reached = reached_from(entry, graph, [](const Reference& reference) {
        return !reference.dynamic && reference.target.ends_with(".js");
    });
    reached.erase(reached.begin());
    return reached;
}

// After each module script element of a page, a modulepreload link for every module it
// imports statically: the engine then asks for the whole graph at once instead of one level
// of imports after another.
std::vector<Edit> module_preloads(const Asset& page, const std::vector<Reference>& found,
                                  const std::map<std::string, std::vector<Reference>>& graph,
                                  const std::map<std::string, std::string>& names) {
    std::vector<Edit> edits;
    if (!page.path.ends_with(".html"))
        return edits;
    const std::string lowered = lower(page.bytes);
    const fs::path folder = fs::path(page.path).parent_path();
    for (const Reference& reference : found) {
        if (!reference.target.ends_with(".js"))
            continue;
        std::size_t tag_start = lowered.rfind('<', reference.offset);
        std::size_t tag_end = lowered.find('>', reference.offset);
        if (tag_start == std::string::npos || tag_end == std::string::npos)
            continue;
        static const std::regex module_type(R"(\stype\s*=\s*["']?module\b)");
        const std::string tag = lowered.substr(tag_start, tag_end - tag_start);
        if (!tag.starts_with("<script") || !std::regex_search(tag, module_type))
            continue;
        std::size_t close = lowered.find("</script>", tag_end);
        if (close == std::string::npos)
            continue;
        std::string links;
        for (const std::string& module : static_imports(reference.target, graph)) {
            auto renamed = names.find(module);
            const fs::path served(renamed == names.end() ? module : renamed->second);
            links.append("\n<link rel=\"modulepreload\" href=\"")
                .append(served.lexically_relative(folder).generic_string())
                .append("\">");
        }
        if (!links.empty())
            edits.push_back({close + std::strlen("</script>"), 0, std::move(links)});
    }
    return edits;
}

// The asset's text with every reference to a renamed file written with the served name (a
// query or fragment after the name stays), and the page's module preloads added.
std::string served_text(const Asset& asset, const std::vector<Reference>& found,
                        const std::map<std::string, std::vector<Reference>>& graph,
                        const std::map<std::string, std::string>& names) {
    std::vector<Edit> edits = module_preloads(asset, found, graph, names);
    for (const Reference& reference : found) {
        auto renamed = names.find(reference.target);
        if (renamed == names.end())
            continue;
        std::size_t name_end = reference.written.find_first_of("?#");
        if (name_end == std::string::npos)
            name_end = reference.written.size();
        std::size_t name_start = reference.written.rfind('/', name_end == 0 ? 0 : name_end - 1);
        name_start = name_start == std::string::npos ? 0 : name_start + 1;
        std::string written = reference.written;
        written.replace(name_start, name_end - name_start, fs::path(renamed->second).filename().string());
        edits.push_back({reference.offset, reference.length, std::move(written)});
    }
    std::ranges::stable_sort(edits, std::ranges::greater{}, &Edit::offset);
    std::string out = asset.bytes;
    for (const Edit& edit : edits)
        out.replace(edit.offset, edit.length, edit.text);
    return out;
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

// Adds every served file under `root` to `assets` and every file and folder read to
// `inputs`; the failure's text when a file cannot be read.
std::optional<std::string> read_folder(const fs::path& root, std::vector<Asset>& assets,
                                       std::vector<std::string>& inputs) {
    std::error_code error;
    // Named even when missing: the build then runs the generator until the folder exists.
    inputs.push_back(fs::absolute(root).string());
    if (!fs::is_directory(root, error))
        return std::nullopt;
    fs::recursive_directory_iterator walk(root, error);
    if (error)
        return "cannot read " + root.string() + ": " + error.message();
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
            return "cannot read " + entry.path().string();
        inputs.push_back(fs::absolute(entry.path()).string());
        assets.push_back(std::move(asset));
    }
    return std::nullopt;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc < 4)
        return failed("usage: embed_assets <frontend folder> <output .cpp> <depfile> [<generated folder>...]");
    const fs::path output = argv[2];
    const fs::path depfile = argv[3];

    std::vector<Asset> assets;
    std::vector<std::string> inputs;
    std::vector<fs::path> roots = {argv[1]};
    roots.insert(roots.end(), argv + 4, argv + argc);
    for (const fs::path& root : roots)
        if (auto problem = read_folder(root, assets, inputs))
            return failed(*problem);
    std::ranges::sort(assets, {}, &Asset::path);
    for (std::size_t i = 1; i < assets.size(); ++i)
        if (assets[i].path == assets[i - 1].path)
            return failed(assets[i].path + " is both a file of frontend/ and a generated file");

    std::set<std::string> paths;
    for (const auto& asset : assets)
        paths.insert(asset.path);
    std::map<std::string, std::vector<Reference>> graph;
    bool missing = false;
    for (const auto& asset : assets) {
        std::vector<Reference> found = references(asset);
        for (const auto& reference : found) {
            if (reference.target.empty() || paths.contains(reference.target))
                continue;
            std::fprintf(stderr, "embed_assets: %s loads %s (%s), which frontend/ does not have\n",
                         asset.path.c_str(), reference.written.c_str(), reference.target.c_str());
            missing = true;
        }
        graph.emplace(asset.path, std::move(found));
    }
    if (missing)
        return 1;

    const std::map<std::string, std::string> names = hashed_names(assets, graph);
    for (auto& asset : assets) {
        asset.bytes = served_text(asset, graph.at(asset.path), graph, names);
        if (auto renamed = names.find(asset.path); renamed != names.end())
            asset.path = renamed->second;
        if (!compress(asset.bytes, asset.compressed))
            return failed("cannot compress " + asset.path);
    }
    std::ranges::sort(assets, {}, &Asset::path);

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
