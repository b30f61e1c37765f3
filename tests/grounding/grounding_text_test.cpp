// The matching forms of texts, the usable marketing segments and the candidate profile's
// context item.

#include <gtest/gtest.h>

#include <string>

#include <nlohmann/json.hpp>

#include "facts/match_text.h"
#include "grounding/grounding_context.h"
#include "grounding/text_matching.h"
#include "support/text.h"

namespace tovik::grounding {
namespace {

using nlohmann::json;

// Accents fold only where a letter is a base letter plus a mark: É becomes e, while ø and ß are
// lowercased or left as they are. The dollar sign survives, so "$450!" ends as "$450" with the
// exclamation mark dropped.
TEST(TextMatching, FoldsAccentsKeepsDollarsAndSpacesTheRest) {
    using facts::normalize_match_text;
    // Separators are one space between words, whatever their number, and none at the ends.
    EXPECT_EQ(normalize_match_text("Café-Crème: $450!"), "cafe creme $450");
    EXPECT_EQ(normalize_match_text("ÉTÉ Ørsted ß"), "ete ørsted ß");
    // Hyphens become spaces, so a hyphenated spelling and a spaced one normalize to the same text.
    EXPECT_EQ(normalize_match_text("Add-To-Cart"), "add to cart");
}

// A JSON string gives its bare text without quotes, while every other kind tried here gives its
// serialized form in small letters.
TEST(TextMatching, LowercaseJsonTextOfEveryKind) {
    EXPECT_EQ(lowercase_json_text(json("New BATTERY")), "new battery");
    EXPECT_EQ(lowercase_json_text(json(12)), "12");
    // Lowercasing applies to the whole serialized object, so the key "Miles" is changed along with
    // the value "A".
    EXPECT_EQ(lowercase_json_text(json{{"Miles", "A"}}), R"({"miles":"a"})");
    EXPECT_EQ(lowercase_json_text(json(nullptr)), "null");
}

// Relation and object are filled in so that the evidence text alone decides whether the segment is
// usable. The end of the marketing test empties them one at a time.
records::ApprovedFact segment(std::string evidence) {
    records::ApprovedFact fact;
    fact.evidence = std::move(evidence);
    fact.relation = "offer";
    fact.object = {"word"};
    return fact;
}

TEST(MarketingSegments, LengthWordsFirstLetterQuestionsAndBoilerplate) {
    const std::string thirty_five = "Alpha beta gamma delta eps zeta eta";  // 35 characters, 7 words
    ASSERT_EQ(support::character_count(thirty_five), 35u);
    // Four characters plus 178 times " w" make exactly 360, so the loop stops on the upper limit
    // and the resize changes nothing. Since resize counts bytes, this text has to stay ASCII for
    // the two counts to agree.
    std::string long_text = "Word";
    while (support::character_count(long_text) < 360)
        long_text += " w";
    long_text.resize(360);
    // The length limits are inclusive: 35 and 360 characters pass, 34 and 361 fail. The six-word
    // row has 40 characters, so its word count is what refuses it.
    struct Case {
        const char* name;
        std::string raw;
        bool descriptive;
    } cases[] = {
        {"exactly 35 characters and 7 words", thirty_five, true},
        {"one character fewer", "Alpha beta gamma delta eps zeta et", false},
        {"six words", "Alphabetic betagamma delta eps zeta etaa", false},
        {"360 characters", long_text, true},
        {"361 characters", long_text + "x", false},
        {"starts with a digit", "7 alpha beta gamma delta eps zeta eta", false},
        {"starts with a quotation mark", "\"Alpha beta gamma delta eps zeta eta", false},
        {"starts with an accented capital", "Élan beta gamma delta eps zeta etaaa", true},
        {"leading white space is skipped", "   Alpha beta gamma delta eps zeta eta", true},
        {"only white space", std::string(40, ' '), false},
        {"a question mark anywhere", "Alpha beta gamma delta eps zeta eta?", false},
        {"boilerplate with capitals", "Add To Cart now for the alpha beta gamma", false},
        {"boilerplate with hyphens", "Please add-to-cart now for the alpha beta", false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(marketing_segment_is_usable(segment(c.raw)), c.descriptive);
    }
    // This text passes as the first row of the table, so the refusal here comes from the empty
    // object and, below, from the empty relation.
    records::ApprovedFact no_object = segment(thirty_five);
    no_object.object.clear();
    EXPECT_FALSE(marketing_segment_is_usable(no_object));
    records::ApprovedFact no_relation = segment(thirty_five);
    no_relation.relation.clear();
    EXPECT_FALSE(marketing_segment_is_usable(no_relation));
}

TEST(CandidateProfileContext, OnlyObjectsWithATextId) {
    // A numeric id is not converted to text: the profile yields no item at all, just as an array
    // does.
    EXPECT_FALSE(candidate_profile_context_item(5, json{{"id", 7}}).has_value());
    EXPECT_FALSE(candidate_profile_context_item(5, json::array()).has_value());
    const json profile = {{"id", "profile-1"}, {"name", "Sam"}};
    // The first argument, 1234, comes back as the provenance timestamp. The profile's own id
    // serves both as the item's id and as its source id, and the value keeps the whole profile, id
    // included.
    auto item = candidate_profile_context_item(1234, profile);
    ASSERT_TRUE(item.has_value());
    EXPECT_EQ(item->id, "profile-1");
    EXPECT_EQ(item->category, "candidate_profile");
    EXPECT_EQ(item->value, profile);
    EXPECT_EQ(item->provenance.source_type, "confirmed_candidate_evidence");
    EXPECT_EQ(item->provenance.source_id, "profile-1");
    EXPECT_TRUE(item->provenance.entered_by_user);
    EXPECT_TRUE(item->provenance.user_confirmed);
    EXPECT_TRUE(item->provenance.approved_for_automatic_reuse);
    EXPECT_FALSE(item->provenance.ai_generated);
    EXPECT_EQ(item->provenance.timestamp, 1234);
    EXPECT_EQ(item->provenance.version, "1");
}

}  // namespace
}  // namespace tovik::grounding
