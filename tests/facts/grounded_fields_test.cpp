// The grounded fields of a draft and of the structured marketing outputs.

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "facts/grounded_fields.h"

namespace tovik::facts {
namespace {

using nlohmann::json;

// Joins label, path and text into one string per field, so one comparison checks all three and the
// order of the fields.
std::vector<std::string> described(const std::vector<GroundedField>& fields) {
    std::vector<std::string> texts;
    for (const GroundedField& field : fields)
        texts.push_back(field.label + "@" + field.path + "=" + field.text);
    return texts;
}

// Title and body are kept even when empty, so a caller can count on both; a call to action of
// blanks is dropped.
TEST(GroundedFields, DraftKeepsTitleAndBodyAndANonBlankCallToAction) {
    EXPECT_EQ(described(content_draft_grounding_fields("", "Body", std::string_view("   "))),
              (std::vector<std::string>{"title@$.title=", "draft@$.content=Body"}));
    EXPECT_EQ(described(content_draft_grounding_fields("T", "", std::string_view("Order now"))),
              (std::vector<std::string>{"title@$.title=T", "draft@$.content=", "call to action@$.call_to_action=Order now"}));
}

TEST(GroundedFields, MarketingOutputsByKind) {
    // The blank strategy gives no field. The item "x" is not an object and is skipped, but it
    // still counts in the path: the next idea is items[2], its place in the source.
    const json plan = json::parse(
        R"({"plan_title":"Spring","strategy":" ","items":[{"purpose":"Why"},"x",{"title":"Idea","purpose":"For"}]})");
    EXPECT_EQ(described(collect_marketing_grounding_fields("content_plan", plan)),
              (std::vector<std::string>{"plan title@$.plan_title=Spring", "content idea note@$.items[0].purpose=Why",
                                        "content idea@$.items[2].title=Idea", "content idea note@$.items[2].purpose=For"}));
    // The empty string and the number 3 are skipped, so "Cakes" keeps its index 2. A plan_title
    // has no meaning in a brief and gives no field.
    const json brief = json::parse(
        R"({"offers":["",3,"Cakes"],"approved_facts":["We bake."],"voice":["Warm"],"plan_title":"ignored"})");
    const std::vector<std::string> brand = {"offer@$.offers[2]=Cakes", "business fact@$.approved_facts[0]=We bake.",
                                            "voice note@$.voice[0]=Warm"};
    EXPECT_EQ(described(collect_marketing_grounding_fields("brand_brief", brief)), brand);
    // The kind is compared with its exact case; a kind that is not recognised is read like a brand
    // brief.
    EXPECT_EQ(described(collect_marketing_grounding_fields("Content_Plan", brief)), brand);
    // An output that is an array at the top gives no fields, even if it holds a valid plan.
    EXPECT_TRUE(collect_marketing_grounding_fields("content_plan", json::array({plan})).empty());
}

}  // namespace
}  // namespace tovik::facts
