#include "support/url.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <cctype>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <map>
#include <nlohmann/json.hpp>
#include <set>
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

// Inputs of the shared URL test data that ICU 72 (Unicode 15.0) cannot get right,
// each with the reason. The test asserts that exactly these fail, so a fixed case or a
// new failure both show up.
const std::map<std::string, std::string>& known_parse_failures() {
    static const std::map<std::string, std::string> failures = {};
    return failures;
}

TEST(UrlTestData, EveryParseCaseMatchesTheStandard) {
    const json data = load_test_data("urltestdata.json");
    ASSERT_TRUE(data.is_array());
    std::set<std::string> failed;
    size_t cases = 0;
    for (const json& test : data) {
        if (!test.is_object()) continue;
        ++cases;
        const std::string input = test["input"].get<std::string>();
        const std::string mismatch = mismatch_of_parse_case(test);
        if (mismatch.empty()) continue;
        failed.insert(input);
        if (!known_parse_failures().contains(input)) {
            ADD_FAILURE() << "input " << json(input).dump() << " base "
                          << test.value("base", json()).dump() << ": " << mismatch;
        }
    }
    EXPECT_GT(cases, 500u);
    for (const auto& [input, reason] : known_parse_failures()) {
        EXPECT_TRUE(failed.contains(input))
            << json(input).dump() << " passes now; drop it from the known failures";
    }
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

}  // namespace
}  // namespace tovik::support
