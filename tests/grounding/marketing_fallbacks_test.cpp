// The deterministic stand-ins of the brand brief, content plan and campaign post skills.

#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include "grounding/marketing_fallbacks.h"
#include "records/engine/json_forms.h"
#include "records/grounding/grounding_facts.h"

namespace tovik::grounding {
namespace {

using nlohmann::json;

// Facts and offers sit inside the approved brief, while source_refs sits beside it.
json brief_input(json facts, json offers = json::array(), const json& changes = json::object()) {
    json input = {{"approved_brand_brief", {{"approved_facts", std::move(facts)}, {"offers", std::move(offers)}}},
                  {"source_refs", json::array({"s1"})}};
    // The changes go in last and replace whole top-level keys, so a case can override source_refs
    // or add formats without touching the facts. Passing approved_brand_brief here would discard
    // both the facts and the offers.
    input.update(changes);
    return input;
}

TEST(MarketingFallbacks, PlanFromFactsOffersAndFormats) {
    // The number 4 is dropped, " a " is trimmed and the second "A" is a duplicate, which leaves
    // "A" and "a". Facts are compared with case, otherwise no second fact would remain for the
    // strategy.
    json plan = *marketing_content_plan_fallback(brief_input({"A", " a ", "A", 4}));
    EXPECT_EQ(plan["plan_title"], "A");
    EXPECT_EQ(plan["strategy"], "a");
    EXPECT_EQ(plan["items"], json::array({{{"title", "A"}, {"format", "campaign_ideas"}, {"purpose", "A"},
                                           {"intended_time", nullptr}}}));
    EXPECT_EQ(plan["requires_review"], true);
    EXPECT_EQ(plan["source_refs"], json::array({"s1"}));

    // With a single fact there is no second one to take, so the same text fills both the title and
    // the strategy.
    json single = *marketing_content_plan_fallback(brief_input({"Only"}));
    EXPECT_EQ(single["plan_title"], "Only");
    EXPECT_EQ(single["strategy"], "Only");

    // The blank format is skipped, so three entries give two items. An offer takes precedence over
    // a fact for the item's title.
    json formats = *marketing_content_plan_fallback(
        brief_input({"F1", "F2", "F3"}, {"O1"}, {{"formats", {"post", "  ", "story"}}}));
    ASSERT_EQ(formats["items"].size(), 2u);
    EXPECT_EQ(formats["items"][0]["format"], "post");
    // Purposes start at the third fact and wrap round: item 0 takes F3 and item 1 takes F1. With
    // the two facts of the first plan, the same count lands on "A" again.
    EXPECT_EQ(formats["items"][0]["purpose"], "F3");
    EXPECT_EQ(formats["items"][0]["title"], "O1");
    EXPECT_EQ(formats["items"][1]["format"], "story");
    EXPECT_EQ(formats["items"][1]["purpose"], "F1");

    // No plan is made without a usable fact. An empty list, a brief that is text instead of an
    // object, and a fact that is blank after trimming all give no value, so a caller has to test
    // the result before dereferencing it.
    EXPECT_FALSE(marketing_content_plan_fallback(brief_input(json::array())).has_value());
    EXPECT_FALSE(marketing_content_plan_fallback(json{{"approved_brand_brief", "text"}}).has_value());
    EXPECT_FALSE(marketing_content_plan_fallback(brief_input({"  "})).has_value());
}

TEST(MarketingFallbacks, PostRotatesThroughArrangementsAndSkipsEarlierPosts) {
    const json facts = {"F1", "F2"};
    // Both facts joined by a blank line come first, and occurrence three starts at the single fact
    // F1. An earlier post " f1 " matches F1 despite its case and spaces, so F2 follows.
    // Occurrences that are zero, negative or fractional count as the first. Under a limit of 3 the
    // joined text, 6 characters long, is passed over for F1.
    struct Case {
        const char* name;
        json changes;
        const char* content;
    } cases[] = {
        {"first arrangement", json::object(), "F1\n\nF2"},
        {"occurrence three", {{"campaign_occurrence_number", 3}}, "F1"},
        {"occurrence three after the same words",
         {{"campaign_occurrence_number", 3}, {"previous_campaign_posts", {{{"content", " f1 "}}}}}, "F2"},
        {"occurrence zero", {{"campaign_occurrence_number", 0}}, "F1\n\nF2"},
        {"negative occurrence", {{"campaign_occurrence_number", -4}}, "F1\n\nF2"},
        {"fractional occurrence", {{"campaign_occurrence_number", 2.5}}, "F1\n\nF2"},
        {"a short limit leaves single facts", {{"format_max_characters", 3}}, "F1"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        auto post = marketing_content_post_fallback(brief_input(facts, json::array(), c.changes));
        ASSERT_TRUE(post.has_value());
        EXPECT_EQ((*post)["content"], c.content);
    }
    // The title is the first offer that is not blank, and it is copied with its trailing space
    // instead of being trimmed.
    json post = *marketing_content_post_fallback(brief_input(facts, {" ", "Spring sale "}, {{"format", "x_post"}}));
    EXPECT_EQ(post["title"], "Spring sale ");
    EXPECT_EQ(post["format"], "x_post");
    EXPECT_EQ(post["call_to_action"], nullptr);
    EXPECT_EQ(post["requires_review"], true);
    // Every arrangement has at least two characters, so a limit of 1 leaves nothing to choose and
    // no post is made. An overlong text is not cut to fit.
    EXPECT_FALSE(marketing_content_post_fallback(brief_input(facts, json::array(), {{"format_max_characters", 1}})));
    // The references are copied in whatever form the input has them, here a plain string. Only
    // when the key is absent does an empty list take their place.
    EXPECT_EQ((*marketing_content_post_fallback(brief_input(facts, json::array(), {{"source_refs", "s"}})))["source_refs"],
              "s");
    json no_refs = brief_input(facts);
    no_refs.erase("source_refs");
    EXPECT_EQ((*marketing_content_post_fallback(no_refs))["source_refs"], json::array());
}

TEST(MarketingFallbacks, OffersAndEarlierPostsAreFoldedOnceEach) {
    std::vector<std::string> offers;
    // Trimming happens before the comparison, so " Box " repeats "Box". The number and the two
    // blank texts add nothing.
    for (const json& offer : json::parse(R"(["Box", " Box ", 7, "", "  ", "Cake"])"))
        push_distinct_trimmed_text(offers, offer);
    EXPECT_EQ(offers, (std::vector<std::string>{"Box", "Cake"}));

    std::set<std::string> earlier;
    // Small letters and single spaces make the first two posts equal, with the line feed counting
    // as white space. A numeric content, a bare string and an object without content are passed
    // over without an error.
    for (const json& post : json::parse(R"([{"content":"Fresh  BREAD\ntoday"}, {"content":"fresh bread today"},
                                            {"content":5}, "Fresh bread", {"title":"x"}])"))
        remember_previous_post_content(earlier, post);
    EXPECT_EQ(earlier, (std::set<std::string>{"fresh bread today"}));
}

// A context entry as the marketing loader makes it.
records::AiContextItem source(std::string id, std::string text, std::string role = "evidence",
                              json structured = nullptr) {
    records::AiContextItem item;
    item.id = std::move(id);
    item.category = "current_stage_inputs";
    // With structured left at null the sentences are taken from the text. A list of stored facts
    // there takes the place of the text.
    item.value = {{"label", "Source"}, {"text", std::move(text)}, {"role", std::move(role)},
                  {"structured", std::move(structured)}};
    return item;
}

TEST(MarketingFallbacks, BriefPositionedOnOneApprovedSentence) {
    const std::string plain = "Our team delivers fresh sourdough loaves to offices across Leeds every weekday.";
    const std::string branded = "Hillside Bakery bakes rye and spelt bread by hand in small batches daily.";
    const std::string brandy = "The brandy cake is soaked for three days and sold in four sizes here.";
    // Three sentences, each refused for its own reason: the first is too short, the second is a
    // question and the third holds the checkout phrase "add to cart".
    const std::string noise = "Short line. Do you deliver to offices across the whole of Leeds today? "
                              "Add to cart and choose a size for your office breakfast box order.";
    // The evidence has white space at both ends to show that it is trimmed before it becomes the
    // positioning. Relation and object are filled in because a segment lacking either is not
    // usable.
    records::ApprovedFact stored;
    stored.id = "f1@v1p2#0";
    stored.evidence = "  We cater office breakfasts for teams of ten to fifty people in Leeds.  ";
    stored.relation = "handle";
    stored.object = {"offic", "breakfast"};
    const json structured = json::array({records::to_value(stored)});
    // A sentence naming the brand goes ahead of earlier sources. The blank name turns into
    // "Brand", which is searched for as a plain substring: "brandy" contains it, so v3 wins over
    // v1 although v1 comes first.
    struct Case {
        const char* name;
        json input;
        std::vector<records::AiContextItem> context;
        std::optional<std::string> positioning;
    } cases[] = {
        {"sources in order without the brand", {{"brand_name", "Nowhere"}},
         {source("v1", plain), source("v2", branded)}, plain},
        {"the brand's sentence first", {{"brand_name", "Hillside Bakery"}},
         {source("v1", plain), source("v2", branded)}, branded},
        {"a blank name is Brand, also inside a word", {{"brand_name", "  "}},
         {source("v1", plain), source("v3", brandy)}, brandy},
        {"business and audience lines are not evidence", json::object(),
         {source("business-name:w1", branded, "identity"), source("business-audience:w1", plain, "audience"),
          source("v1", plain + " " + branded)},
         plain},
        {"stored facts stand for the text, trimmed", json::object(),
         {source("f1@v1p2", "ignored text that is long enough to count as a sentence here", "evidence", structured)},
         "We cater office breakfasts for teams of ten to fifty people in Leeds."},
        {"short lines, questions and checkout text", json::object(), {source("v1", noise)}, std::nullopt},
        {"no context", json::object(), {}, std::nullopt},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::optional<json> brief = marketing_brand_brief_fallback(c.input, c.context);
        // This must hold before the comparisons below, and an expected absence leaves the loop
        // round early, because dereferencing an empty optional is undefined.
        ASSERT_EQ(brief.has_value(), c.positioning.has_value());
        if (!brief)
            continue;
        EXPECT_EQ((*brief)["positioning"], *c.positioning);
        // One sentence fills three places: the positioning, the only offer and the only approved
        // fact.
        EXPECT_EQ((*brief)["offers"], json::array({*c.positioning}));
        EXPECT_EQ((*brief)["approved_facts"], json::array({*c.positioning}));
    }

    // The whole brief is compared, so an extra or missing key fails too. The brand name keeps its
    // spaces, the audience text becomes a list of one, and voice and conflicts stay empty because
    // nothing is invented for them.
    json brief = *marketing_brand_brief_fallback(
        {{"brand_name", " Hillside "}, {"audience", "Office managers"}, {"source_refs", {"v1"}}}, {source("v1", plain)});
    EXPECT_EQ(brief, json({{"brand_name", " Hillside "},
                           {"positioning", plain},
                           {"audience", {"Office managers"}},
                           {"voice", json::array()},
                           {"offers", {plain}},
                           {"approved_facts", {plain}},
                           {"conflicts", json::array()},
                           {"source_refs", {"v1"}},
                           {"requires_review", true}}));
    // A blank audience counts as none and gives an empty list, not a list holding a blank text.
    EXPECT_EQ((*marketing_brand_brief_fallback({{"audience", " "}}, {source("v1", plain)}))["audience"], json::array());
    EXPECT_EQ((*marketing_brand_brief_fallback(json::object(), {source("v1", plain)}))["brand_name"], "Brand");
}

TEST(MarketingFallbacks, EachMarketingSkillHasItsStandIn) {
    const json input = brief_input({"F1"});
    const std::vector<records::AiContextItem> context = {
        source("v1", "Our team delivers fresh sourdough loaves to offices across Leeds every weekday.")};
    // The planner and the composer work from the input alone, so an empty context is enough for
    // them. The brief builder takes its sentence from the context.
    EXPECT_TRUE(grounded_skill_fallback("grounded-content-planner", input, {}).has_value());
    EXPECT_TRUE(grounded_skill_fallback("grounded-marketing-content-composer", input, {}).has_value());
    EXPECT_TRUE(grounded_skill_fallback("grounded-brand-brief-builder", input, context).has_value());
    // Both the input and the context would satisfy the other skills, so it is the skill's name
    // that leaves this call without a result.
    EXPECT_FALSE(grounded_skill_fallback("summarization", input, context).has_value());
}

}  // namespace
}  // namespace tovik::grounding
