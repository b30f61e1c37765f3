// The deterministic stand-ins of the content plan and campaign post skills.

#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include "grounding/marketing_fallbacks.h"

namespace tovik::grounding {
namespace {

using nlohmann::json;

json brief_input(json facts, json offers = json::array(), const json& changes = json::object()) {
    json input = {{"approved_brand_brief", {{"approved_facts", std::move(facts)}, {"offers", std::move(offers)}}},
                  {"source_refs", json::array({"s1"})}};
    input.update(changes);
    return input;
}

TEST(MarketingFallbacks, PlanFromFactsOffersAndFormats) {
    json plan = *marketing_content_plan_fallback(brief_input({"A", " a ", "A", 4}));
    EXPECT_EQ(plan["plan_title"], "A");
    EXPECT_EQ(plan["strategy"], "a");
    EXPECT_EQ(plan["items"], json::array({{{"title", "A"}, {"format", "campaign_ideas"}, {"purpose", "A"},
                                           {"intended_time", nullptr}}}));
    EXPECT_EQ(plan["requires_review"], true);
    EXPECT_EQ(plan["source_refs"], json::array({"s1"}));

    json single = *marketing_content_plan_fallback(brief_input({"Only"}));
    EXPECT_EQ(single["plan_title"], "Only");
    EXPECT_EQ(single["strategy"], "Only");

    json formats = *marketing_content_plan_fallback(
        brief_input({"F1", "F2", "F3"}, {"O1"}, {{"formats", {"post", "  ", "story"}}}));
    ASSERT_EQ(formats["items"].size(), 2u);
    EXPECT_EQ(formats["items"][0]["format"], "post");
    EXPECT_EQ(formats["items"][0]["purpose"], "F3");
    EXPECT_EQ(formats["items"][0]["title"], "O1");
    EXPECT_EQ(formats["items"][1]["format"], "story");
    EXPECT_EQ(formats["items"][1]["purpose"], "F1");

    EXPECT_FALSE(marketing_content_plan_fallback(brief_input(json::array())).has_value());
    EXPECT_FALSE(marketing_content_plan_fallback(json{{"approved_brand_brief", "text"}}).has_value());
    EXPECT_FALSE(marketing_content_plan_fallback(brief_input({"  "})).has_value());
}

TEST(MarketingFallbacks, PostRotatesThroughArrangementsAndSkipsEarlierPosts) {
    const json facts = {"F1", "F2"};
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
    json post = *marketing_content_post_fallback(brief_input(facts, {" ", "Spring sale "}, {{"format", "x_post"}}));
    EXPECT_EQ(post["title"], "Spring sale ");
    EXPECT_EQ(post["format"], "x_post");
    EXPECT_EQ(post["call_to_action"], nullptr);
    EXPECT_EQ(post["requires_review"], true);
    EXPECT_FALSE(marketing_content_post_fallback(brief_input(facts, json::array(), {{"format_max_characters", 1}})));
    EXPECT_EQ((*marketing_content_post_fallback(brief_input(facts, json::array(), {{"source_refs", "s"}})))["source_refs"],
              "s");
    json no_refs = brief_input(facts);
    no_refs.erase("source_refs");
    EXPECT_EQ((*marketing_content_post_fallback(no_refs))["source_refs"], json::array());
}

TEST(MarketingFallbacks, OffersAndEarlierPostsAreFoldedOnceEach) {
    std::vector<std::string> offers;
    for (const json& offer : json::parse(R"(["Box", " Box ", 7, "", "  ", "Cake"])"))
        push_distinct_trimmed_text(offers, offer);
    EXPECT_EQ(offers, (std::vector<std::string>{"Box", "Cake"}));

    std::set<std::string> earlier;
    for (const json& post : json::parse(R"([{"content":"Fresh  BREAD\ntoday"}, {"content":"fresh bread today"},
                                            {"content":5}, "Fresh bread", {"title":"x"}])"))
        remember_previous_post_content(earlier, post);
    EXPECT_EQ(earlier, (std::set<std::string>{"fresh bread today"}));
}

TEST(MarketingFallbacks, OnlyThePlanAndPostSkillsHaveAStandIn) {
    const json input = brief_input({"F1"});
    EXPECT_TRUE(grounded_skill_fallback("grounded-content-planner", input, {}).has_value());
    EXPECT_TRUE(grounded_skill_fallback("grounded-marketing-content-composer", input, {}).has_value());
    EXPECT_FALSE(grounded_skill_fallback("grounded-brand-brief-builder", input, {}).has_value());
    EXPECT_FALSE(grounded_skill_fallback("summarization", input, {}).has_value());
}

}  // namespace
}  // namespace tovik::grounding
