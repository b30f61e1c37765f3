// The grounding sources built from an AI request's context items, and the supporting
// notes read from a model's claim annotations.

#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include "facts/approved_fact.h"
#include "facts/fact_text_analysis.h"
#include "facts/grounding_sources.h"

namespace tovik::facts {
namespace {

using nlohmann::json;

// The category is the same for every item, so the cases differ only in id and value.
records::AiContextItem context_item(std::string id, json value) {
    records::AiContextItem item;
    item.id = std::move(id);
    item.category = "current_stage_inputs";
    item.value = std::move(value);
    return item;
}

TEST(GroundingSources, FromContextItemsWithNonBlankText) {
    // A real fact made by the normalizer, so that item "d" carries a stored form the reader
    // accepts. at(0) throws if no fact was made.
    const records::ApprovedFact fact =
        normalize_fact_segments("s", "We bake bread.", records::FactConfirmation::user_confirmed, 2).at(0);
    // Nine items go in and six come out. "blank", "no text" and "not an object" are dropped for
    // want of usable text, so "a" to "f" land at indexes 0 to 5 in their given order.
    const std::vector<GroundingSource> sources = grounding_sources_from_context({
        context_item("a", json{{"label", 7}, {"text", "Open daily 9-5"}, {"role", "Identity"}}),
        context_item("blank", json{{"text", "   "}, {"role", "identity"}}),
        context_item("b", json{{"label", "Us"}, {"text", "Sunny Bakery"}, {"role", "identity"}}),
        context_item("c", json{{"text", "Parents"}, {"role", "audience"}, {"structured", "not facts"}}),
        context_item("d", json{{"text", "We bake bread."}, {"structured", json::array({approved_fact_to_json_value(fact)})}}),
        context_item("e", json{{"text", "x"}, {"structured", json::array({json{{"id", "only"}}})}}),
        context_item("f", json{{"text", "y"}, {"structured", json::array()}}),
        context_item("no text", json{{"text", 5}}),
        context_item("not an object", json("We bake bread.")),
    });
    // Must stop the test on a wrong count, as the indexes below would otherwise run past the end.
    ASSERT_EQ(sources.size(), 6u);
    EXPECT_EQ(sources[0].id, "a");
    // The label 7 is not a string, so the default label stands in and the item is still kept.
    EXPECT_EQ(sources[0].label, "Approved source");
    EXPECT_EQ(sources[0].role, GroundingSourceRole::evidence);  // the role is matched with its case
    EXPECT_FALSE(sources[0].structured);
    EXPECT_EQ(sources[1].role, GroundingSourceRole::identity);
    EXPECT_EQ(sources[1].label, "Us");
    EXPECT_EQ(sources[2].role, GroundingSourceRole::audience);
    // "not facts" is a string and not a list, so the source is kept with no stored facts.
    EXPECT_FALSE(sources[2].structured);
    ASSERT_TRUE(sources[3].structured);
    ASSERT_EQ(sources[3].structured->size(), 1u);
    // The id comes from the stored fact, not from the item "d" that carries it.
    EXPECT_EQ(sources[3].structured->at(0).id, "s#f0");
    EXPECT_FALSE(sources[4].structured);  // a list that does not read is dropped
    // An empty list is kept as present, unlike the unreadable one above. The difference matters to
    // the grounding check, where a present but empty list gives no fact and an absent one lets the
    // text be read.
    ASSERT_TRUE(sources[5].structured);
    EXPECT_TRUE(sources[5].structured->empty());
}

// Where both spellings of a key occur, the one with underscores decides, even when its value is
// null or of the wrong type.
TEST(GroundingSources, ClaimAnnotationsReadBothSpellings) {
    std::vector<ClaimAnnotation> notes = read_grounded_claims(json::parse(
        R"([{"claim":"x","sourceIds":["s1",2]},5,{"source_ids":null,"sourceIds":["s1"]},)"
        R"({"claim":3,"source_ids":["a"],"supportingText":"quoted","supporting_text":7}])"));
    // The bare 5 still takes up a place as an empty note. This keeps each index equal to the
    // position in the input, which the paths of findings such as $.claim_annotations[1].claim
    // refer to.
    ASSERT_EQ(notes.size(), 4u);
    EXPECT_EQ(notes[0].claim, "x");
    // The number 2 is skipped and the valid id beside it is kept.
    EXPECT_EQ(notes[0].source_ids, std::vector<std::string>{"s1"});
    EXPECT_FALSE(notes[0].supporting_text);
    EXPECT_TRUE(notes[1].claim.empty());
    EXPECT_TRUE(notes[2].source_ids.empty());  // "source_ids" is present and wins
    EXPECT_TRUE(notes[3].claim.empty());
    EXPECT_FALSE(notes[3].supporting_text);  // "supporting_text" is present and not a string
    // Input that is not an array gives no notes instead of an error.
    EXPECT_TRUE(read_grounded_claims(json::object()).empty());
}

}  // namespace
}  // namespace tovik::facts
