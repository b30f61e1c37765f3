// Website sources read again and scanned for product images: the scan of one page, and
// the two commands against a loopback page reached under an invented public name.

#include <gtest/gtest.h>

#include <functional>
#include <map>

#include "marketing/fetch/page_text.h"
#include "marketing/fetch/public_web_source.h"
#include "marketing/sources/source_images.h"
#include "marketing/sources/source_refresh.h"
#include "marketing_content_fixture.h"
#include "store/killed_child.h"
#include "../ai/stub_provider.h"

namespace tovik::testing {
namespace {

// Flattens each candidate into one string, "address label priority", so that a plain vector
// comparison checks order, address, label and priority together. The page stands at /boots/page,
// so "a.jpg" resolves to /boots/a.jpg while "/p.jpg" resolves to the root of the host.
std::vector<std::string> scanned(const std::string& html) {
    support::Url page = MUST(support::Url::parse("https://shop.example/boots/page"));
    std::vector<std::string> found;
    for (const nlohmann::json& candidate : marketing::scan_page_images(html, page))
        found.push_back(candidate["imageUrl"].get<std::string>() + " " + candidate["label"].get<std::string>() + " " +
                        std::to_string(candidate["priority"].get<int>()));
    return found;
}

// In the table a featured meta image carries priority 0 and an img element priority 1, and a
// featured image comes first even when it follows three img elements. A label is trimmed of outer
// spaces and falls back to a fixed text when there is no alt. A repeated address keeps its first
// label, so the alt "again" is dropped.
TEST(SourceImageScan, FindsFeaturedImagesFirstThenImgElementsInDocumentOrder) {
    using List = std::vector<std::string>;
    // Thirty distinct addresses, i0 to i29, six more than the scan returns. They must differ,
    // because a repeated address is dropped and would not count towards the limit.
    std::string thirty;
    for (int i = 0; i < 30; ++i)
        thirty += "<img src=\"/i" + std::to_string(i) + ".jpg\">";
    // An empty list means that the markup must yield no candidate. The row for the limit leaves
    // its list empty for another reason: the loop below checks it by size and last entry instead.
    struct Case {
        const char* name;
        std::string html;
        List found;
    } cases[] = {
        {"featured after three images",
         R"(<img src="a.jpg" alt=" Red boot "><img src="b.jpg"><img src="c.jpg"><meta property="og:image" content="/p.jpg">)",
         {"https://shop.example/p.jpg Featured product image 0", "https://shop.example/boots/a.jpg Red boot 1",
          "https://shop.example/boots/b.jpg Product image 1", "https://shop.example/boots/c.jpg Product image 1"}},
        {"names and case", R"(<META PROPERTY="OG:IMAGE" CONTENT="/one.jpg"><meta name="twitter:image" content="/two.jpg">)",
         {"https://shop.example/one.jpg Featured product image 0", "https://shop.example/two.jpg Featured product image 0"}},
        {"name only counts without a property",
         R"(<meta property="og:title" name="twitter:image" content="/x.jpg"><meta property="og:image:url" content="/y.jpg">)",
         {}},
        {"src wins over data-src wherever it stands", R"(<img data-src="/lazy.jpg" src="/real.jpg"><img data-src="/only.jpg">)",
         {"https://shop.example/real.jpg Product image 1", "https://shop.example/only.jpg Product image 1"}},
        {"srcset first entry", R"(<img srcset="/s1.jpg 1x, /s2.jpg 2x"><img srcset=" , /s3.jpg">)",
         {"https://shop.example/s1.jpg Product image 1"}},
        {"data, private and repeated addresses",
         R"(<img src="data:image/png;base64,AAAA"><img src="http://127.0.0.1/a.jpg"><img src="http://localhost/b.jpg"><img src="/d.jpg"><img src="/d.jpg" alt="again">)",
         {"https://shop.example/d.jpg Product image 1"}},
        {"an empty src is the page itself", R"(<img src="">)", {"https://shop.example/boots/page Product image 1"}},
        {"at most twenty-four", thirty + R"(<meta property="og:image" content="/late.jpg">)", {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        List found = scanned(c.html);
        // Twenty-four entries ending in i23 also show that the late meta image was left out: had
        // it been put first within the same limit, the last entry would have been i22. The size is
        // asserted first because back() on an empty vector is undefined.
        if (std::string_view(c.name) == "at most twenty-four") {
            ASSERT_EQ(found.size(), 24u);
            EXPECT_EQ(found.back(), "https://shop.example/i23.jpg Product image 1");
        } else {
            EXPECT_EQ(found, c.found);
        }
    }
}

// The readers of fetched pages walk the text once, without a tree: a page nesting a
// hundred thousand elements reads like the same page written flat.
TEST(PageReaders, AHundredThousandNestedElementsReadLikeAFlatPage) {
    // Each turn of the loop opens a div and a span, so the finished page is nested 200,000
    // elements deep. A reader that called itself for each level would need as many stack frames.
    constexpr int k_deep = 100'000;
    std::string opened, closed;
    for (int i = 0; i < k_deep; ++i) {
        opened += "<div><span>";
        // The span closes before the div, so the repeated closing text mirrors the repeated
        // opening text and the page stays well formed at any depth.
        closed += "</span></div>";
    }
    // The text and the image sit at the innermost level, so a reader has to get past all the
    // opening tags before it finds anything, and past all the closing ones before it ends.
    const std::string page = "<html><body>" + opened + "<p>Red boots</p><img src=\"/boot.jpg\" alt=\"Boot\">" + closed +
                             "</body></html>";
    struct Case {
        const char* name;
        // Both readers are brought to one signature, page in and string out, so that a single loop
        // can compare them. Another reader of fetched pages can be covered by adding a row.
        std::function<std::string(const std::string&)> read;
        std::string expected;
    } const cases[] = {
        {"page text", [](const std::string& html) { return marketing::fetch::extract_page_text(html); }, "Red boots"},
        {"images",
         [](const std::string& html) {
             // The semicolon after each image keeps entries apart, so a second image or a missing
             // one changes the string.
             std::string found;
             for (const std::string& image : scanned(html))
                 found += image + ";";
             return found;
         },
         "https://shop.example/boot.jpg Boot 1;"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(c.read(page), c.expected);
    }
}

// The loopback stub stands in for the public page, reached under "shop.example".
class MarketingSourcePagesTest : public MarketingContentFixture {
protected:
    StubProvider page;
    // Filled in by SetUp, because it contains the port on which the stub listens.
    std::string address;

    void SetUp() override {
        MarketingContentFixture::SetUp();
        marketing::fetch::install_fetch_network_for_tests(marketing::fetch::FetchNetwork{
            [](std::string_view host, std::uint16_t) -> Result<std::vector<std::string>> {
                if (host == "shop.example")
                    return std::vector<std::string>{"127.0.0.1"};
                return fail("Name or service not known");
            },
            [](std::string_view address) { return address == "127.0.0.1"; }});
        std::string base = page.base_address();  // http://127.0.0.1:<port>/v1
        address = "http://shop.example:" + base.substr(17, base.size() - 20) + "/boots";
    }
    // The replacement network is installed through a free function and not held by the fixture, so
    // it has to be withdrawn here or it would still be in place for later tests in the same
    // process.
    void TearDown() override { marketing::fetch::install_fetch_network_for_tests(std::nullopt); }

    // Adds a source of worker w1 without any version. A missing url is stored as SQL NULL and an
    // empty one as an empty string, two cases that the refresh answers differently. The values are
    // pasted into the statement, so they must not contain a single quote.
    void add_source(const std::string& id, const std::string& type, const std::optional<std::string>& url,
                    int created_at = 1, const std::string& status = "ready") {
        run("INSERT INTO marketing_sources(id,worker_id,source_type,label,url,status,created_at,updated_at) VALUES('" +
            id + "','w1','" + type + "','Label " + id + "'," + (url ? "'" + *url + "'" : "NULL") + ",'" + status +
            "'," + std::to_string(created_at) + ",1)");
    }
};

TEST_F(MarketingSourcePagesTest, ARefreshStoresChangedPageTextAsTheNextVersion) {
    // All four share created_at 1, and "site" comes last both by insertion and by id. The
    // workspace read further down relies on finding it at index 3, so another source here may
    // shift that index.
    add_source("manual", "manual", address);
    add_source("no-address", "website", std::nullopt);
    add_source("empty-address", "website", "");
    add_source("site", "website", address);
    struct Case {
        const char* id;
        std::string refusal;
    } refusals[] = {
        {"gone", "Marketing source not found"},
        {"manual", "This source is edited directly and does not need a website refresh"},
        {"no-address", "This source has no website address"},
        {"empty-address", "Enter a complete http or https website address"},
    };
    for (const Case& c : refusals) {
        SCOPED_TRACE(c.id);
        EXPECT_EQ(refusal("refresh_marketing_source", {{"id", c.id}}), c.refusal);
    }
    // The four refusals are decided from the stored row alone; the stub has not seen a request
    // yet.
    EXPECT_TRUE(page.requests().empty());

    // The body is the same for the three replies, so the outcome depends on status and media type.
    // The last row shows that the media type is matched without regard to case and with its
    // charset parameter ignored.
    struct Reply {
        int status;
        const char* content_type;
        std::string answer;
    } replies[] = {
        {404, "text/html", "error:The website returned HTTP 404"},
        {200, "application/json", "error:That source is not a readable website page"},
        {200, "Application/XHTML+XML; charset=utf-8", "ok"},
    };
    for (const Reply& r : replies) {
        SCOPED_TRACE(r.content_type);
        page.reply({r.status, "<p>Warm boots</p><script>x()</script>", StubProvider::Mode::Answer,
                    {{"Content-Type", r.content_type}}});
        // Compares just the beginning, as long as the expected text, because a successful answer
        // goes on after "ok" with the source itself.
        EXPECT_EQ(call("refresh_marketing_source", {{"id", "site"}}).substr(0, r.answer.size()), r.answer);
    }
    // The stub still serves the page from the last reply, so this second successful refresh finds
    // the same text. The count stays at 1: unchanged text makes no new version.
    ok("refresh_marketing_source", {{"id", "site"}});
    EXPECT_EQ(count("SELECT COUNT(*) FROM marketing_source_versions"), 1);
    nlohmann::json source = ok("get_marketing_workspace", {{"workerId", "w1"}})["sources"][3];
    EXPECT_EQ(source["version"], 1);
    // The page was served as Application/XHTML+XML, yet the provenance names text/html, so this
    // field is not a copy of the header.
    EXPECT_EQ(source["provenance"]["contentType"], "text/html");
    EXPECT_EQ(source["provenance"]["pageWasTruncated"], false);
    // The script's content is not part of the stored text.
    EXPECT_EQ(text("SELECT content FROM marketing_source_versions"), "Warm boots");
    EXPECT_EQ(page.requests().back().headers.at("user-agent"), "Tovik/0.1 Marketing Source Reader");
}

// The child dies from inside the store after the new version is written and before the
// source is pointed at it; the version must not outlive it.
TEST_F(MarketingSourcePagesTest, ARefreshKilledBeforeTheSourcePointsAtItsVersionLeavesNoVersion) {
    // Starts as "pending" so that the "ready" at the end can only come from the refresh that
    // succeeds.
    add_source("site", "website", address, 1, "pending");
    page.reply({200, "<p>Warm boots</p>", StubProvider::Mode::Answer, {{"Content-Type", "text/html"}}});
    // The trigger fires on the first update of a source row, which is the step that points the
    // source at its new version. The version row has been inserted by then, but not committed.
    run("CREATE TRIGGER stop_before_current BEFORE UPDATE ON marketing_sources BEGIN SELECT kill_this_process(); END");
    const bool killed = run_in_child([] {
        // Connections kept from the parent would not know the function.
        store::close_idle_connections();
        return marketing::refresh_marketing_source("site").has_value();
    });
    // If the child had survived, the checks below would say nothing about an interrupted refresh.
    ASSERT_TRUE(killed);
    // The trigger is stored in the database file and outlives the child, so it must go before the
    // refresh in this process updates the same table.
    run("DROP TRIGGER stop_before_current");
    // One request shows that the child got as far as fetching the page and did not die before it.
    EXPECT_EQ(page.requests().size(), 1u);
    EXPECT_EQ(count("SELECT COUNT(*) FROM marketing_source_versions"), 0);

    ok("refresh_marketing_source", {{"id", "site"}});
    // Joins status, version number and content into one value. With no current version the inner
    // select would give NULL and turn the whole value into NULL, so a match also proves that the
    // source points at its version.
    EXPECT_EQ(text("SELECT status || ':' || (SELECT version_number || ':' || content FROM marketing_source_versions "
                   "WHERE id=current_version_id) FROM marketing_sources WHERE id='site'"),
              "ready:1:Warm boots");
}

TEST_F(MarketingSourcePagesTest, ImagesComeFromTheFourOldestReadySourcesAndFailuresStandAlone) {
    // Of the seven, "other-type" and "not-ready" are passed over and take no place among the four.
    // "private" does take one although it cannot be fetched, so the four are private, site, site-2
    // and site-3, and "fifth" is left out.
    add_source("private", "website", "http://10.0.0.1/", 1);
    add_source("site", "website", address, 2);
    add_source("other-type", "manual", address, 3);
    add_source("not-ready", "website", address, 4, "failed");
    add_source("site-2", "website", address, 5);
    add_source("site-3", "website", address, 6);
    add_source("fifth", "website", address, 7);
    page.reply({200, R"(<img src="/a.jpg" alt="Boot"><meta property="og:image" content="/hero.jpg">)",
                StubProvider::Mode::Answer, {{"Content-Type", "text/html"}}});
    nlohmann::json answer = ok("list_marketing_source_images", {{"workerId", "w1"}});
    EXPECT_EQ(answer["sourcesChecked"], 4);
    EXPECT_EQ(answer["sourceResults"][0]["status"], "failed");
    EXPECT_EQ(answer["sourceResults"][0]["message"],
              "Local and private network sources are not supported by website ingestion");
    EXPECT_EQ(answer["sourceResults"][1]["imagesFound"], 2);
    EXPECT_EQ(answer["sourceResults"][3]["sourceId"], "site-3");
    // Three readable sources with two images each. The sources share one page, so the same two
    // addresses appear three times: repeats are dropped within a page, not across sources.
    ASSERT_EQ(answer["images"].size(), 6u);
    // The meta image comes first although the img element precedes it in the markup. It belongs to
    // "site", because the private source before it contributed no image.
    EXPECT_EQ(answer["images"][0]["label"], "Featured product image");
    EXPECT_EQ(answer["images"][0]["sourceId"], "site");
    EXPECT_EQ(answer["images"][0]["pageUrl"], address);
    EXPECT_EQ(page.requests().back().headers.at("user-agent"), "Tovik/0.1 Marketing Media Reader");
}

// A page whose head arrives whole and whose body then breaks off (the server announces
// more bytes than it sends and closes): both readers judge its status and media type
// first, refuse only a page that passes both for its broken body, and never read the part
// that came. The image reader's other sources go on.
TEST_F(MarketingSourcePagesTest, APageWhoseBodyBreaksOffIsJudgedByItsHeadFirst) {
    // The broken source is the older one, so its result comes first and the whole source is read
    // after the failure.
    add_source("broken", "website", address + "/broken", 1);
    add_source("whole", "website", address + "/whole", 2);
    // The image and the text lie in the half that arrives before the connection closes.
    const std::string html = "<img src=\"/cut.jpg\"><p>Cut boots</p>" + std::string(4000, ' ');
    // The refresh and the image reader word the same three failures differently, so each row
    // carries both texts.
    struct Case {
        const char* name;
        int status;
        const char* content_type;
        const char* refresh;
        const char* images;
    } const cases[] = {
        {"a readable page", 200, "text/html", "Tovik could not read that website page",
         "Tovik could not read the product page"},
        {"a missing page", 404, "text/html", "The website returned HTTP 404", "The page returned HTTP 404"},
        {"not a web page", 200, "application/json", "That source is not a readable website page",
         "The approved source is not an HTML product page"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // The page and the case are captured by copy, so the handler kept by the stub does not
        // depend on the variables of this loop. It tells the two sources apart by the end of the
        // request path.
        page.reply_by([html, c](const StubProvider::Request& request) {
            if (request.path.ends_with("/broken"))
                return StubProvider::Reply{c.status, html, StubProvider::Mode::CloseEarly,
                                           {{"Content-Type", c.content_type}}};
            return StubProvider::Reply{200, R"(<img src="/whole.jpg">)", StubProvider::Mode::Answer,
                                       {{"Content-Type", "text/html"}}};
        });
        EXPECT_EQ(refusal("refresh_marketing_source", {{"id", "broken"}}), c.refresh);

        nlohmann::json answer = ok("list_marketing_source_images", {{"workerId", "w1"}});
        EXPECT_EQ(answer["sourcesChecked"], 2);
        // Compares the whole object, so a failed result with any further field, such as a number
        // of images found, would fail here.
        EXPECT_EQ(answer["sourceResults"][0], (nlohmann::json{{"message", c.images},
                                                               {"sourceId", "broken"},
                                                               {"sourceLabel", "Label broken"},
                                                               {"status", "failed"}}));
        EXPECT_EQ(answer["sourceResults"][1]["status"], "checked");
        // A single image, from the whole source, shows that /cut.jpg was not taken although it
        // arrived before the break.
        ASSERT_EQ(answer["images"].size(), 1u);
        EXPECT_EQ(answer["images"][0]["sourceId"], "whole");
    }
    EXPECT_EQ(count("SELECT COUNT(*) FROM marketing_source_versions"), 0);
    // A failed refresh leaves the status at "ready". That also keeps the source eligible for the
    // image reader in the next case, which expects to check two sources.
    EXPECT_EQ(text("SELECT status FROM marketing_sources WHERE id='broken'"), "ready");
}

}  // namespace
}  // namespace tovik::testing
