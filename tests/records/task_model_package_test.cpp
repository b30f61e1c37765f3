// Portable task packages and their steps, callable actions, pack items and the pack input,
// and the body steps of repeated groups.
#include <gtest/gtest.h>

#include "json/parse.h"
#include "records/workers/body_steps.h"
#include "json/writer.h"
#include "records/marketplace/portable_task.h"
#include "records/record_cases.h"
#include "records/marketplace/task_library_inputs.h"

namespace tovik::records {
namespace {

// The JSON is an owned string because some cases join it from pieces at run time. Cases that pass
// c_str() of a temporary rely on this too: the text is copied into the case, so nothing points at
// the temporary later.
struct TaskModelPackageCase {
    const char* name;
    std::string json;
    const char* expected;  // "reads" or the failure text
};

template <class R>
void expect_task_model_package_cases(std::initializer_list<TaskModelPackageCase> cases) {
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        auto value = json::parse(c.json);
        // Text that does not parse is a mistake in the case itself, not a result to compare.
        // ASSERT leaves only this helper: the remaining cases of the list are skipped, while the
        // calling test goes on.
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
    // The sample fills all eight fields and gives its items in both accepted forms, ["p",1] by
    // position and the second one by key. The price is a signed integer, so -5 is a readable
    // value.
    expect_generic_cases<SaveMarketplacePackInput>(
        R"({"id":"pack","name":"Pack","summary":"s","category":"other","priceMinor":-5,"currency":"USD",)"
        R"("licenseType":"business","items":[["p",1],{"packageId":"q","packageVersion":2}]})");
    expect_generic_cases<BodyStep>(
        R"({"id":"b1","stepType":"open_page","label":"Open","config":{"url":"{{item.url}}"},"incoming":[{"fromStepId":"$item"}]})");
}

// These four keys are enough for a plan; the others take defaults on reading. The null plan case
// below searches for this exact text inside a task, so task_with has to insert it unchanged.
constexpr const char* plan = R"({"version":1,"workerId":"portable","title":"Plan","validationState":"valid"})";

// Writes seven of the twelve task keys, which is enough for a read, with the one step given by
// position. The extra keys go last after a comma of their own; an empty extra adds no comma, since
// a trailing one would break the JSON. Being last, an extra key that repeats an earlier one wins
// once the text is parsed into a value.
std::string task_with(const std::string& extra, int schema_version = 1) {
    return R"({"schemaVersion":)" + std::to_string(schema_version) + R"(,"name":"News","purpose":"Read","category":"research",)" +
           R"("steps":[["a1",0,"open_page","Open",{"url":"https://a.example"},true]],"plan":)" + plan +
           R"(,"setupRequirements":[])" + (extra.empty() ? "" : "," + extra) + "}";
}

TEST(TaskModelPackage, PortableTaskReadsAndWrites) {
    // Children are whole tasks, so the helper is nested: a child of format 2 with an interface
    // sits inside a parent of format 3 whose own interface is null.
    expect_generic_cases<PortableMarketplaceTask>(task_with(
        R"("children":[)" + task_with(R"("reusableInterface":{"inputs":[],"outputs":[]})", 2) +
        R"(],"reusableInterface":null,"description":"Notes","releaseNotes":"First","evidence":{"runs":1})", 3));

    // With no extra keys the five optional fields take their defaults, and these differ in kind:
    // an empty list, two unset optionals, an empty string and a null value.
    auto minimal = read_from_text<PortableMarketplaceTask>(task_with(""));
    ASSERT_TRUE(minimal.has_value()) << minimal.error();
    EXPECT_TRUE(minimal->children.empty());
    EXPECT_FALSE(minimal->reusable_interface.has_value());
    EXPECT_FALSE(minimal->description.has_value());
    EXPECT_TRUE(minimal->release_notes.empty());
    EXPECT_TRUE(minimal->evidence.is_null());
    // Empty children and an unset interface leave no key at all, while an unset description is
    // still written as null. That makes ten keys out of twelve, and writing the two missing ones
    // as empty would change the text of each plain task.
    EXPECT_EQ(written_keys(serialize_portable_marketplace_task(*minimal)),
              (std::vector<std::string>{"schemaVersion", "name", "purpose", "description", "category", "steps",
                                        "releaseNotes", "evidence", "plan", "setupRequirements"}));
    expect_writers_agree(*minimal);
    // The value form sorts its keys, so it starts with category where the text form starts with
    // schemaVersion. Twelve characters are just enough for the brace, the quoted key and the
    // colon.
    EXPECT_EQ(json::to_text(portable_marketplace_task_to_value(*minimal)).substr(0, 12), R"({"category":)");

    // Whether the children key is written depends on the list, not on the format number: after
    // clear() the key is gone although schema_version is still 3. When present, it comes before
    // schemaVersion.
    PortableMarketplaceTask parent = *minimal;
    parent.schema_version = 3;
    parent.children.push_back(*minimal);
    EXPECT_EQ(written_keys(write_text(parent)).front(), "children");
    parent.children.clear();
    EXPECT_EQ(written_keys(write_text(parent)).front(), "schemaVersion");
    // An interface without inputs or outputs still counts as set, so it is written with two empty
    // lists ahead of schemaVersion. The number stays 1, as writing does not raise it.
    PortableMarketplaceTask callable = *minimal;
    callable.reusable_interface = Interface{};
    EXPECT_TRUE(write_text(callable).starts_with(R"({"reusableInterface":{"inputs":[],"outputs":[]},"schemaVersion":1,)"));

    // An absent key and a null one differ: children and releaseNotes have defaults but refuse
    // null, while description takes it. For arrays the failure gives the index of the first
    // missing value that has no default. In [[]] children is given, reusableInterface at index 1
    // has a default and schemaVersion at index 2 has none, hence length 2. Eleven values stop just
    // before setupRequirements at index 11.
    expect_task_model_package_cases<PortableMarketplaceTask>({
        {"description null", task_with(R"("description":null)").c_str(), "reads"},
        {"children null", task_with(R"("children":null)").c_str(), "invalid type: null, expected a sequence"},
        {"release notes null", task_with(R"("releaseNotes":null)").c_str(), "invalid type: null, expected a string"},
        {"any format number", task_with(R"("schemaVersion":7)").c_str(), "reads"},
        {"required in order", R"({"name":"n"})", "missing field `schemaVersion`"},
        {"plan null", std::string(task_with("")).replace(task_with("").find(plan), std::string(plan).size(), "null").c_str(),
         "invalid type: null, expected struct ResponsibilityPlanDefinition"},
        {"one value", R"([[]])", "invalid length 2, expected struct PortableMarketplaceTask with 12 elements"},
        {"eleven values", R"([[],null,1,"n","p",null,"c",[],"",null,{"version":1,"workerId":"portable","title":"t","validationState":"v"}])",
         "invalid length 11, expected struct PortableMarketplaceTask with 12 elements"},
        {"failing child", task_with(R"("children":[{"name":"x"}])").c_str(), "missing field `schemaVersion`"},
    });
}

// Task digests are taken over these bytes.
TEST(TaskModelPackage, PortableTaskTextIsPinned) {
    // The input is not in its written form: the evidence keys come as z, a and the step is given
    // by position. Writing sorts the evidence, names the step's fields and spells out the plan's
    // defaults, but has to leave 1.0 as 1.0 and the slash unescaped.
    auto task = read_from_text<PortableMarketplaceTask>(task_with(
        R"("description":"Sign in first \"please\"","releaseNotes":"r","evidence":{"z":[1.0,2],"a":"/"})"));
    ASSERT_TRUE(task.has_value()) << task.error();
    const std::string pinned =
        R"({"schemaVersion":1,"name":"News","purpose":"Read","description":"Sign in first \"please\"",)"
        R"("category":"research","steps":[{"portableId":"a1","position":0,"stepType":"open_page","label":"Open",)"
        R"("config":{"url":"https://a.example"},"enabled":true}],"releaseNotes":"r","evidence":{"a":"/","z":[1.0,2]},)"
        R"("plan":{"version":1,"workerId":"portable","title":"Plan","templateId":null,"templateVersion":null,)"
        R"("responsibilityCategory":null,"steps":[],"workstreams":[],"connections":[],"validationState":"valid",)"
        R"("validationMessages":[]},"setupRequirements":[]})";
    EXPECT_EQ(serialize_portable_marketplace_task(*task), pinned);
    EXPECT_EQ(serialize_portable_marketplace_task(*task), serialize_portable_marketplace_task(*task));
    // The pinned text reads back to a task that writes the same bytes, so storing and loading a
    // task again does not move its digest.
    auto again = read_from_text<PortableMarketplaceTask>(pinned);
    ASSERT_TRUE(again.has_value()) << again.error();
    EXPECT_EQ(serialize_portable_marketplace_task(*again), pinned);
}

TEST(TaskModelPackage, StepsAndActions) {
    // The config key must be there, but null is a valid value for it. Integers go by how the
    // number is spelled: 2.0 is refused although it is whole, and -5 is accepted.
    expect_task_model_package_cases<PortableMarketplaceStep>({
        {"config null", R"({"portableId":"a","position":1,"stepType":"t","label":"l","config":null,"enabled":true})", "reads"},
        {"config missing", R"({"portableId":"a","position":1,"stepType":"t","label":"l","enabled":true})",
         "missing field `config`"},
        {"negative position", R"({"portableId":"a","position":-5,"stepType":"t","label":"l","config":1,"enabled":true})", "reads"},
        {"whole float position", R"({"portableId":"a","position":2.0,"stepType":"t","label":"l","config":1,"enabled":true})",
         "invalid type: floating point `2.0`, expected i64"},
        {"extra key skipped", R"({"portableId":"a","position":1,"stepType":"t","label":"l","config":1,"enabled":true,"x":1})",
         "reads"},
    });
    // Unlike the portable step, an action refuses a key it does not know, and the failure lists
    // the known keys in their order.
    expect_task_model_package_cases<ActionSnapshot>({
        {"extra key refused", R"({"id":"a","position":1,"stepType":"t","label":"l","config":1,"enabled":true,"x":1})",
         "unknown field `x`, expected one of `id`, `position`, `stepType`, `label`, `config`, `enabled`"},
    });
    // Sorting applies to the free JSON in config at each depth, so b, a becomes a, b two levels
    // down. The record's own keys keep their fixed order.
    auto step = read_from_text<PortableMarketplaceStep>(
        R"({"portableId":"a","position":-5,"stepType":"t","label":"l","config":{"z":{"b":1,"a":2}},"enabled":true})");
    ASSERT_TRUE(step.has_value()) << step.error();
    EXPECT_EQ(write_text(*step),
              R"({"portableId":"a","position":-5,"stepType":"t","label":"l","config":{"z":{"a":2,"b":1}},"enabled":true})");
}

TEST(TaskModelPackage, PackInput) {
    // The four keys of the first case are enough. A package version is a u32, so 4294967296, which
    // is 2 to the power of 32, is one too many. Prices are whole numbers and 19.99 is refused, not
    // rounded. The items are the last of eight fields, so seven values report length 7.
    expect_task_model_package_cases<SaveMarketplacePackInput>({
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
    // A step without incoming reads as one with an empty list and is written with that list, so
    // the written text is longer than the one read.
    auto step = read_from_text<BodyStep>(R"({"id":"b","stepType":"t","label":"l","config":null})");
    ASSERT_TRUE(step.has_value()) << step.error();
    EXPECT_EQ(write_text(*step), R"({"id":"b","stepType":"t","label":"l","config":null,"incoming":[]})");
    // One list may mix both forms. The first step can stop after four values because only
    // incoming, which has a default, is left. The second shows that the elements of incoming are
    // not checked for type: a number, a string and a null are all kept.
    auto list = read_from_text<std::vector<BodyStep>>(R"([["b","t","l",{}],{"id":"c","stepType":"t","label":"l","config":1,"incoming":[3,"x",null]}])");
    ASSERT_TRUE(list.has_value()) << list.error();
    EXPECT_EQ(list->at(1).incoming.size(), 3u);
    // Config sits at index 3 and has no default, so three values report length 3. Incoming may be
    // absent but not null, and unknown keys such as enabled stop the read.
    expect_task_model_package_cases<BodyStep>({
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
