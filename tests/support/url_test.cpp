#include "support/url.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <cctype>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <nlohmann/json.hpp>
#include <sstream>
#include <string>
#include <vector>

namespace tovik::support {
namespace {

using nlohmann::json;

bool is_surrogate_escape(std::string_view text, size_t at, char first_low, char first_high) {
    if (at + 6 > text.size() || text[at] != '\\' || text[at + 1] != 'u') return false;
    const char lead = static_cast<char>(std::toupper(static_cast<unsigned char>(text[at + 2])));
    const char second = static_cast<char>(std::toupper(static_cast<unsigned char>(text[at + 3])));
    return lead == 'D' && second >= first_low && second <= first_high;
}

// The test data holds lone UTF-16 surrogates as JSON escapes, which a browser turns into
// U+FFFD before parsing; the JSON library refuses them, so they become "\uFFFD" here.
std::string replace_lone_surrogates(std::string_view text) {
    std::string out;
    out.reserve(text.size());
    for (size_t i = 0; i < text.size();) {
        if (text[i] != '\\' || i + 1 >= text.size()) {
            out.push_back(text[i++]);
            continue;
        }
        if (is_surrogate_escape(text, i, '8', 'B')) {
            if (is_surrogate_escape(text, i + 6, 'C', 'F')) {
                out.append(text.substr(i, 12));
                i += 12;
            } else {
                out += "\\uFFFD";
                i += 6;
            }
        } else if (is_surrogate_escape(text, i, 'C', 'F')) {
            out += "\\uFFFD";
            i += 6;
        } else {
            out.append(text.substr(i, 2));
            i += 2;
        }
    }
    return out;
}

json load_test_data(const std::string& file_name) {
    const std::string path = std::string(TOVIK_TESTDATA_DIR) + "/url/" + file_name;
    std::ifstream stream(path);
    if (!stream) {
        ADD_FAILURE() << "cannot open " << path;
        return json();
    }
    std::stringstream text;
    text << stream.rdbuf();
    json data = json::parse(replace_lone_surrogates(text.str()), nullptr,
                            /*allow_exceptions=*/false);
    if (data.is_discarded()) ADD_FAILURE() << "cannot read " << path;
    return data;
}

// Reads one attribute the way the URL API names it.
std::string attribute(const Url& url, const std::string& name) {
    if (name == "href") return url.href();
    if (name == "origin") return url.origin();
    if (name == "protocol") return url.protocol();
    if (name == "username") return url.username();
    if (name == "password") return url.password();
    if (name == "host") return url.host();
    if (name == "hostname") return url.hostname();
    if (name == "port") return url.port();
    if (name == "pathname") return url.pathname();
    if (name == "search") return url.search();
    if (name == "hash") return url.hash();
    ADD_FAILURE() << "unknown attribute " << name;
    return std::string();
}

void set_attribute(Url& url, const std::string& name, const std::string& value) {
    if (name == "href") {
        (void)url.set_href(value);
    } else if (name == "protocol") {
        url.set_protocol(value);
    } else if (name == "username") {
        url.set_username(value);
    } else if (name == "password") {
        url.set_password(value);
    } else if (name == "host") {
        url.set_host(value);
    } else if (name == "hostname") {
        url.set_hostname(value);
    } else if (name == "port") {
        url.set_port(value);
    } else if (name == "pathname") {
        url.set_pathname(value);
    } else if (name == "search") {
        url.set_search(value);
    } else if (name == "hash") {
        url.set_hash(value);
    } else {
        ADD_FAILURE() << "unknown setter " << name;
    }
}

// Describes how a parse case differs from its expectation; empty when it matches.
std::string mismatch_of_parse_case(const json& test) {
    const std::string input = test["input"].get<std::string>();
    std::optional<Url> base;
    if (test.contains("base") && test["base"].is_string()) {
        Result<Url> parsed_base = Url::parse(test["base"].get<std::string>());
        if (!parsed_base) return "the base does not parse";
        base = std::move(*parsed_base);
    }
    Result<Url> url = Url::parse(input, base ? &*base : nullptr);
    const bool expect_failure = test.value("failure", false);
    if (expect_failure) {
        return url ? "parsed as " + url->href() + " but should fail" : std::string();
    }
    if (!url) return "failed: " + url.error();
    std::string mismatch;
    for (const char* name : {"href", "origin", "protocol", "username", "password", "host",
                             "hostname", "port", "pathname", "search", "hash"}) {
        if (!test.contains(name)) continue;
        const std::string expected = test[name].get<std::string>();
        const std::string actual = attribute(*url, name);
        if (actual != expected) {
            mismatch += std::string(name) + " is \"" + actual + "\", expected \"" + expected + "\"; ";
        }
    }
    if (test.contains("searchParams")) {
        const std::string actual = serialize_form_urlencoded(url->search_params());
        if (actual != test["searchParams"].get<std::string>()) {
            mismatch += "searchParams is \"" + actual + "\"; ";
        }
    }
    return mismatch;
}

TEST(UrlTestData, EveryParseCaseMatchesTheStandard) {
    const json data = load_test_data("urltestdata.json");
    ASSERT_TRUE(data.is_array());
    size_t cases = 0;
    for (const json& test : data) {
        if (!test.is_object()) continue;
        ++cases;
        const std::string mismatch = mismatch_of_parse_case(test);
        EXPECT_TRUE(mismatch.empty()) << "input " << test["input"].dump() << " base "
                                      << test.value("base", json()).dump() << ": " << mismatch;
    }
    EXPECT_GT(cases, 500u);
}

TEST(UrlTestData, EverySetterCaseMatchesTheStandard) {
    const json data = load_test_data("setters_tests.json");
    ASSERT_TRUE(data.is_object());
    size_t cases = 0;
    for (const auto& [setter, tests] : data.items()) {
        if (setter == "comment") continue;
        for (const json& test : tests) {
            ++cases;
            const std::string href = test["href"].get<std::string>();
            const std::string value = test["new_value"].get<std::string>();
            SCOPED_TRACE(setter + " of " + json(href).dump() + " to " + json(value).dump());
            Result<Url> url = Url::parse(href);
            ASSERT_TRUE(url.has_value()) << url.error();
            set_attribute(*url, setter, value);
            for (const auto& [name, expected] : test["expected"].items()) {
                EXPECT_EQ(attribute(*url, name), expected.get<std::string>()) << name;
            }
        }
    }
    EXPECT_GT(cases, 150u);
}

TEST(Url, FailureGivesOneSentence) {
    const Url opaque_base = *Url::parse("mailto:a");
    struct Case {
        const char* input;
        const Url* base;
    };
    for (const Case& c : std::vector<Case>{{"", nullptr},
                                           {"example.com", nullptr},
                                           {"http://", nullptr},
                                           {"http://exa mple.com/", nullptr},
                                           {"http://[::1/", nullptr},
                                           {"http://h:65536/", nullptr},
                                           {"http://1.2.3.256/", nullptr},
                                           {"http://xn--a.com/", nullptr},
                                           {"x", &opaque_base}}) {
        SCOPED_TRACE(c.input);
        Result<Url> url = Url::parse(c.input, c.base);
        ASSERT_FALSE(url.has_value());
        EXPECT_EQ(url.error(), "This is not a valid web address.");
    }
}

TEST(Url, PartsReadAsTheGateNeedsThem) {
    const Url url = *Url::parse("HTTPS://User:Pa%20ss@Example.COM:8443/a/b?x=1&y=a+b&x=%C3%A9#top");
    EXPECT_EQ(url.scheme(), "https");
    EXPECT_EQ(url.protocol(), "https:");
    EXPECT_EQ(url.username(), "User");
    EXPECT_EQ(url.password(), "Pa%20ss");
    EXPECT_TRUE(url.has_credentials());
    EXPECT_EQ(url.host(), "example.com:8443");
    EXPECT_EQ(url.hostname(), "example.com");
    EXPECT_EQ(url.port(), "8443");
    EXPECT_EQ(url.port_number(), std::optional<uint16_t>(8443));
    EXPECT_EQ(url.pathname(), "/a/b");
    EXPECT_EQ(url.query(), std::optional<std::string>("x=1&y=a+b&x=%C3%A9"));
    EXPECT_EQ(url.search(), "?x=1&y=a+b&x=%C3%A9");
    EXPECT_EQ(url.hash(), "#top");
    EXPECT_EQ(url.origin(), "https://example.com:8443");
    EXPECT_EQ(url.search_params(),
              (std::vector<FormPair>{{"x", "1"}, {"y", "a b"}, {"x", "\xC3\xA9"}}));
    ASSERT_TRUE(url.parsed_host().has_value());
    EXPECT_EQ(url.parsed_host()->kind(), HostKind::domain);
}

TEST(Url, NoneAndEmptyStayDistinct) {
    const Url bare = *Url::parse("http://h/p");
    EXPECT_EQ(bare.query(), std::nullopt);
    EXPECT_EQ(bare.fragment(), std::nullopt);
    EXPECT_TRUE(bare.search_params().empty());
    EXPECT_FALSE(bare.has_credentials());
    EXPECT_EQ(bare.port_number(), std::nullopt);

    const Url empty = *Url::parse("http://@h:80/p?#");
    EXPECT_EQ(empty.query(), std::optional<std::string>(""));
    EXPECT_EQ(empty.fragment(), std::optional<std::string>(""));
    EXPECT_EQ(empty.search(), "");
    EXPECT_EQ(empty.hash(), "");
    EXPECT_FALSE(empty.has_credentials());
    EXPECT_EQ(empty.port_number(), std::nullopt) << "the default port is dropped";
    EXPECT_EQ(empty.href(), "http://h/p?#");

    const Url no_host = *Url::parse("mailto:someone@example.com");
    EXPECT_EQ(no_host.parsed_host(), std::nullopt);
    EXPECT_TRUE(no_host.has_opaque_path());
    EXPECT_EQ(no_host.origin(), "null");
}

TEST(Url, HostKindsCarryTheirAddresses) {
    const Url ipv4 = *Url::parse("http://0x7f.1/");
    ASSERT_EQ(ipv4.parsed_host()->kind(), HostKind::ipv4);
    EXPECT_EQ(ipv4.parsed_host()->ipv4_address(), 0x7F000001u);
    EXPECT_EQ(ipv4.hostname(), "127.0.0.1");

    const Url ipv6 = *Url::parse("http://[::FFFF:10.0.0.1]:81/");
    ASSERT_EQ(ipv6.parsed_host()->kind(), HostKind::ipv6);
    EXPECT_EQ(ipv6.parsed_host()->ipv6_address(),
              (Ipv6Address{0, 0, 0, 0, 0, 0xFFFF, 0x0A00, 0x0001}));
    EXPECT_EQ(ipv6.host(), "[::ffff:a00:1]:81");

    EXPECT_EQ(Url::parse("sc://H%41st/")->parsed_host()->kind(), HostKind::opaque);
    EXPECT_EQ(Url::parse("file:///x")->parsed_host()->kind(), HostKind::empty);
    EXPECT_EQ(Url::parse("file://localhost/x")->parsed_host()->kind(), HostKind::empty);
}

TEST(Url, AddressParsersStandAlone) {
    struct Case {
        const char* input;
        const char* ipv4;  // serialized, or null for a failure
    };
    for (const Case& c : std::vector<Case>{{"1.2.3.4", "1.2.3.4"},
                                           {"0300.0250.1", "192.168.0.1"},
                                           {"0xA.1.", "10.0.0.1"},
                                           {"4294967295", "255.255.255.255"},
                                           {"4294967296", nullptr},
                                           {"1.2.3.4.5", nullptr},
                                           {"08", nullptr},
                                           {"1.256.1", nullptr},
                                           {"1.2.65536", nullptr},
                                           {"", nullptr}}) {
        SCOPED_TRACE(c.input);
        Result<uint32_t> address = parse_ipv4_address(c.input);
        if (c.ipv4 == nullptr) {
            ASSERT_FALSE(address.has_value());
            EXPECT_EQ(address.error(), "This is not a valid web address.");
        } else {
            ASSERT_TRUE(address.has_value());
            EXPECT_EQ(serialize_ipv4_address(*address), c.ipv4);
        }
    }
    struct Ipv6Case {
        const char* input;
        const char* serialized;
    };
    for (const Ipv6Case& c : std::vector<Ipv6Case>{{"::", "::"},
                                                   {"::1", "::1"},
                                                   {"1:0:0:2:0:0:0:3", "1:0:0:2::3"},
                                                   {"1:0:0:2:0:0:3:4", "1::2:0:0:3:4"},
                                                   {"2001:DB8::1:0:0:1", "2001:db8::1:0:0:1"},
                                                   {"0:0:0:0:0:0:0:1", "::1"},
                                                   {"::1.2.3.4", "::102:304"},
                                                   {"1:2:3:4:5:6:7::", "1:2:3:4:5:6:7:0"},
                                                   {"1:2:3:4:5:6:7:8:9", nullptr},
                                                   {"1::2::3", nullptr},
                                                   {"::1.2.3", nullptr},
                                                   {"::01.2.3.4", nullptr},
                                                   {"12345::", nullptr},
                                                   {":1::", nullptr},
                                                   {"1:", nullptr}}) {
        SCOPED_TRACE(c.input);
        Result<Ipv6Address> address = parse_ipv6_address(c.input);
        if (c.serialized == nullptr) {
            EXPECT_FALSE(address.has_value());
        } else {
            ASSERT_TRUE(address.has_value());
            EXPECT_EQ(serialize_ipv6_address(*address), c.serialized);
        }
    }
}

TEST(Url, InvalidUtf8BecomesReplacementCharacters) {
    EXPECT_EQ(Url::parse("http://h/\xFF?\xC3#\xE2\x82")->href(),
              "http://h/%EF%BF%BD?%EF%BF%BD#%EF%BF%BD");
    EXPECT_FALSE(Url::parse("http://\xFF/").has_value()) << "U+FFFD is not allowed in a domain";
}

TEST(Url, SetHrefFailureKeepsTheAddress) {
    Url url = *Url::parse("https://example.com/a");
    Result<void> result = url.set_href("https://exa mple.com/");
    ASSERT_FALSE(result.has_value());
    EXPECT_EQ(result.error(), "This is not a valid web address.");
    EXPECT_EQ(url.href(), "https://example.com/a");
    ASSERT_TRUE(url.set_href("ws://h:80/x").has_value());
    EXPECT_EQ(url.href(), "ws://h/x");
}

TEST(Url, ComponentEncodingKeepsIdsInsideTheirComponent) {
    const std::string id = "a b/c?d#e&f=g+h%i\xC3\xA9";
    const std::string encoded = percent_encode_component(id);
    EXPECT_EQ(encoded, "a%20b%2Fc%3Fd%23e%26f%3Dg%2Bh%25i%C3%A9");
    const Url url = *Url::parse("tovik://localhost/controls?profile=" + encoded + "&worker=w1");
    EXPECT_EQ(url.pathname(), "/controls");
    EXPECT_EQ(url.search_params(),
              (std::vector<FormPair>{{"profile", id}, {"worker", "w1"}}));
}

// Long inputs of the shapes that make naive parsers quadratic (many "@" in the
// authority, many ".." segments) still parse to the right result.
TEST(Url, LongInputsParse) {
    std::string many_at = "http://";
    for (int i = 0; i < 20000; ++i) many_at += "a@";
    many_at += "h/";
    const Url with_at = *Url::parse(many_at);
    EXPECT_EQ(with_at.hostname(), "h");
    EXPECT_EQ(with_at.username().size(), 20000u + 19999u * 3u) << "each later \"@\" adds \"%40\"";

    std::string dots = "http://h/";
    for (int i = 0; i < 20000; ++i) dots += "a/";
    for (int i = 0; i < 20001; ++i) dots += "../";
    EXPECT_EQ(Url::parse(dots)->href(), "http://h/");
}

// Long domains go through ICU a group of labels at a time; the result and the
// right-to-left rule must not depend on where the groups are cut.
TEST(Url, LongDomainsConvertAsAWhole) {
    std::string unicode_labels;
    std::string ascii_labels;
    for (int i = 0; i < 300; ++i) {
        unicode_labels += "\xC3\xBC" + std::to_string(i) + ".";
        ascii_labels += Url::parse("http://\xC3\xBC" + std::to_string(i) + "/")->hostname() + ".";
    }
    EXPECT_EQ(Url::parse("http://" + unicode_labels + "de/")->hostname(), ascii_labels + "de");

    std::string middle;
    for (int i = 0; i < 300; ++i) middle += "bb.";
    struct Case {
        std::string host;
        bool valid;
    };
    // A label starting with a digit breaks the bidi rule only when some label of the
    // domain is right-to-left, however far away that label is.
    for (const Case& c : std::vector<Case>{{"1a.b.\xD7\x90", false},
                                           {"1a." + middle + "\xD7\x90", false},
                                           {"\xD7\x90." + middle + "1a", false},
                                           {"1a." + middle + "b", true},
                                           {"a." + middle + "\xD7\x90", true}}) {
        SCOPED_TRACE(c.host.substr(0, 12));
        EXPECT_EQ(Url::parse("http://" + c.host + "/").has_value(), c.valid);
    }
}

// Runs every input through node's URL in one child process and returns one href per
// input, nullopt where node fails to parse. Empty when node cannot be run.
std::optional<std::vector<std::optional<std::string>>> parse_with_node(const json& cases) {
    const std::filesystem::path folder = std::filesystem::temp_directory_path() /
                                         ("tovik-url-node-" + std::to_string(::getpid()));
    std::error_code error;
    std::filesystem::create_directories(folder, error);
    if (error) return std::nullopt;
    const std::filesystem::path cases_file = folder / "cases.json";
    const std::filesystem::path script_file = folder / "parse.js";
    std::ofstream(cases_file) << cases.dump();
    std::ofstream(script_file)
        << "const cases = JSON.parse(require('fs').readFileSync(process.argv[2], 'utf8'));\n"
           "for (const c of cases) {\n"
           "  let href = null;\n"
           "  try { href = (c.base === null ? new URL(c.input) : new URL(c.input, c.base)).href; }"
           " catch (e) {}\n"
           "  process.stdout.write(JSON.stringify(href) + '\\n');\n"
           "}\n";
    const std::string command =
        "node '" + script_file.string() + "' '" + cases_file.string() + "' 2>/dev/null";
    std::vector<std::optional<std::string>> hrefs;
    if (FILE* pipe = ::popen(command.c_str(), "r")) {
        std::string output;
        char chunk[4096];
        size_t read = 0;
        while ((read = std::fread(chunk, 1, sizeof chunk, pipe)) > 0) output.append(chunk, read);
        const int status = ::pclose(pipe);
        std::istringstream lines(output);
        for (std::string line; std::getline(lines, line);) {
            const json href = json::parse(line, nullptr, false);
            if (href.is_string()) {
                hrefs.push_back(href.get<std::string>());
            } else {
                hrefs.push_back(std::nullopt);
            }
        }
        if (status != 0) hrefs.clear();
    }
    std::filesystem::remove_all(folder, error);
    if (hrefs.size() != cases.size()) return std::nullopt;
    return hrefs;
}

bool node_is_available() { return std::system("command -v node >/dev/null 2>&1") == 0; }

struct DifferentialCase {
    const char* input;
    const char* base;
};

// Inputs of our own, grouped by what they exercise; node's answers are the oracle.
const DifferentialCase k_differential_cases[] = {
    // Hosts
    {"http://EXAMPLE.com./", nullptr},
    {"http://ex%41mple.com/", nullptr},
    {"http://a..b/", nullptr},
    {"http://.example/", nullptr},
    {"http://exa_mple.com/", nullptr},
    {"http://ex ample.com/", nullptr},
    {"http://ex%20ample.com/", nullptr},
    {"http://ex%25ample.com/", nullptr},
    {"http://a<b/", nullptr},
    {"http://a^b/", nullptr},
    {"sc://a%b/", nullptr},
    {"sc://ÉX ample/", nullptr},
    {"sc://ÉXample/", nullptr},
    {"http://[::1]:8080/", nullptr},
    {"http://[1:0:0:0:0:0:0:1]/", nullptr},
    {"http://[::ffff:192.168.0.1]/", nullptr},
    {"http://[1::2:0:0:3]/", nullptr},
    {"http://[::]/", nullptr},
    {"http://[fe80::1%25eth0]/", nullptr},
    {"http://[1:2:3:4:5:6:7:8:9]/", nullptr},
    {"http://[::1.2.3]/", nullptr},
    {"http://[0:0::1.2.3.4]/", nullptr},
    {"http://[::1]x/", nullptr},
    {"sc://[::1]/", nullptr},
    {"sc://[1.2.3.4]/", nullptr},
    // IPv4 number forms
    {"http://0x7f.1/", nullptr},
    {"http://0177.0.0.1/", nullptr},
    {"http://2130706433/", nullptr},
    {"http://127.1/", nullptr},
    {"http://0x7f000001/", nullptr},
    {"http://127.0.0.1./", nullptr},
    {"http://4294967295/", nullptr},
    {"http://4294967296/", nullptr},
    {"http://1.2.3.256/", nullptr},
    {"http://1.2.3.4.5/", nullptr},
    {"http://1.2.3.09/", nullptr},
    {"http://0x/", nullptr},
    {"http://00/", nullptr},
    {"http://foo.0x1/", nullptr},
    {"http://1.2.3.foo/", nullptr},
    {"http://999999999999999999999/", nullptr},
    {"http://0xffffffff/", nullptr},
    {"http://1.0xffffff/", nullptr},
    {"http://1.2.0x10000/", nullptr},
    {"http://%30x7f.1/", nullptr},
    {"http://１２７.０.０.１/", nullptr},
    {"sc://127.1/", nullptr},
    // Backslashes
    {"http:\\\\example.com\\a\\b", nullptr},
    {"https:/\\example.com/", nullptr},
    {"foo:\\\\x\\y", nullptr},
    {"foo://x\\y/z", nullptr},
    {"http://example.com/a\\..\\b", nullptr},
    {"\\\\other\\x", "http://h/a"},
    // Credentials
    {"http://user:pass@example.com/", nullptr},
    {"http://us er:p@ss@example.com/", nullptr},
    {"http://@example.com/", nullptr},
    {"http://:@example.com/", nullptr},
    {"http://user:@example.com/", nullptr},
    {"http://a@b@c/", nullptr},
    {"http://user:pa:ss@h/", nullptr},
    {"https://%41:%42@h/", nullptr},
    {"http://user@/", nullptr},
    {"http://ü:ß@h/", nullptr},
    {"sc://u:p@h/", nullptr},
    // Ports
    {"http://example.com:80/", nullptr},
    {"https://example.com:443/", nullptr},
    {"https://example.com:80/", nullptr},
    {"ws://h:80/", nullptr},
    {"wss://h:443/", nullptr},
    {"ftp://h:21/", nullptr},
    {"http://h:0/", nullptr},
    {"http://h:65535/", nullptr},
    {"http://h:65536/", nullptr},
    {"http://h:-1/", nullptr},
    {"http://h:/", nullptr},
    {"http://h:00080/", nullptr},
    {"http://h:000000000000000000443/", nullptr},
    {"http://h:8a/", nullptr},
    {"sc://h:80/", nullptr},
    {"sc://:80/", nullptr},
    {"file://h:80/", nullptr},
    {"http://h:8080", nullptr},
    // IDNA
    {"http://Bücher.example/", nullptr},
    {"http://xn--bcher-kva.example/", nullptr},
    {"http://XN--BCHER-KVA.example/", nullptr},
    {"http://faß.de/", nullptr},
    {"http://ＥＸＡＭＰＬＥ.com/", nullptr},
    {"http://例え.テスト/", nullptr},
    {"http://www.google。com/", nullptr},
    {"http://☃.net/", nullptr},
    {"http://müller/", nullptr},
    {"http://a\u00ADb.com/", nullptr},
    {"http://%C3%BC.de/", nullptr},
    {"http://xn--a.com/", nullptr},
    {"http://-x.com/", nullptr},
    {"http://x-.com/", nullptr},
    {"http://ab--cd.com/", nullptr},
    {"http://مثال.إختبار/", nullptr},
    {"http://a\u200Db.com/", nullptr},
    {"http://Ⅷ.com/", nullptr},
    // Paths with dots
    {"http://h/a/./b/../c", nullptr},
    {"http://h/a/%2e%2E/b", nullptr},
    {"http://h/a/.%2e", nullptr},
    {"http://h/..", nullptr},
    {"http://h/a/b/..", nullptr},
    {"http://h/./", nullptr},
    {"http://h/a/..?q", nullptr},
    {"http://h/a/.#f", nullptr},
    {"http://h/a/%2e./b/%2E%2e/c", nullptr},
    {"sc://h/a/../../b", nullptr},
    {"sc:/a/../../b", nullptr},
    {"sc:/a/..//b", nullptr},
    {"sc:a/../b", nullptr},
    {"web+demo:/.//not-a-host/", nullptr},
    // File addresses
    {"file:///C:/x/../..", nullptr},
    {"file:///C|/x", nullptr},
    {"file://localhost/etc/passwd", nullptr},
    {"file://LOCALHOST/x", nullptr},
    {"file://host/share", nullptr},
    {"file:c:\\foo\\bar", nullptr},
    {"file:/C:/a", nullptr},
    {"file:///home/x/./y", nullptr},
    {"file://C:/x", nullptr},
    {"file:", nullptr},
    {"file:?q", nullptr},
    {"file:#f", nullptr},
    {"file://[::1]/x", nullptr},
    {"file://1.2.3/x", nullptr},
    {"file://h%41st/", nullptr},
    {"..", "file:///C:/a/b"},
    {"/x", "file:///C:/a"},
    {"//h/x", "file:///a"},
    {"C|/y", "file:///a/b"},
    {"?q", "file:///a/b?p#f"},
    {"file:x", "file:///a/b"},
    // Queries and fragments
    {"http://h/?a b'c\"<>#f g`<>\"", nullptr},
    {"sc://h/?a'b", nullptr},
    {"http://h/?%zz%41", nullptr},
    {"http://h/#%20 x", nullptr},
    {"http://h/?é#é", nullptr},
    {"http://h/p?q#f#g", nullptr},
    {"http://h/ path", nullptr},
    {"http://h/{}|^`", nullptr},
    {"http://h/?{}|^`", nullptr},
    {"http://h/%", nullptr},
    {"http://h/%41", nullptr},
    {"mailto:a b?c d#e f", nullptr},
    {"data:text/plain,hello world ", nullptr},
    {"javascript:alert(1)", nullptr},
    {"blob:https://h/uuid", nullptr},
    // Relative resolution
    {"a", "http://h/b/c"},
    {"../d", "http://h/b/c/"},
    {"?x", "http://h/a?y#z"},
    {"#x", "http://h/a?y"},
    {"//other/p", "https://h/a"},
    {"/p", "http://u:p@h:8/a"},
    {"", "http://h/a?b#c"},
    {"\\x", "http://h/a/b"},
    {"http:x", "http://h/a/b"},
    {"https:x", "http://h/a"},
    {"mailto:x", "http://h/"},
    {"#f", "mailto:a"},
    {"x", "mailto:a"},
    {"./x", "sc://h/a/b"},
    {".", "http://h/a/b"},
    {"..", "http://h/a/b"},
    {"?", "sc:opaque"},
    {"//", "sc://h/a"},
    {"x", "sc:/a/b"},
    {"x", "not a url"},
    // Odd inputs
    {"   http://h/  ", nullptr},
    {"ht\ttp://h\n/", nullptr},
    {"\x01http://h/\x1f", nullptr},
    {"HTTP://H/", nullptr},
    {"http:", nullptr},
    {"http://", nullptr},
    {"http:///h", nullptr},
    {"a:", nullptr},
    {"a:/", nullptr},
    {"a://", nullptr},
    {"a:///", nullptr},
    {"1a:b", nullptr},
    {"a+b.c-d:e", nullptr},
};

TEST(Url, AgreesWithNode) {
    if (!node_is_available()) GTEST_SKIP() << "node is not on PATH; the comparison needs it";
    json cases = json::array();
    for (const DifferentialCase& c : k_differential_cases) {
        cases.push_back({{"input", c.input}, {"base", c.base ? json(c.base) : json()}});
    }
    const auto node_hrefs = parse_with_node(cases);
    ASSERT_TRUE(node_hrefs.has_value()) << "node did not answer every input";
    for (size_t i = 0; i < cases.size(); ++i) {
        const DifferentialCase& c = k_differential_cases[i];
        SCOPED_TRACE(cases[i].dump());
        std::optional<Url> base;
        if (c.base) {
            Result<Url> parsed = Url::parse(c.base);
            if (parsed) base = std::move(*parsed);
        }
        std::optional<std::string> ours;
        if (!c.base || base) {
            Result<Url> url = Url::parse(c.input, base ? &*base : nullptr);
            if (url) ours = url->href();
        }
        EXPECT_EQ(ours, (*node_hrefs)[i]);
    }
}

}  // namespace
}  // namespace tovik::support
