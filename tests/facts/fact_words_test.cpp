// The word lists by which fact texts are read: stop words compared with their stems, and
// the filter of qualifier, condition, negation and figure words.

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "facts/fact_words.h"

namespace tovik::facts {
namespace {

TEST(FactWords, StopWordsAreComparedAsStems) {
    // "this" stems to "thi" and "thanks" to "thank": the stems are stop words, the words
    // themselves are not, so callers pass stems.
    EXPECT_EQ(filter_stop_words({"thi", "this", "thank", "thanks", "question", "detail", "bakery", "thi"}),
              (std::vector<std::string>{"this", "thanks", "bakery"}));
    EXPECT_TRUE(filter_stop_words({}).empty());
}

TEST(FactWords, QualifierFilterDropsFiguresAndConditionsByExactWord) {
    std::vector<std::string> words = {"may", "2024", "20kg", "under", "Under", "", "never", "sometimes", "free"};
    drop_qualifier_words(words);
    EXPECT_EQ(words, (std::vector<std::string>{"20kg", "Under", "free"}));
}

TEST(FactWords, RelationWordsHaveOneCanonicalRelation) {
    struct Case {
        const char* word;
        const char* relation;
    } cases[] = {{"ships", "deliver"}, {"has", "include"}, {"were", "be"},     {"mentions", "discuss"},
                 {"supports", "accept"}, {"builds", "prepare"}, {"sends", "handle"}, {"lasts", "take"}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.word);
        ASSERT_TRUE(canonical_relation(c.word));
        EXPECT_EQ(*canonical_relation(c.word), c.relation);
    }
    EXPECT_FALSE(canonical_relation("shipped"));
    EXPECT_FALSE(canonical_relation("Ships"));
    // "subject" is both a qualifier and a condition; "can" a qualifier and a modal word.
    EXPECT_TRUE(is_qualifier_word("subject") && is_condition_word("subject"));
    EXPECT_TRUE(is_qualifier_word("can") && is_modal_word("can"));
    EXPECT_FALSE(is_negation_word("don"));
}

}  // namespace
}  // namespace tovik::facts
