// Reading public web pages for marketing sources: the address rule, the fetch that checks
// every hop by name and by resolved address and connects only to the addresses it
// checked, the size bound, and the page text and tag attributes read from what came back.

#include <gtest/gtest.h>

#include <cstdlib>
#include <map>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "marketing/fetch/page_text.h"
#include "marketing/fetch/public_web_source.h"
#include "../ai/stub_provider.h"

namespace tovik::marketing::fetch {
namespace {

using tovik::testing::StubProvider;

TEST(PublicWebSourceCheck, RefusesEverythingButCompletePublicHttpAddresses) {
    struct Case {
        const char* address;
        const char* refusal;  // nullptr: accepted
    } cases[] = {
        {"", "Enter a complete http or https website address"},
        {"shop.example", "Enter a complete http or https website address"},
        {"ftp://shop.example/", "Only public http and https sources are supported"},
        {"http://LOCALHOST/", "Local and private network sources are not supported by website ingestion"},
        {"http://localhost./", "Local and private network sources are not supported by website ingestion"},
        {"https://printer.local/", "Local and private network sources are not supported by website ingestion"},
        {"https://wiki.corp.internal/x", "Local and private network sources are not supported by website ingestion"},
        {"http://10.1.2.3/", "Local and private network sources are not supported by website ingestion"},
        {"http://169.254.1.1/", "Local and private network sources are not supported by website ingestion"},
        {"http://[::1]/", "Local and private network sources are not supported by website ingestion"},
        {"http://[::ffff:127.0.0.1]/", "Local and private network sources are not supported by website ingestion"},
        {"http://0x7f000001/", "Local and private network sources are not supported by website ingestion"},
        {"https://Shop.Example/boots", nullptr},
        {"http://93.184.216.34/", nullptr},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.address);
        auto checked = check_public_web_source(c.address);
        if (c.refusal) {
            // An ASSERT and not an EXPECT, because the next line reads the error, which exists
            // only when the check refused.
            ASSERT_FALSE(checked.has_value());
            EXPECT_EQ(checked.error(), c.refusal);
        } else {
            EXPECT_TRUE(checked.has_value());
        }
    }
}

// Names resolve through a table; loopback counts as public so the stubs can be reached,
// every other address by the real rule.
class PublicFetchTest : public ::testing::Test {
protected:
    // Host name to the addresses it resolves to, keyed without the port. A test may fill it after
    // SetUp, since the resolver looks into it at the time of the fetch. A name left out fails to
    // resolve, which is a different outcome from resolving to a refused address.
    std::map<std::string, std::vector<std::string>> names;

    void SetUp() override {
        install_fetch_network_for_tests(FetchNetwork{
            [this](std::string_view host, std::uint16_t) -> Result<std::vector<std::string>> {
                auto found = names.find(std::string(host));
                if (found == names.end())
                    return fail("Name or service not known");
                return found->second;
            },
            [](std::string_view address) { return address == "127.0.0.1" || is_public_ip_address(address); }});
    }
    // Each test gets its own fixture object. Leaving the network installed would leave a resolver
    // that points at a destroyed `names`.
    void TearDown() override { install_fetch_network_for_tests(std::nullopt); }

