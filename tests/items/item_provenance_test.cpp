#include "items/live/item_provenance.h"

#include <gtest/gtest.h>

#include "item_test_support.h"
#include "items/live/provenance_carry.h"
#include "steps/step_type_table.h"
#include "support/crypto.h"

namespace tovik::items {
namespace {

using testing::item_list;
using testing::value;

ProvenanceSource page(std::string url, std::string run = "run-1", std::string step = "step-1") {
    return ProvenanceSource{std::move(url), std::move(run), std::move(step), "observed_page"};
}

ItemProvenance observed(const nlohmann::json& item, std::vector<ProvenanceSource> sources, bool complete = true) {
    return ItemProvenance{sha256_of_json(item), std::move(sources), complete, false};
}

nlohmann::json source_json(const std::string& url) {
    return {{"kind", "observed_page"}, {"runId", "run-1"}, {"stepRunId", "step-1"}, {"url", url}};
}

nlohmann::json provenance_json(const nlohmann::json& item, nlohmann::json sources, bool complete = true) {
    return {{"complete", complete}, {"itemDigest", sha256_of_json(item)}, {"sources", std::move(sources)}, {"truncated", false}};
}

// The pages of each item's provenance with its flags, as compact text: [[urls], complete, truncated].
std::string pages_of(const nlohmann::json& output) {
    nlohmann::json described = nlohmann::json::array();
    for (const ItemProvenance& provenance : read_item_provenance_list(output)) {
        nlohmann::json urls = nlohmann::json::array();
        for (const ProvenanceSource& source : provenance.sources)
            urls.push_back(source.url);
        described.push_back({urls, provenance.complete, provenance.truncated});
    }
    return json::to_text(described);
}

TEST(ItemProvenance, DigestIsOfTheCompactText) {
    EXPECT_EQ(sha256_of_json(value(R"({"b":1, "a":[2.0]})")), support::sha256_hex(R"({"a":[2.0],"b":1})"));
    EXPECT_EQ(sha256_of_json(value("1")).size(), 64u);
}

TEST(ItemProvenance, AcceptablePageAddresses) {
    struct Case {
        std::string address;
        std::optional<std::string> normalized;
    } const cases[] = {
        {"HTTP://Example.COM:80/a b?q=1#f", "http://example.com/a%20b?q=1#f"},
        {"https://example.com/?access_token=x", std::nullopt},
        {"https://example.com/?X-Amz-Signature=x", std::nullopt},
        {"https://example.com/?api_key=x", std::nullopt},
        {"https://example.com/?sig=x", std::nullopt},
        {"https://example.com/?client-secret=x", std::nullopt},
        {"https://example.com/?signed=x&page=2", "https://example.com/?signed=x&page=2"},
        {"https://user@example.com/", std::nullopt},
        {"https://example.com/ ", std::nullopt},
        {"ftp://example.com/", std::nullopt},
        {"/relative", std::nullopt},
        {"https://example.com/\x01", std::nullopt},
        {"https://example.com/" + std::string(8192 - 20, 'a'), "https://example.com/" + std::string(8192 - 20, 'a')},
        {"https://example.com/" + std::string(8193 - 20, 'a'), std::nullopt},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.address.substr(0, 60));
        EXPECT_EQ(acceptable_page_address(c.address), c.normalized);
    }
    EXPECT_TRUE(is_acceptable_provenance_id(std::string(512, 'r')));
    EXPECT_FALSE(is_acceptable_provenance_id(std::string(513, 'r')));
    EXPECT_FALSE(is_acceptable_provenance_id(" \t"));
    EXPECT_FALSE(is_acceptable_provenance_id("run\u0085"));
}

TEST(ItemProvenance, ReadFromItsJsonForm) {
    const nlohmann::json item = value(R"({"title":"Lamp"})");
    const ItemProvenance bare = bare_provenance(item);
    nlohmann::json two_pages = provenance_json(item, {source_json("https://b.example/"), source_json("https://a.example/"),
                                                      source_json("https://b.example/")});
    ItemProvenance read = provenance_from_json(item, two_pages);
    ASSERT_EQ(read.sources.size(), 2u);
    EXPECT_EQ(read.sources[0].url, "https://a.example/");
    EXPECT_TRUE(read.complete);
    EXPECT_EQ(provenance_from_json(item, item_provenance_to_json(read)), read);

    nlohmann::json forty = nlohmann::json::array();
    for (int index = 0; index < 40; ++index)
        forty.push_back(source_json("https://example.com/" + std::to_string(100 + index)));
    ItemProvenance cut = provenance_from_json(item, provenance_json(item, forty));
    EXPECT_EQ(cut.sources.size(), 32u);
    EXPECT_TRUE(cut.truncated);
    EXPECT_FALSE(cut.complete);

    nlohmann::json fifth_key = two_pages;
    fifth_key["extra"] = 1;
    nlohmann::json source_fifth_key = provenance_json(item, {source_json("https://a.example/")});
    source_fifth_key["sources"][0]["extra"] = "x";
    nlohmann::json other_kind = provenance_json(item, {source_json("https://a.example/")});
    other_kind["sources"][0]["kind"] = "guessed_page";
    nlohmann::json secret_page = provenance_json(item, {source_json("https://a.example/?token=x")});
    for (const nlohmann::json& unusable : {fifth_key, source_fifth_key, other_kind, secret_page,
                                           provenance_json(value(R"({"title":"Lamp!"})"), nlohmann::json::array())}) {
        SCOPED_TRACE(json::to_text(unusable));
        EXPECT_EQ(provenance_from_json(item, unusable), bare);
    }
}

TEST(ItemProvenance, ListsInStepOutputs) {
    const nlohmann::json lamp = value(R"({"title":"Lamp"})");
    const nlohmann::json desk = value(R"({"title":"Desk"})");
    nlohmann::json output = {{"items", {lamp, value(R"j({"title":"Desk (edited)"})j")}},
                             {"itemProvenance", {provenance_json(lamp, {source_json("https://a.example/")}),
                                                 provenance_json(desk, {source_json("https://b.example/")})}}};
    // The second item changed after its provenance was written: its digest no longer matches.
    EXPECT_EQ(pages_of(output), R"([[["https://a.example/"],true,false],[[],false,false]])");
    output["itemProvenanceTruncated"] = nullptr;
    EXPECT_EQ(pages_of(output), R"([[["https://a.example/"],false,true],[[],false,true]])");
    output["itemProvenanceTruncated"] = false;
    output["itemProvenance"].erase(1);
    EXPECT_EQ(pages_of(output), R"([[[],false,false],[[],false,false]])");

    nlohmann::json attached = attach_item_provenance(value(R"([{"a":1}])"), {observed(value(R"({"a":1})"), {page("https://a.example")})});
    EXPECT_EQ(json::to_text(attached.at("itemProvenanceTruncated")), "false");
    EXPECT_EQ(pages_of(attached), R"([[["https://a.example/"],true,false]])");
    EXPECT_EQ(json::to_text(attach_item_provenance(value("\"text\""), {})), "\"text\"");

    nlohmann::json many = nlohmann::json::array();
    for (int index = 0; index < 10000; ++index)
        many.push_back(index);
    nlohmann::json limit = attach_item_provenance(many, {});
    EXPECT_EQ(limit.at("itemProvenance").size(), 10000u);
    many.push_back(10000);
    nlohmann::json over = attach_item_provenance(many, {});
    EXPECT_TRUE(over.at("itemProvenance").empty());
    EXPECT_EQ(over.at("itemProvenanceTruncated"), true);
    EXPECT_TRUE(read_item_provenance_list(over).empty());
}

TEST(ItemProvenance, CarriedAcrossOperations) {
    const nlohmann::json red = value(R"({"title":"Red","city":"Oslo","price":2})");
    const nlohmann::json blue = value(R"({"title":"Blue","price":3})");
    nlohmann::json input = attach_item_provenance(
        nlohmann::json{{"items", {red, red, blue}}},
        {observed(red, {page("https://a.example/")}), observed(red, {page("https://b.example/")}, false),
         observed(blue, {page("https://c.example/")})});

    struct Case {
        const char* name;
        const char* step_type;
        const char* settings;
        const char* output;
        std::string pages;
    } const cases[] = {
        {"identical items pool their pages", "filter_items", "{}", R"([{"title":"Red","city":"Oslo","price":2}])",
         R"([[["https://a.example/","https://b.example/"],false,false]])"},
        {"an item no input had carries nothing beside one that pools", "filter_items", "{}",
         R"([{"title":"Green"},{"title":"Red","city":"Oslo","price":2}])",
         R"([[[],false,false],[["https://a.example/","https://b.example/"],false,false]])"},
        {"edited items keep their pages", "edit_fields",
         R"({"keepOtherFields":false,"fields":[{"source":"title","name":"name"}]})", R"([{"name":"Blue"}])",
         R"([[["https://c.example/"],true,false]])"},
        {"grouped rows pool their groups", "aggregate_items", R"({"groupBy":"city"})",
         R"([{"calculation":"count","field":null,"group":"Oslo","groupBy":"city","itemCount":2,"numericCount":0,"value":2.0},{"calculation":"count","field":null,"group":"Not provided","groupBy":"city","itemCount":1,"numericCount":0,"value":1.0}])",
         R"([[["https://a.example/","https://b.example/"],false,false],[["https://c.example/"],true,false]])"},
        {"other step types carry nothing", "extract_links", "{}", R"([{"title":"Blue","price":3}])",
         R"([[[],false,false]])"},
        {"a failing repeat carries nothing", "edit_fields", R"({"fields":[{"name":" "}]})", R"([{"title":"Blue","price":3}])",
         R"([[[],false,false]])"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Each type carries provenance as its row of the step type table says.
        nlohmann::json carried = apply_item_operation_with_provenance(c.step_type, steps::item_step_of(c.step_type).carry,
                                                                      value(c.settings), input, value(c.output));
        EXPECT_EQ(pages_of(carried), c.pages);
        // Each item's digest is that of its own text, whether hashed anew or taken over from
        // an input item of the same text.
        const nlohmann::json& items = carried.at("items");
        ASSERT_EQ(carried.at("itemProvenance").size(), items.size());
        for (size_t index = 0; index < items.size(); ++index)
            EXPECT_EQ(carried.at("itemProvenance").at(index).at("itemDigest"), sha256_of_json(items.at(index)));
    }
}

TEST(ItemProvenance, ObservedPages) {
    nlohmann::json output = value(R"({"sourcePageUrl":"HTTPS://Shop.Example/list?page=2","items":[{"a":1},{"b":2}]})");
    nlohmann::json attached = attach_observed_page_provenance(output, "run-1", "step-1");
    EXPECT_EQ(attached.at("sourcePageUrl"), "https://shop.example/list?page=2");
    EXPECT_EQ(pages_of(attached),
              R"([[["https://shop.example/list?page=2"],true,false],[["https://shop.example/list?page=2"],true,false]])");

    output["sourcePageUrl"] = "https://shop.example/list?access_token=x";
    nlohmann::json secret = attach_observed_page_provenance(output, "run-1", "step-1");
    EXPECT_FALSE(secret.contains("sourcePageUrl"));
    EXPECT_EQ(pages_of(secret), R"([[[],false,false],[[],false,false]])");
    output["sourcePageUrl"] = "https://shop.example/";
    EXPECT_FALSE(attach_observed_page_provenance(output, "run-1", " ").contains("sourcePageUrl"));

    const nlohmann::json item = value(R"({"a":1})");
    EXPECT_EQ(observed_page_of_item(item, observed(item, {page("https://a.example/", "r1"), page("https://a.example/", "r2")})),
              "https://a.example/");
    EXPECT_EQ(observed_page_of_item(item, observed(item, {page("https://a.example/"), page("https://b.example/")})),
              std::nullopt);
    ItemProvenance truncated = observed(item, {page("https://a.example/")});
    truncated.truncated = true;
    EXPECT_EQ(observed_page_of_item(item, truncated), std::nullopt);
    EXPECT_EQ(observed_page_of_item(item, observed(item, {page("https://a.example/")}, false)), std::nullopt);
}

TEST(ItemProvenance, PoolingStopsAtTheSourceLimit) {
    const nlohmann::json item = value("1");
    ProvenanceMerge merge;
    for (int index = 0; index < 40; ++index)
        merge_item_provenance(merge, observed(item, {page("https://example.com/" + std::to_string(100 + index))}));
    ItemProvenance pooled = finish_item_provenance(merge, item);
    EXPECT_EQ(pooled.sources.size(), 32u);
    EXPECT_TRUE(pooled.truncated);
    EXPECT_FALSE(pooled.complete);
    EXPECT_FALSE(finish_item_provenance(ProvenanceMerge{}, item).complete);
}

}  // namespace
}  // namespace tovik::items
