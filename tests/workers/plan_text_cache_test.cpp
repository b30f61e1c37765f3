// Stored plan texts read through the kept plans: each text reads as itself however the
// texts read before it were kept.

#include "workers/plans/plan_text_cache.h"

#include <gtest/gtest.h>

#include "records/engine/json_forms.h"
#include "workers/plan_test_support.h"

namespace tovik::workers {
namespace {

TEST(PlanTextCache, EveryTextReadsAsItself) {
    records::ResponsibilityPlanDefinition plan = testing::plan_of({testing::custom_step("s1", "open_page")});
    const std::string first = records::serialize_plan_definition(plan);
    plan.steps[0].title = "Another title";
    const std::string second = records::serialize_plan_definition(plan);
    for (const std::string& text : {first, second, first, second})
        EXPECT_EQ(records::serialize_plan_definition(*MUST(read_plan_text(text))), text);
    EXPECT_EQ(MUST(read_plan_text(second))->steps[0].title, "Another title");
}

TEST(PlanTextCache, AnUnreadableTextFailsEveryTime) {
    for (int attempt = 0; attempt < 2; ++attempt) {
        auto read = read_plan_text("{\"steps\":");
        ASSERT_FALSE(read);
        EXPECT_EQ(read.error(),
                  records::read_from_text<records::ResponsibilityPlanDefinition>("{\"steps\":").error());
    }
}

}  // namespace
}  // namespace tovik::workers