    // The stub's port, for addresses under an invented name.
    static std::string port_of(const StubProvider& stub) {
        std::string base = stub.base_address();  // http://127.0.0.1:<port>/v1
        return base.substr(17, base.size() - 20);
    }
};

TEST_F(PublicFetchTest, ConnectsToTheCheckedAddressAndFollowsRedirectsHopByHop) {
    StubProvider page;
    page.reply({200, "<p>Boots</p>", StubProvider::Mode::Answer, {{"Content-Type", "text/html"}}});
    StubProvider hop;
    // The page stub has to exist before this reply is built, because its port goes into the
    // Location. The two hops use different names and ports, so the second needs its own lookup and
    // its own connection.
    hop.reply({302, "", StubProvider::Mode::Answer, {{"Location", "http://page.example:" + port_of(page) + "/next"}}});
    // Neither name exists for the system resolver: the requests can only arrive because
    // each connection was pinned to the address checked for it.
    names["hop.example"] = {"127.0.0.1"};
    names["page.example"] = {"127.0.0.1"};
    auto fetched = fetch_public_website_source({.address = "http://hop.example:" + port_of(hop) + "/start"});
    ASSERT_TRUE(fetched.has_value()) << fetched.error();
    // The result carries the address of the last hop and not the one asked for, so a caller can
    // resolve links in the page against the right base.
    EXPECT_EQ(fetched->address.href(), "http://page.example:" + port_of(page) + "/next");
    EXPECT_EQ(fetched->response.status, 200);
    EXPECT_EQ(fetched->response.body, "<p>Boots</p>");
    ASSERT_EQ(page.requests().size(), 1u);
    EXPECT_EQ(page.requests()[0].headers.at("user-agent"), "Tovik/0.1 Marketing Source Reader");
    // Pinning changes only where the connection goes. The Host header still has to carry the
    // invented name and the port, or a server that hosts several sites could not tell which one is
    // meant.
    EXPECT_EQ(page.requests()[0].headers.at("host"), "page.example:" + port_of(page));
}

TEST_F(PublicFetchTest, RefusesPrivateDestinationsAtEveryHop) {
    StubProvider hop;
    names["hop.example"] = {"127.0.0.1"};
    // The public address comes first on purpose. A check that stopped at the first address, or
    // dropped the private one and went on, would pass this name; one private entry has to refuse
    // the whole list.
    names["mixed.example"] = {"93.184.216.34", "192.168.1.20"};
    names["inside.example"] = {"10.0.0.7"};
    struct Case {
        const char* name;
        std::string address;
        std::string location;  // of the first hop; empty: no redirect
        std::string refusal;
    } cases[] = {
        {"one private address among public ones", "http://mixed.example/", "",
         "Local and private network sources are not supported by website ingestion"},
        {"unknown name", "http://nowhere.example/", "", "Tovik could not resolve that public website"},
        {"redirect to a private literal", "http://hop.example:" + port_of(hop) + "/", "http://10.0.0.7/",
         "Local and private network sources are not supported by website ingestion"},
        {"redirect to a name that resolves privately", "http://hop.example:" + port_of(hop) + "/",
         "http://inside.example/x", "Local and private network sources are not supported by website ingestion"},
        {"redirect to ftp", "http://hop.example:" + port_of(hop) + "/", "ftp://files.example/",
         "Only public http and https sources are supported"},
        {"redirect without a location", "http://hop.example:" + port_of(hop) + "/", "",
         "That website returned an invalid redirect"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // The status is 302 in each case and only the Location header varies. With an empty
        // `location` the header is left out altogether, which is what the last row tests. The
        // first two rows are refused at their own address, which does not lead to this stub, so
        // the reply set for them plays no part.
        StubProvider::Reply reply{302, "", StubProvider::Mode::Answer, {}};
        if (!c.location.empty())
            reply.headers.push_back({"Location", c.location});
        hop.reply(reply);
        auto fetched = fetch_public_website_source({.address = c.address});
        ASSERT_FALSE(fetched.has_value());
        EXPECT_EQ(fetched.error(), c.refusal);
    }
}

TEST_F(PublicFetchTest, ANameThatResolvesToLoopbackIsRefusedBeforeConnecting) {
    StubProvider stub;
    // Replaces the network that SetUp installed, this time with the real address rule and no
    // exception for loopback. TearDown removes this one in the same way.
    install_fetch_network_for_tests(FetchNetwork{
        [](std::string_view, std::uint16_t) -> Result<std::vector<std::string>> {
            return std::vector<std::string>{"127.0.0.1"};
        },
        is_public_ip_address});
    auto fetched = fetch_public_website_source({.address = "http://shop.example:" + port_of(stub) + "/"});
    ASSERT_FALSE(fetched.has_value());
    EXPECT_EQ(fetched.error(), "Local and private network sources are not supported by website ingestion");
    // The stub does listen on the port in the address, so a connection would have reached it and
    // been recorded. The empty list therefore shows that the refusal came from the address check
    // and not from a failed connection.
    EXPECT_TRUE(stub.requests().empty());
}

TEST_F(PublicFetchTest, CountsRedirectsAndCutsLongBodies) {
    StubProvider loop;
    names["loop.example"] = {"127.0.0.1"};
    std::string self = "http://loop.example:" + port_of(loop) + "/again";
    // A relative Location, so it must be resolved against the current address. It leads back to
    // the same path, and this one reply serves each round of the loop.
    loop.reply({301, "", StubProvider::Mode::Answer, {{"Location", "/again"}}});
    auto looped = fetch_public_website_source({.address = self});
    ASSERT_FALSE(looped.has_value());
    EXPECT_EQ(looped.error(), "That website redirected too many times");
    EXPECT_EQ(loop.requests().size(), 4u);  // the first request and three followed redirects

    // The same stub now answers with a page. The limit of 1001 lies well inside the 5000 bytes,
    // and reaching it is a success: exactly 1001 bytes are kept and the flag tells the caller that
    // more was there.
    loop.reply({200, std::string(5000, 'x'), StubProvider::Mode::Answer, {}});
    auto cut = fetch_public_website_source({.address = self, .max_body_bytes = 1001});
    ASSERT_TRUE(cut.has_value()) << cut.error();
    EXPECT_EQ(cut->response.body.size(), 1001u);
    EXPECT_TRUE(cut->response.body_truncated);
}

// The head of an answer whose body broke off reaches only the callers that ask for it;
// the others get the fetch's failure as for any broken exchange.
TEST_F(PublicFetchTest, ABodyCutShortAnswersItsHeadOnlyWhenAsked) {
    StubProvider stub;
    names["shop.example"] = {"127.0.0.1"};
    const std::string address = "http://shop.example:" + port_of(stub) + "/boots.png";
    // The headers announce 4000 bytes, but the stub closes the connection before the body is
    // complete. The first fetch leaves `cut_body` at its default and so gets the general failure.
    stub.reply({200, std::string(4000, 'x'), StubProvider::Mode::CloseEarly, {{"Content-Type", "image/png"}}});
    auto failed = fetch_public_website_source({.address = address});
    ASSERT_FALSE(failed.has_value());
    EXPECT_EQ(failed.error(), "Tovik could not read that public website. Check the address and try again.");

    auto head = fetch_public_website_source({.address = address, .cut_body = PublicFetchRequest::CutBody::answer_head});
    ASSERT_TRUE(head.has_value()) << head.error();
    EXPECT_TRUE(head->body_cut_short);
    EXPECT_EQ(head->response.status, 200);
    // The body is empty and not partial, so a caller cannot take a fragment for the content. The
    // announced length is still readable from the headers.
    EXPECT_TRUE(head->response.body.empty());
    ASSERT_NE(head->response.header("content-length"), nullptr);
    EXPECT_EQ(*head->response.header("content-length"), "4000");
    EXPECT_EQ(*head->response.header("content-type"), "image/png");

    // A redirect is never followed from a broken answer.
    stub.reply({302, std::string(4000, 'x'), StubProvider::Mode::CloseEarly, {{"Location", "/elsewhere"}}});
    auto redirect = fetch_public_website_source({.address = address, .cut_body = PublicFetchRequest::CutBody::answer_head});
    ASSERT_FALSE(redirect.has_value());
    EXPECT_EQ(redirect.error(), "Tovik could not read that public website. Check the address and try again.");
    // One request for each of the three fetches. "/elsewhere" is relative and would have come back
    // to this same stub, so following it would have made a fourth.
    EXPECT_EQ(stub.requests().size(), 3u);
}

// The proxy variables of the environment, set for one test and put back after it.
class ProxyEnvironment {
public:
    // Clears all the listed names first and then sets the five that name a proxy. The two no_proxy
    // names stay unset, because an exclusion inherited from the machine could keep the fetch off
    // the proxy and make the test pass for the wrong reason.
    explicit ProxyEnvironment(const std::string& proxy) {
        for (const char* name : k_names) {
            const char* value = std::getenv(name);
            // The value is copied before the environment changes, since the pointer from getenv
            // may not survive a later setenv or unsetenv. The optional keeps a variable that was
            // unset apart from one that was set to an empty string.
            m_saved.emplace_back(name, value ? std::optional<std::string>(value) : std::nullopt);
            ::unsetenv(name);
        }
        for (const char* name : {"http_proxy", "https_proxy", "all_proxy", "HTTPS_PROXY", "ALL_PROXY"})
            ::setenv(name, proxy.c_str(), 1);
    }
    // A copy would restore the environment a second time, at a moment nobody expects, so copying
    // is ruled out.
    ProxyEnvironment(const ProxyEnvironment&) = delete;
    ProxyEnvironment& operator=(const ProxyEnvironment&) = delete;
    ~ProxyEnvironment() {
        for (const auto& [name, value] : m_saved) {
            if (value)
                ::setenv(name, value->c_str(), 1);
            else
                ::unsetenv(name);
        }
    }

private:
    // Must contain each name the constructor sets. A name that is set but not listed here would
    // keep the test's proxy for the rest of the process.
    static constexpr const char* k_names[] = {"http_proxy", "https_proxy", "all_proxy", "no_proxy",
                                              "HTTPS_PROXY", "ALL_PROXY",  "NO_PROXY"};
    std::vector<std::pair<const char*, std::optional<std::string>>> m_saved;
};

// A proxy resolves the name again on its side, so a fetch through one would not be
// pinned: the fetch connects to the checked address itself, whatever the environment says.
TEST_F(PublicFetchTest, NeverGoesThroughTheEnvironmentsProxy) {
    StubProvider page;
    page.reply({200, "<p>Boots</p>", StubProvider::Mode::Answer, {{"Content-Type", "text/html"}}});
    StubProvider proxy;
    proxy.reply({200, "<p>from the proxy</p>", StubProvider::Mode::Answer, {{"Content-Type", "text/html"}}});
    const std::string proxy_address = proxy.base_address().substr(0, proxy.base_address().size() - 3);
    // Declared after the proxy stub and therefore destroyed before it, so the variables are back
    // in place by the time the stub goes away. This also holds when an ASSERT leaves the test
    // early.
    ProxyEnvironment environment(proxy_address);
    names["page.example"] = {"127.0.0.1"};
    struct Case {
        const char* name;
        std::string address;
        const char* body;  // nullptr: the fetch fails (the page speaks no TLS)
    } cases[] = {
        {"http", "http://page.example:" + port_of(page) + "/boots", "<p>Boots</p>"},
        {"https", "https://page.example:" + port_of(page) + "/boots", nullptr},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // The https case starts a TLS handshake with a stub that speaks plain HTTP. The short
        // timeout bounds the wait if neither side gives up.
        auto fetched = fetch_public_website_source({.address = c.address, .timeout = std::chrono::seconds(3)});
        if (c.body) {
            ASSERT_TRUE(fetched.has_value()) << fetched.error();
            EXPECT_EQ(fetched->response.body, c.body);
        } else {
            EXPECT_FALSE(fetched.has_value());
        }
        // Checked for both schemes. The https fetch fails either way, so only the empty list shows
        // that it did not try the proxy first.
        EXPECT_TRUE(proxy.requests().empty());
    }
}

// Tags part words, so "a<br/>b" keeps a space, while the contents of script and style are dropped.
// "<svg/>" counts as an opening tag despite its slash and swallows the text after it. A "<"
// followed by a space is plain text. In "&amp;lt;" the decoded ampersand joins with "lt;" and ends
// as "<".
TEST(PageText, KeepsTheWordsOfThePage) {
    struct Case {
        const char* html;
        const char* text;
    } cases[] = {
        {"<p>Hi</p><script>var a=1;</script><p>there &amp; you</p>", "Hi there & you"},
        {"a<br/>b", "a b"},
        {"<svg/>text", ""},
        {"x < y", "x < y"},
        {"<STYLE>p{}</style >Sale&nbsp;now &amp;lt;", "Sale now <"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.html);
        EXPECT_EQ(extract_page_text(c.html), c.text);
    }
}

// A name must match as a whole, so "src" is not found inside "data-src", and letter case does not
// matter. Values may be in double or single quotes or bare, and a bare one ends at the closing
// bracket. A quote that is not closed gives no value at all, not the rest of the tag.
TEST(PageText, ReadsTagAttributes) {
    struct Case {
        const char* tag;
        const char* name;
        std::optional<std::string> value;
    } cases[] = {
        {"<img data-src=a.png src=b.png>", "src", "b.png"},
        {"<img data-src=a.png>", "src", std::nullopt},
        {"<meta CONTENT='Big Boots' property=og:title>", "content", "Big Boots"},
        {"<meta property=og:title>", "property", "og:title"},
        {"<img alt=\"open", "alt", std::nullopt},
        {"<img>", "src", std::nullopt},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.tag);
        EXPECT_EQ(read_tag_attribute(c.tag, c.name), c.value);
    }
}

}  // namespace
}  // namespace tovik::marketing::fetch
