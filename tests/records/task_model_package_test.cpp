// Portable task packages and their steps, callable actions, pack items and the pack input,
// and the body steps of repeated groups.
#include <gtest/gtest.h>

#include "json/parse.h"
#include "records/body_steps.h"
#include "records/portable_task.h"
#include "records/record_cases.h"
#include "records/task_library_inputs.h"

namespace tovik::records {
namespace {

struct Case {
    const char* name;
    const char* json;
    const char* expected;  // "reads" or the failure text
};

template <class R>
void expect_cases(std::initializer_list<Case> cases) {
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        auto value = json::parse(c.json);
        ASSERT_TRUE(value.has_value()) << value.error();
        EXPECT_EQ(outcome(read_from_value<R>(*value)), c.expected);
    }
}

TEST(TaskModelPackage, GenericCases) {
    expect_generic_cases<PortableMarketplaceStep>(
        R"({"portableId":"a1","position":0,"stepType":"open_page","label":"Open","config":{"url":"https://a.example"},"enabled":true})");
    expect_generic_cases<ActionSnapshot>(
        R"({"id":"a1","position":2,"stepType":"open_page","label":"Open","config":null,"enabled":false})");
    expect_generic_cases<MarketplacePackItemReference>(R"({"packageId":"p","packageVersion":3})");
    expect_generic_cases<SaveMarketplacePackInput>(
        R"({"id":"pack","name":"Pack","summary":"s","category":"other","priceMinor":-5,"currency":"USD",)"
        R"("licenseType":"business","items":[["p",1],{"packageId":"q","packageVersion":2}]})");
    expect_generic_cases<BodyStep>(
        R"({"id":"b1","stepType":"open_page","label":"Open","config":{"url":"{{item.url}}"},"incoming":[{"fromStepId":"$item"}]})");
}

TEST(TaskModelPackage, StepsAndActions) {
    expect_cases<PortableMarketplaceStep>({
        {"config null", R"({"portableId":"a","position":1,"stepType":"t","label":"l","config":null,"enabled":true})", "reads"},
        {"config missing", R"({"portableId":"a","position":1,"stepType":"t","label":"l","enabled":true})",
         "missing field `config`"},
        {"negative position", R"({"portableId":"a","position":-5,"stepType":"t","label":"l","config":1,"enabled":true})", "reads"},
        {"whole float position", R"({"portableId":"a","position":2.0,"stepType":"t","label":"l","config":1,"enabled":true})",
         "invalid type: floating point `2.0`, expected i64"},
        {"extra key skipped", R"({"portableId":"a","position":1,"stepType":"t","label":"l","config":1,"enabled":true,"x":1})",
         "reads"},
    });
    expect_cases<ActionSnapshot>({
        {"extra key refused", R"({"id":"a","position":1,"stepType":"t","label":"l","config":1,"enabled":true,"x":1})",
         "unknown field `x`, expected one of `id`, `position`, `stepType`, `label`, `config`, `enabled`"},
    });
    auto step = read_from_text<PortableMarketplaceStep>(
        R"({"portableId":"a","position":-5,"stepType":"t","label":"l","config":{"z":{"b":1,"a":2}},"enabled":true})");
    ASSERT_TRUE(step.has_value()) << step.error();
    EXPECT_EQ(write_text(*step),
              R"({"portableId":"a","position":-5,"stepType":"t","label":"l","config":{"z":{"a":2,"b":1}},"enabled":true})");
}

TEST(TaskModelPackage, PackInput) {
    expect_cases<SaveMarketplacePackInput>({
        {"only required", R"({"name":"n","summary":"s","category":"c","items":[]})", "reads"},
        {"without items", R"({"name":"n","summary":"s","category":"c"})", "missing field `items`"},
        {"version negative", R"({"name":"n","summary":"s","category":"c","items":[["p",-1]]})",
         "invalid value: integer `-1`, expected u32"},
        {"version too big", R"({"name":"n","summary":"s","category":"c","items":[["p",4294967296]]})",
         "invalid value: integer `4294967296`, expected u32"},
        {"version float", R"({"name":"n","summary":"s","category":"c","items":[["p",1.0]]})",
         "invalid type: floating point `1.0`, expected u32"},
        {"price with cents", R"({"name":"n","summary":"s","category":"c","priceMinor":19.99,"items":[]})",
         "invalid type: floating point `19.99`, expected i64"},
        {"seven values", R"([null,"n","s","c",null,null,null])",
         "invalid length 7, expected struct SaveMarketplacePackInput with 8 elements"},
        {"item not a record", R"({"name":"n","summary":"s","category":"c","items":["p"]})",
         "invalid type: string \"p\", expected struct MarketplacePackItemReference"},
    });
}

TEST(TaskModelPackage, BodySteps) {
    auto step = read_from_text<BodyStep>(R"({"id":"b","stepType":"t","label":"l","config":null})");
    ASSERT_TRUE(step.has_value()) << step.error();
    EXPECT_EQ(write_text(*step), R"({"id":"b","stepType":"t","label":"l","config":null,"incoming":[]})");
    auto list = read_from_text<std::vector<BodyStep>>(R"([["b","t","l",{}],{"id":"c","stepType":"t","label":"l","config":1,"incoming":[3,"x",null]}])");
    ASSERT_TRUE(list.has_value()) << list.error();
    EXPECT_EQ(list->at(1).incoming.size(), 3u);
    expect_cases<BodyStep>({
        {"without config", R"({"id":"b","stepType":"t","label":"l"})", "missing field `config`"},
        {"enabled refused", R"({"id":"b","stepType":"t","label":"l","config":1,"enabled":true})",
         "unknown field `enabled`, expected one of `id`, `stepType`, `label`, `config`, `incoming`"},
        {"three values", R"(["b","t","l"])", "invalid length 3, expected struct BodyStep with 5 elements"},
        {"incoming null", R"({"id":"b","stepType":"t","label":"l","config":1,"incoming":null})",
         "invalid type: null, expected a sequence"},
        {"label number", R"({"id":"b","stepType":"t","label":5,"config":1})", "invalid type: integer `5`, expected a string"},
    });
}

}  // namespace
}  // namespace tovik::records
