// What a planning skill's answer may touch: the settings changes against the offered field
// keys, and the two clean-ups of a campaign proposal's decision fields.

#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include "grounding/proposals/proposal_fields.h"

namespace tovik::grounding::proposals {
namespace {

using nlohmann::json;

// A change is inside only when it is an object whose field_key is a string equal to an offered
// key, letter case included, so "Tone" fails against "tone". One outside change decides for the
// whole list: "tone" followed by "url" gives true. An empty list gives false even when no key is
// offered.
TEST(ProposalFields, AChangeIsOutsideUnlessItNamesAnOfferedKeyExactly) {
    const std::set<std::string> keys = {"tone", "maxItems"};
    struct Case {
        const char* name;
        json changes;
        std::set<std::string> keys;
        bool outside;
    };
    const Case cases[] = {
        {"no change", json::array(), keys, false},
        {"offered keys", json::parse(R"([{"field_key":"tone"},{"field_key":"maxItems"}])"), keys, false},
        {"another case", json::parse(R"([{"field_key":"Tone"}])"), keys, true},
        {"a later change outside", json::parse(R"([{"field_key":"tone"},{"field_key":"url"}])"), keys, true},
        {"no key", json::parse(R"([{"string_value":"x"}])"), keys, true},
        {"a number key", json::parse(R"([{"field_key":7}])"), keys, true},
        {"not an object", json::parse(R"(["tone"])"), keys, true},
        {"no editable field", json::parse(R"([{"field_key":"tone"}])"), {}, true},
        {"nothing to change and nothing editable", json::array(), {}, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(has_change_outside_editable_fields(c.changes, c.keys), c.outside);
    }
}

TEST(ProposalFields, FieldTypesMoveToTheirCamelCaseKeyAndIdsAreCollectedFromEveryList) {
    // The first object holds both spellings, so the value under field_type must replace the one
    // already under fieldType: "text" wins over "number" and the old key disappears. A null value
    // moves like a text does, and the entry that is no object stays as it was.
    json fields = json::parse(
        R"([{"id":"a","field_type":"text","fieldType":"number"},{"id":"b","fieldType":"chips"},"loose",{"field_type":null}])");
    rename_field_type_keys(fields);
    EXPECT_EQ(fields, json::parse(R"([{"id":"a","fieldType":"text"},{"id":"b","fieldType":"chips"},"loose",{"fieldType":null}])"));

    // Only a string id inside an object counts, so 3, the entry without an id and the bare "id"
    // add nothing.
    const json first = json::parse(R"([{"id":"goal"},{"id":3},{"label":"x"},"id"])");
    const json second = json::parse(R"([{"id":"budget"},{"id":"goal"}])");
    const json not_a_list = json::parse(R"({"id":"ignored"})");
    // "goal" stands in both lists and comes out once; the object that is no list and the null
    // pointer are skipped.
    EXPECT_EQ(collect_item_ids({&first, &second, &not_a_list, nullptr}), (std::set<std::string>{"budget", "goal"}));
}

}  // namespace
}  // namespace tovik::grounding::proposals
