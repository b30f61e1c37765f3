/*
 * Checks how one saved item, its position, the provenance list and the step's settings turn into a
 * candidate or an error. The table runs without provenance and compares whole candidates as JSON
 * text, leaving the provenance out of that text. The second test supplies provenance and checks
 * which page, if any, becomes the candidate's link. The position ties an item to its provenance
 * entry, so both have to be passed in matching order.
 */
#include "items/live/save_candidates.h"

#include <gtest/gtest.h>

#include "item_test_support.h"

namespace tovik::items {
namespace {

using testing::value;

// Turns a candidate into one comparable line of text; absent links show as null, and a failure
// shows as its message after "error:".
std::string describe(const Result<SaveCandidate>& candidate) {
    if (!candidate)
        return "error:" + candidate.error();
    // Works on a copy, so the candidate keeps its provenance. The entry is removed because it
    // holds a hash of the item, which would have to be repeated in each expected text.
    nlohmann::json metadata = candidate->metadata;
    metadata.erase("itemProvenance");
    return json::to_text(nlohmann::json{
        {"title", candidate->title},
        {"content", candidate->content},
        {"sourceUrl", candidate->source_url ? nlohmann::json(*candidate->source_url) : nlohmann::json()},
        {"sourcePageUrl", candidate->source_page_url ? nlohmann::json(*candidate->source_page_url) : nlohmann::json()},
        {"metadata", metadata},
    });
}

// Builds provenance whose hash belongs to this very item, with one observed_page source for each
// address given.
ItemProvenance seen_on(const nlohmann::json& item, std::vector<std::string> pages) {
    ItemProvenance provenance{sha256_of_json(item), {}, true, false};
    // The list was taken by value, so moving the addresses out leaves the caller's strings alone.
    for (std::string& url : pages)
        provenance.sources.push_back({std::move(url), "run-1", "step-1", "observed_page"});
    return provenance;
}

TEST(SaveCandidates, ItemsBecomeCandidates) {
    const std::string unreadable =
        "error:Each saved item must contain readable text or named details. Review the preceding step before saving.";
    // Item and settings are JSON text, parsed when the case runs; expected is the exact output of
    // describe, with object keys in alphabetical order.
    struct Case {
        const char* name;
        const char* item;
        const char* settings;
        std::string expected;
    } const cases[] = {
        {"text item", R"("  Remote role  ")", "{}",
         R"({"content":"  Remote role  ","metadata":{},"sourcePageUrl":null,"sourceUrl":null,"title":"Extracted text"})"},
        {"text item with the step's title", R"("note")", R"({"title":" Jobs "})",
         R"({"content":"note","metadata":{},"sourcePageUrl":null,"sourceUrl":null,"title":" Jobs "})"},
        {"title and link only", R"({"title":"Lamp","url":"https://shop.example/1"})", R"({"title":"x"})",
         R"({"content":"","metadata":{"item":{"title":"Lamp","url":"https://shop.example/1"},"match":{"matchBasis":null,"matchScore":null,"matchedCriteria":null,"missingCriteria":null},"visibleDetails":null},"sourcePageUrl":null,"sourceUrl":"https://shop.example/1","title":"Lamp"})"},
        {"extra details as lines", R"({"title":"Desk","tags":["a","b"],"price":12,"note":"oak","sourcePageUrl":"p"})", "{}",
         R"({"content":"note: oak\nprice: 12\ntags: [\"a\",\"b\"]","metadata":{"item":{"note":"oak","price":12,"sourcePageUrl":"p","tags":["a","b"],"title":"Desk"},"match":{"matchBasis":null,"matchScore":null,"matchedCriteria":null,"missingCriteria":null},"visibleDetails":null},"sourcePageUrl":null,"sourceUrl":null,"title":"Desk"})"},
        {"blank title falls back", R"({"title":" ","content":"body","matchScore":5,"visibleDetails":{"k":1}})", "{}",
         R"({"content":"body","metadata":{"item":{"content":"body","matchScore":5,"title":" ","visibleDetails":{"k":1}},"match":{"matchBasis":null,"matchScore":5,"matchedCriteria":null,"missingCriteria":null},"visibleDetails":{"k":1}},"sourcePageUrl":null,"sourceUrl":null,"title":"Saved finding"})"},
        {"blank text", R"("  ")", "{}", unreadable},
        {"array", "[1]", "{}", unreadable},
        {"number", "3", "{}", unreadable},
        {"boolean", "true", "{}", unreadable},
        {"null", "null", "{}", unreadable},
        {"empty object", "{}", "{}", "error:An item has no recorded details. Review the preceding step before saving."},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // The provenance list is empty here, so no page is known. The Desk item's own
        // sourcePageUrl of "p" therefore stays inside the stored item, and the candidate's
        // sourcePageUrl is null.
        EXPECT_EQ(describe(make_save_candidate(value(c.item), 0, {}, value(c.settings))), c.expected);
    }
}

TEST(SaveCandidates, ObservedPageAndProvenance) {
    const nlohmann::json item = value(R"({"title":"Lamp"})");
    const nlohmann::json other = value(R"({"title":"Desk"})");
    std::vector<ItemProvenance> list = {seen_on(other, {"https://a.example/"}),
                                        seen_on(item, {"https://shop.example/list"})};
    auto candidate = make_save_candidate(item, 1, list, value("{}"));
    ASSERT_TRUE(candidate);
    // The item has no link, so its single observed page fills both addresses, and sourceUrlKind
    // records that the link is really the page.
    EXPECT_EQ(candidate->source_url, "https://shop.example/list");
    EXPECT_EQ(candidate->source_page_url, "https://shop.example/list");
    EXPECT_EQ(candidate->metadata.at("sourceUrlKind"), "observed_page");
    EXPECT_EQ(candidate->metadata.at("itemProvenance"), item_provenance_to_json(list[1]));

    // A link of its own wins over the observed page, which still names the candidate's page.
    const nlohmann::json linked = value(R"({"title":"Lamp","url":"https://shop.example/1"})");
    auto with_link = make_save_candidate(linked, 0, {seen_on(linked, {"https://shop.example/list"})}, value("{}"));
    EXPECT_EQ(with_link->source_url, "https://shop.example/1");
    EXPECT_EQ(with_link->source_page_url, "https://shop.example/list");
    EXPECT_FALSE(with_link->metadata.contains("sourceUrlKind"));

    // With two pages neither can be singled out, so both addresses stay empty.
    auto two_pages = make_save_candidate(item, 0, {seen_on(item, {"https://a.example/", "https://b.example/"})}, value("{}"));
    EXPECT_EQ(two_pages->source_url, std::nullopt);
    EXPECT_EQ(two_pages->source_page_url, std::nullopt);

    // Without an entry at its position the item gets its bare provenance.
    auto unlisted = make_save_candidate(item, 5, list, value("{}"));
    EXPECT_EQ(unlisted->metadata.at("itemProvenance"), item_provenance_to_json(bare_provenance(item)));
    EXPECT_EQ(unlisted->source_url, std::nullopt);
}

}  // namespace
}  // namespace tovik::items
