// The asset table built from tests/app/asset_fixture/ by the same generator that embeds
// frontend/, and the serving rules the shell applies to it.

#include "app/embedded_assets.h"

#include <algorithm>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <map>
#include <regex>
#include <set>
#include <sstream>

#include <gtest/gtest.h>

#include "platform/test_environment.h"
#include "support/base64.h"
#include "support/crypto.h"

namespace tovik::app {
namespace {

// Compares what the asset functions answer with expectations rebuilt from the fixture's source
// files, then runs the generator itself over small made-up trees. For the first part, Hashes reads
// the two build hashes out of the served names, and from them derives each file's served name and
// its rewritten text. Those hashes come from the table under test, so the tests also check their
// form and how they differ. For the second part, generate() starts the tool as a process and reads
// back its table, depfile and error output. The fixture is read at run time while its table is
// linked in, so both must come from the same state of the folder.
const std::filesystem::path fixture = TOVIK_SOURCE_DIR "/tests/app/asset_fixture";

// Binary mode keeps the bytes as they are, since the results are hashed and compared whole. A file
// that cannot be opened reads as an empty string, which the generator tests use to see that no
// table was written.
std::string read_file(const std::filesystem::path& path) {
    std::ifstream in(path, std::ios::binary);
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
}

// The form a Content-Security-Policy takes for a hash: the 32 raw digest bytes, not their hex
// text, become 44 base64 characters, and the single quotes are part of the source.
std::string sha256_source(std::string_view bytes) {
    auto digest = support::sha256(bytes);
    return "'sha256-" +
           support::encode_base64(std::string_view(reinterpret_cast<const char*>(digest.data()),
                                                   digest.size())) +
           "'";
}

// A failure becomes text too, so a comparison with a path fails and shows the error instead of
// reading a result that is not there.
std::string served_path(std::string_view request) {
    auto served = serve_asset(request);
    return served ? served->path : "error: " + served.error();
}

// The build hash in the served name of the module "/src/{stem}.js", or "" when none.
std::string build_hash_of(const std::string& stem) {
    // The stem goes into the pattern unescaped, so it must hold no character that is special in a
    // regex.
    std::regex served("/src/" + stem + "\\.([0-9a-f]{12})\\.js");
    for (auto path : asset_paths()) {
        std::smatch match;
        // The match keeps iterators into the string it searched, so the path is copied into a
        // named string that lives until the group is returned.
        std::string text(path);
        if (std::regex_match(text, match, served))
            return match[1];
    }
    // An empty hash is not reported here; the first test's length checks catch it.
    return "";
}

// The workspace page (index.html) and everything it loads share one hash; the browser
// page's module has its own, and imports util.js under the workspace's name.
struct Hashes {
    // Each new Hashes scans the served names again. main.js stands for all files that carry the
    // workspace's hash.
    std::string workspace = build_hash_of("main");
    std::string browser = build_hash_of("browser");

