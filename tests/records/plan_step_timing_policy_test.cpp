/*
 * Checks how a plan step timing policy is read from JSON, which failure texts a bad one gives, and
 * how it is written back. Reading starts from stored text or from a parsed value; writing goes
 * through write_text, which keeps declaration order, or to_value, whose objects sort their keys.
 * Each test builds its own policies, so the tests share no state.
 */
#include <gtest/gtest.h>

#include "json/parse.h"
#include "records/engine/json_forms.h"
#include "records/workers/plan_step_timing_policy.h"

namespace tovik::records {
namespace {

TEST(PlanStepTimingPolicy, ReadsWithDefaultsAndWritesEveryKey) {
    auto policy = read_from_text<PlanStepTimingPolicy>(R"({"mode":"inherit_task","executionState":"active"})");
    ASSERT_TRUE(policy.has_value()) << policy.error();
    EXPECT_FALSE(policy->schedule_type.has_value());
    // A missing scheduleConfig reads as JSON null, whereas the default policy holds an empty
    // object, so the two texts below differ in that one key.
    EXPECT_TRUE(policy->schedule_config.is_null());
    EXPECT_EQ(write_text(*policy),
              R"({"mode":"inherit_task","scheduleType":null,"scheduleConfig":null,"executionState":"active"})");
    EXPECT_EQ(write_text(default_plan_step_timing_policy()),
              R"({"mode":"inherit_task","scheduleType":null,"scheduleConfig":{},"executionState":"active"})");
}

TEST(PlanStepTimingPolicy, RefusesWithTheReadersTexts) {
    struct Case {
        const char* json;
        const char* expected;
    };
    // An array needs all four places: with three elements the fourth, executionState, is the one
    // not found, so the length reported is 3. These reads start from a parsed value, so no
    // expected text ends in a line and column.
    const Case cases[] = {
        {R"({"mode":"inherit_task"})", "missing field `executionState`"},
        {R"({"mode":null,"executionState":"active"})", "invalid type: null, expected a string"},
        {R"(["separate_schedule","daily",{}])", "invalid length 3, expected struct PlanStepTimingPolicy with 4 elements"},
        {R"([])", "invalid length 0, expected struct PlanStepTimingPolicy with 4 elements"},
        {R"(true)", "invalid type: boolean `true`, expected struct PlanStepTimingPolicy"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.json);
        auto result = read_from_value<PlanStepTimingPolicy>(json::parse(c.json).value());
        ASSERT_FALSE(result.has_value());
        EXPECT_EQ(result.error(), c.expected);
    }
}

TEST(PlanStepTimingPolicy, SortsScheduleConfigKeys) {
    auto policy = read_from_text<PlanStepTimingPolicy>(
        R"({"executionState":"planned","scheduleConfig":{"time":"09:00","days":[1]},"scheduleType":"weekly","mode":"separate_schedule"})");
    ASSERT_TRUE(policy.has_value()) << policy.error();
    EXPECT_EQ(write_text(*policy),
              R"({"mode":"separate_schedule","scheduleType":"weekly","scheduleConfig":{"days":[1],"time":"09:00"},"executionState":"planned"})");
    // Both forms sort the keys inside scheduleConfig, but only this one sorts the policy's own
    // keys too, which puts executionState ahead of mode.
    EXPECT_EQ(json::to_text(to_value(*policy)),
              R"({"executionState":"planned","mode":"separate_schedule","scheduleConfig":{"days":[1],"time":"09:00"},"scheduleType":"weekly"})");
}

}  // namespace
}  // namespace tovik::records