    // A fixture file's path in frontend terms, as served.
    std::string served(std::string_view path) const {
        // The flag is true for files under the workspace's hash and false for those under the
        // browser page's. A module or style sheet added to the fixture needs a row here, or
        // served() returns its plain path.
        static const std::pair<std::string_view, bool> renamed[] = {
            {"/src/main.js", true}, {"/src/util.js", true}, {"/src/styles.css", true},
            {"/src/with space.js", true}, {"/src/browser.js", false}};
        for (const auto& [plain, in_workspace] : renamed)
            if (path == plain) {
                // The hash goes before the last dot: "/src/styles.css" with the hash 0123456789ab
                // becomes "/src/styles.0123456789ab.css".
                auto dot = plain.rfind('.');
                return std::string(plain.substr(0, dot)) + "." + (in_workspace ? workspace : browser) +
                       std::string(plain.substr(dot));
            }
        // Pages keep their plain names, so a path without a row comes back unchanged.
        return std::string(path);
    }
    // A fixture file's text as served: its references to renamed files use their names, and
    // each page's module script is followed by a preload of every module it imports
    // statically (main.js loads "with space.js" only on demand).
    std::string text_of(std::string_view path) const {
        // The leading slash has to go: joining a path with an absolute one would drop the fixture
        // folder and read from the root of the file system.
        std::string text = read_file(fixture / std::string(path.substr(1)));
        // This name already has its hash, and "util.js" does not occur in it, so the renaming loop
        // below leaves the inserted link alone.
        const std::string util = "util." + workspace + ".js\">";
        // The 9 is the length of "</script>", which puts the link right behind the closing tag.
        // The href starts with "src/" because this page lies one folder above its modules.
        if (path == "/index.html")
            text.insert(text.find("</script>") + 9, "\n<link rel=\"modulepreload\" href=\"src/" + util);
        // This page also has an inline script, so the link is expected after the last closing tag.
        // The page lies in /src/ itself, hence the href without a folder.
        if (path == "/src/browser.html")
            text.insert(text.rfind("</script>") + 9, "\n<link rel=\"modulepreload\" href=\"" + util);
        for (const char* plain : {"main.js", "util.js", "styles.css", "browser.js", "with space.js"}) {
            std::string name = std::filesystem::path(served(std::string("/src/") + plain)).filename();
            // The search goes on behind the inserted name, so replaced text is not scanned again.
            for (std::size_t at = 0; (at = text.find(plain, at)) != std::string::npos; at += name.size())
                text.replace(at, std::strlen(plain), name);
        }
        return text;
    }
};

TEST(EmbeddedAssets, ServesStyleSheetsAndModulesUnderTheirPagesBuildHash) {
    Hashes hashes;
    // Stops the test when no served name matched, since an empty hash would make the expected
    // names below meaningless.
    ASSERT_EQ(hashes.workspace.size(), 12u);
    ASSERT_EQ(hashes.browser.size(), 12u);
    EXPECT_NE(hashes.workspace, hashes.browser);
    std::vector<std::string> expected;
    for (auto path : {"/about.html", "/guide/index.html", "/index.html", "/src/browser.html", "/src/browser.js",
                      "/src/main.js", "/src/styles.css", "/src/util.js", "/src/with space.js"})
        expected.push_back(hashes.served(path));
    // Sorting has to follow the renaming, because a hash can change the order. Plain
    // "/src/browser.html" comes before "/src/browser.js", but a hash starts with 0-9 or a-f, all
    // below 'h', so the hashed module comes first.
    std::ranges::sort(expected);
    auto paths = asset_paths();
    EXPECT_EQ(std::vector<std::string>(paths.begin(), paths.end()), expected);  // no README.md

    for (auto path : {"/about.html", "/guide/index.html", "/index.html", "/src/browser.html", "/src/browser.js",
                      "/src/main.js", "/src/styles.css", "/src/util.js", "/src/with space.js"}) {
        SCOPED_TRACE(path);
        auto decoded = decode_asset(hashes.served(path));
        // The answer has two layers: the outer one says whether decoding worked, the inner one
        // whether the path names an asset at all.
        ASSERT_TRUE(decoded && decoded->has_value());
        EXPECT_EQ(**decoded, hashes.text_of(path));
    }
    // The loop compares against this test's own rewriting, which would also agree if the fixture
    // held no reference to rename. These two lines prove that the hashed references are really
    // there.
    EXPECT_NE(hashes.text_of("/index.html").find("src=\"src/main." + hashes.workspace + ".js\""), std::string::npos);
    EXPECT_NE(hashes.text_of("/src/browser.js").find("./util." + hashes.workspace + ".js"), std::string::npos);
    // An unknown path is no failure: the outer result holds, and the inner one is empty.
    auto missing = decode_asset("/README.md");
    ASSERT_TRUE(missing);
    EXPECT_FALSE(missing->has_value());
}

TEST(EmbeddedAssets, ResolvesRequestPathsWithFallbacks) {
    const std::string main = "/src/main." + Hashes().workspace + ".js";
    // Has no leading slash on purpose; one case below expects the lookup to add it.
    const std::string util = "src/util." + Hashes().workspace + ".js";
    const std::string spaced = "/src/with space." + Hashes().workspace + ".js";
    struct Case {
        std::string request;
        std::string path;
    };
    // The rows cover the steps of a lookup. The query and fragment are cut off, and %6D decodes to
    // 'm', so "%6Dain" finds main. "/about" is completed to "/about.html" and "/guide" to
    // "/guide/index.html". "/src/" has no index page of its own and falls back to the workspace
    // page, as does any other name without an asset.
    const Case cases[] = {
        {"", "/index.html"},
        {"/", "/index.html"},
        {"/index.html", "/index.html"},
        {"/about", "/about.html"},
        {"/guide", "/guide/index.html"},
        {"/guide/", "/guide/index.html"},
        {"/src/", "/index.html"},
        {"/no/such/file.js", "/index.html"},
        {"/src/browser.html?profile=personal&worker=w-1", "/src/browser.html"},
        {main + "#top", main},
        {"/src/with%20space." + Hashes().workspace + ".js", spaced},
        {"/src/%6Dain." + Hashes().workspace + ".js", main},
        {util, "/" + util},
        {main + "//", "/index.html"},  // only one trailing slash goes
        // A plain or wrongly hashed name names no asset: the workspace page answers it.
        {"/src/main.js", "/index.html"},
        {"/src/main.000000000000.js", "/index.html"},
        {"/src/main." + Hashes().browser + ".js", "/index.html"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.request);
        EXPECT_EQ(served_path(c.request), c.path);
    }
}

TEST(EmbeddedAssets, ContentTypesFollowTheExtension) {
    Hashes hashes;
    struct Case {
        std::string request;
        const char* type;
    };
    const Case cases[] = {
        {"/index.html", "text/html; charset=utf-8"},
        {hashes.served("/src/main.js"), "text/javascript; charset=utf-8"},
        {hashes.served("/src/styles.css"), "text/css; charset=utf-8"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.request);
        auto served = serve_asset(c.request);
        ASSERT_TRUE(served);
        EXPECT_EQ(served->content_type, c.type);
    }
    // Neither path is in the fixture: the type comes from the name alone, and an extension without
    // a known type answers as plain bytes.
    EXPECT_EQ(content_type_for("/icons/icon.png"), "image/png");
    EXPECT_EQ(content_type_for("/data.bin"), "application/octet-stream");
}

TEST(EmbeddedAssets, HashesEveryModuleAndEveryInlineScript) {
    Hashes hashes;
    std::vector<std::string> expected;  // in the order of the served names
    // The hashes are taken over the served text, not the source file, because a browser hashes
    // what it receives, renamed imports included. The build hash follows the stem and the four
    // stems differ, so plain order equals served order here.
    for (auto path : {"/src/browser.js", "/src/main.js", "/src/util.js", "/src/with space.js"})
        expected.push_back(sha256_source(hashes.text_of(path)));
    EXPECT_EQ(std::vector<std::string>(module_script_hashes().begin(), module_script_hashes().end()),
              expected);

    // Only the text between the tags of an inline script counts. A page whose scripts all come
    // from files has no such hashes, and neither has a path that is not a page.
    auto browser = page_script_hashes("/src/browser.html");
    ASSERT_EQ(browser.size(), 1u);
    EXPECT_EQ(browser[0], sha256_source("window.inline = 1;"));
    EXPECT_TRUE(page_script_hashes("/index.html").empty());
    EXPECT_TRUE(page_script_hashes("/src/main.js").empty());
}

TEST(EmbeddedAssets, PagesCarryThePolicyWithModuleHashes) {
    auto served = serve_asset("/");
    ASSERT_TRUE(served);
    // Each hash brings its own leading space, so the list joins directly onto 'self'. The
    // comparison is on the whole text, so the order of the hashes counts as well.
    std::string hashes;
    for (auto hash : module_script_hashes())
        hashes += " " + std::string(hash);
    EXPECT_EQ(served->content_security_policy,
              "default-src 'self'; script-src 'self'" + hashes +
                  "; style-src 'self' 'unsafe-inline'; img-src 'self' data: blob:; "
                  "media-src 'self' data: blob:; connect-src 'self' ipc: http://ipc.localhost; "
                  "object-src 'none'; frame-src 'none'; base-uri 'none'; form-action 'none'");
    EXPECT_EQ(served->body, Hashes().text_of("/index.html"));

    // The policy belongs to pages; a module is answered without one.
    auto module = serve_asset(Hashes().served("/src/main.js"));
    ASSERT_TRUE(module);
    EXPECT_FALSE(module->content_security_policy.has_value());
}

TEST(EmbeddedAssets, EachServeOfAPageGetsItsOwnNonce) {
    // 32 hex digits are 128 bits. The pattern also fixes the nonce's place, as the last source of
    // style-src.
    const std::regex nonce_in_policy("style-src 'self' 'unsafe-inline' 'nonce-([0-9a-f]{32})';");
    std::set<std::string> seen;
    for (int serve = 0; serve < 2; ++serve) {
        auto served = serve_asset("/src/browser.html?profile=p");
        ASSERT_TRUE(served);
        ASSERT_TRUE(served->content_security_policy);
        const std::string& policy = *served->content_security_policy;
        std::smatch match;
        ASSERT_TRUE(std::regex_search(policy, match, nonce_in_policy)) << policy;
        std::string nonce = match[1];
        seen.insert(nonce);

        EXPECT_EQ(served->body.find(k_style_nonce_placeholder), std::string::npos);
        std::string expected_body = Hashes().text_of("/src/browser.html");
        // Puts this answer's nonce, read from its policy, wherever the source page has the
        // placeholder; the loop ends when none is left.
        for (std::size_t at; (at = expected_body.find(k_style_nonce_placeholder)) != std::string::npos;)
            expected_body.replace(at, k_style_nonce_placeholder.size(), nonce);
        EXPECT_EQ(served->body, expected_body);  // both elements carry the same nonce
        // The page's inline script hash comes last in script-src, directly before style-src
        // begins.
        EXPECT_NE(policy.find(std::string(page_script_hashes("/src/browser.html")[0]) + "; style-src"),
                  std::string::npos);
        EXPECT_EQ(policy.find("script-src 'self' 'nonce-"), std::string::npos);  // no script placeholder
    }
    // Two equal nonces would leave a single entry in the set.
    EXPECT_EQ(seen.size(), 2u);
}

// The status is what std::system returns, not the exit code: on Linux an exit with 1 reads as 256.
// The tests therefore only compare it with zero.
struct Generated {
    int status = 0;
    std::string table;
    std::string depfile;
    std::string errors;
};

// Runs the generator over `root` and answers what it wrote.
Generated generate(const std::filesystem::path& root, const std::filesystem::path& out) {
    auto output = out / "table.cpp";
    auto depfile = out / "table.d";
    auto errors = out / "errors";
    // Without this, a run that fails would leave the table of the run before in place and it would
    // be read as the new one.
    std::filesystem::remove(output);
    // The quotes keep a path with spaces in one piece for the shell; the paths must hold no single
    // quote themselves.
    std::string command = std::string("'") + TOVIK_EMBED_ASSETS + "' '" + root.string() + "' '" +
                          output.string() + "' '" + depfile.string() + "' 2>'" + errors.string() + "'";
    int status = std::system(command.c_str());
    return {status, read_file(output), read_file(depfile), read_file(errors)};
}

// Answers an empty string when the table has no build id, for example because none was written.
std::string build_id_in(const std::string& table) {
    std::smatch match;
    std::regex_search(table, match, std::regex("build_id = \"([^\"]*)\";"));
    return match.size() > 1 ? match[1].str() : "";
}

TEST(EmbedAssetsTool, DepfileNamesEveryFileAndFolderRead) {
    testing::TemporaryDirectory temp;
    // The tree is a subfolder of the output folder, so the table, depfile and error file written
    // beside it do not become input.
    auto root = temp.path() / "frontend";
    std::filesystem::create_directories(root / "src/views");
    // Each stream is a temporary that closes at the end of its statement, so the bytes are on disk
    // before the tool runs.
    std::ofstream(root / "index.html") << "<!doctype html>";
    std::ofstream(root / "src/views/home.js") << "export {};";
    std::ofstream(root / "notes.md") << "not served";
    auto generated = generate(root, temp.path());
    ASSERT_EQ(generated.status, 0) << generated.errors;

    // Joins the lines continued with a backslash, so that reading by whitespace yields the target
    // first and then one path per word.
    std::istringstream deps(std::regex_replace(generated.depfile, std::regex(" \\\\\n"), " "));
    std::string target;
    deps >> target;
    EXPECT_EQ(target, (temp.path() / "table.cpp").string() + ":");
    std::set<std::string> named(std::istream_iterator<std::string>(deps), {});
    std::set<std::string> expected;
    // Folders are expected as well: adding or removing a file changes its folder's time, which is
    // how a build tool notices a file the depfile does not name yet.
    for (auto path : {root, root / "src", root / "src/views", root / "index.html",
                      root / "src/views/home.js"})
        expected.insert(path.string());
    EXPECT_EQ(named, expected);  // notes.md is not read
    EXPECT_TRUE(std::regex_search(generated.table, std::regex(R"(\{"/src/views/home\.[0-9a-f]{12}\.js", \{asset_)")));
}

TEST(EmbedAssetsTool, BuildIdFollowsEveryEmbeddedByte) {
    EXPECT_TRUE(std::regex_match(std::string(assets_build_id()), std::regex("[0-9a-f]{16}")));

    testing::TemporaryDirectory temp;
    auto root = temp.path() / "frontend";
    std::filesystem::create_directories(root);
    std::ofstream(root / "index.html") << "<!doctype html>";
    std::ofstream(root / "notes.md") << "first";
    std::string first = build_id_in(generate(root, temp.path()).table);
    // Checked first, because an empty id on both sides would let the next comparison pass.
    ASSERT_TRUE(std::regex_match(first, std::regex("[0-9a-f]{16}"))) << first;

    std::ofstream(root / "notes.md") << "second";  // not embedded: no change
    EXPECT_EQ(build_id_in(generate(root, temp.path()).table), first);
    std::ofstream(root / "index.html") << "<!doctype html>!";
    std::string changed = build_id_in(generate(root, temp.path()).table);
    EXPECT_NE(changed, first);
    std::filesystem::rename(root / "index.html", root / "home.html");  // same bytes, new path
    EXPECT_NE(build_id_in(generate(root, temp.path()).table), changed);
}

// The build hashes in the served names of a generated table, by the file's plain path.
std::map<std::string, std::string> build_hashes_in(const std::string& table) {
    std::map<std::string, std::string> hashes;
    // Reads the comment the generator writes for an asset: "// /src/a.0123456789ab.js: " gives the
    // key "/src/a.js" and the value 0123456789ab. Pages have no hash in their name and do not
    // match.
    const std::regex comment(R"(// (/[^:]*)\.([0-9a-f]{12})(\.(?:js|css)): )");
    for (std::sregex_iterator it(table.begin(), table.end(), comment), end; it != end; ++it)
        hashes[(*it)[1].str() + (*it)[3].str()] = (*it)[2];
    return hashes;
}

TEST(EmbedAssetsTool, BuildHashesFollowTheFilesEachPageLoads) {
    testing::TemporaryDirectory temp;
    auto root = temp.path() / "frontend";
    std::filesystem::create_directories(root / "src");
    std::ofstream(root / "index.html") << "<script type=\"module\" src=\"src/a.js\"></script>";
    std::ofstream(root / "src/browser.html") << "<script type=\"module\" src=\"b.js\"></script>";
    std::ofstream(root / "src/a.js") << "export const a = 1;";
    // Makes the browser page load a.js as well, through b.js, so a change to a.js has to reach
    // both hashes.
    std::ofstream(root / "src/b.js") << "import { a } from './a.js';";
    std::ofstream(root / "src/lonely.js") << "export {};";
    auto hashes = [&] {
        auto generated = generate(root, temp.path());
        // EXPECT rather than ASSERT, because ASSERT returns without a value and this lambda has to
        // return a map.
        EXPECT_EQ(generated.status, 0) << generated.errors;
        return build_hashes_in(generated.table);
    };
    auto first = hashes();
    // The two pages are not counted. With all three names present, the lookups below find real
    // entries instead of adding empty ones.
    ASSERT_EQ(first.size(), 3u);
    EXPECT_EQ(first["/src/lonely.js"], first["/src/a.js"]);  // no page loads it: the workspace's
    EXPECT_NE(first["/src/b.js"], first["/src/a.js"]);       // a.js is the workspace's, loaded first there

    // b.js is loaded by the browser page alone, so the workspace's hash has to stay.
    std::ofstream(root / "src/b.js") << "import { a } from './a.js'; export {};";
    auto changed_b = hashes();
    EXPECT_EQ(changed_b["/src/a.js"], first["/src/a.js"]);
    EXPECT_NE(changed_b["/src/b.js"], first["/src/b.js"]);

    std::ofstream(root / "src/a.js") << "export const a = 2;";
    auto changed_a = hashes();  // both pages load it
    EXPECT_NE(changed_a["/src/a.js"], changed_b["/src/a.js"]);
    EXPECT_NE(changed_a["/src/b.js"], changed_b["/src/b.js"]);

    // A file that no page loads counts towards the workspace's hash, so that one moves and the
    // browser page's stays.
    std::ofstream(root / "src/lonely.js") << "export const lonely = 1;";
    auto changed_lonely = hashes();
    EXPECT_NE(changed_lonely["/src/a.js"], changed_a["/src/a.js"]);
    EXPECT_EQ(changed_lonely["/src/b.js"], changed_a["/src/b.js"]);
}

TEST(EmbedAssetsTool, RefusesPagesThatLoadFilesItDoesNotHave) {
    testing::TemporaryDirectory temp;
    auto root = temp.path() / "frontend";
    std::filesystem::create_directories(root / "src");
    // Only the style sheet and main.js are files to look for here, and "?v=1" is not part of the
    // file's name. The data: link and the script from another host are left out of the check.
    std::ofstream(root / "index.html")
        << "<link rel=\"stylesheet\" href=\"src/styles.css\"><script type=\"module\" src=\"src/main.js?v=1\">"
           "</script><link rel=\"icon\" href=\"data:,\"><script src=\"https://cdn.example/x.js\"></script>";
    // One reference for each form: a named import, a bare import, a re-export in double quotes and
    // an import on demand. The last line only looks like an export and must not be taken for one.
    std::ofstream(root / "src/main.js")
        << "import { a } from './gone.js';\nimport '/side.js';\nexport { b } from \"./parts/also.js\";\n"
           "const later = () => import('./lazy.js');\nconst text = \"Please export 'report.csv'\";\n";
    auto generated = generate(root, temp.path());
    EXPECT_NE(generated.status, 0);
    EXPECT_EQ(generated.table, "");
    // Each line gives the reference as written, then the path it resolves to from the file that
    // holds it: "./gone.js" in /src/main.js is /src/gone.js, while "/side.js" stays as it is. One
    // run names all the missing files.
    for (const char* line : {"/index.html loads src/styles.css (/src/styles.css)",
                             "/src/main.js loads ./gone.js (/src/gone.js)", "/src/main.js loads /side.js (/side.js)",
                             "/src/main.js loads ./parts/also.js (/src/parts/also.js)",
                             "/src/main.js loads ./lazy.js (/src/lazy.js)"})
        EXPECT_NE(generated.errors.find(std::string("embed_assets: ") + line + ", which frontend/ does not have\n"),
                  std::string::npos)
            << line << "\n" << generated.errors;
    EXPECT_EQ(generated.errors.find("report.csv"), std::string::npos) << generated.errors;
    EXPECT_EQ(generated.errors.find("x.js"), std::string::npos) << generated.errors;

    // Adding just the five named files, even empty, is enough for success, which shows that
    // nothing else in the tree was refused.
    std::filesystem::create_directories(root / "src/parts");
    for (auto file : {"src/styles.css", "src/gone.js", "side.js", "src/parts/also.js", "src/lazy.js"})
        std::ofstream(root / file) << "";
    auto fixed = generate(root, temp.path());
    EXPECT_EQ(fixed.status, 0) << fixed.errors;
}

}  // namespace
}  // namespace tovik::app
