// Fact texts read as statements: segmenting, the relation, subject and object, the
// qualifiers, conditions and figures, the refusals, and the facts of an approved text.

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "facts/fact_text_analysis.h"

namespace tovik::facts {
namespace {

using Words = std::vector<std::string>;
using records::FactScope;

// Quantities are joined without a separator, an empty list gives an empty string, and a missing
// unit leaves the comma, as in "(9,)".
std::string figures(const std::vector<records::Quantity>& quantities) {
    std::string text;
    for (const records::Quantity& quantity : quantities)
        text += "(" + quantity.value + "," + quantity.unit + ")";
    return text;
}

TEST(FactTextAnalysis, SplitsLinesAndSentencesWithoutMarkdownMarks) {
    // List and heading marks go at the start of a line, and "\r\n" ends a segment without leaving
    // a carriage return behind.
    EXPECT_EQ(split_fact_segments("- Fresh bread daily\r\n## Contact us\r\nWe open at 9."),
              (Words{"Fresh bread daily", "Contact us", "We open at 9."}));
    // A full stop ends a sentence even between digits, so 4.9 falls apart. Both halves are read as
    // statements of their own in the table further down.
    EXPECT_EQ(split_fact_segments("Rated 4.9 stars."), (Words{"Rated 4.", "9 stars."}));
    // Marks are stripped at the start of the line, not at the start of a later sentence: the "*"
    // after "Hi!" stays in the next segment. A semicolon ends a segment like "!" and "?" do.
    EXPECT_EQ(split_fact_segments("> *Hi!* - Then; why?  Done"), (Words{"Hi!", "* - Then;", "why?", "Done"}));
    // Lines of nothing but marks and blanks give no segment, not an empty one.
    EXPECT_TRUE(split_fact_segments(" # * - > \r\n\t").empty());
    EXPECT_TRUE(analyse_fact_text("").empty());
}

TEST(FactTextAnalysis, ReadsStatementsOrRefusesThem) {
    // A refused row still yields a statement with its text, but its relation, word lists and
    // figures are empty and `negated` is false, even for "We never charge extra fees."
    struct Case {
        const char* text;
        const char* relation;  // empty: refused
        // The words before the relation word, as stems and with modal words kept: "Some orders may
        // ship" gives some, order, may. Without a relation word the relation falls back to "offer"
        // and the subject is empty, as in "We open at 9."
        Words subject;
        // Stems without the stop words. Condition words and plain numbers are taken out as well
        // and checked in their own columns.
        Words object;
        Words conditions;
        // A qualifier is listed here in addition to its place in the subject, so "can" appears in
        // both for "We can deliver."
        Words qualifiers;
        // The unit is a stem, so "2 days" gives "(2,day)"; a figure at the end of the sentence has
        // none.
        std::string quantities;
        bool negated;
        // Independent of a refusal: "Contact us today!" has no content and still gets the relation
        // "offer", while "Get in touch." has no content and is refused.
        bool no_content;
        FactScope scope;
    } cases[] = {
        {"We offer free delivery on orders over $50.", "offer", {"we"}, {"free", "delivery", "order", "$50"}, {"over"},
         {}, "(50,dollar)", false, false, FactScope::first_party},
        {"Delivery takes 2-3 days.", "take", {"delivery"}, {"day"}, {}, {}, "(2,3)(3,day)", false, false,
         FactScope::unspecified},
        {"Rated 4.", "offer", {}, {"rat"}, {}, {}, "(4,)", false, false, FactScope::unspecified},
        {"9 stars.", "offer", {}, {"star"}, {}, {}, "(9,star)", false, false, FactScope::unspecified},
        {"We never charge extra fees.", "", {}, {}, {}, {}, "", false, false, FactScope::unspecified},
        {"We offer and deliver cakes.", "", {}, {}, {}, {}, "", false, false, FactScope::unspecified},
        {"They will call you.", "", {}, {}, {}, {}, "", false, false, FactScope::unspecified},
        {"They ship worldwide.", "deliver", {"they"}, {"worldwide"}, {}, {}, "", false, false,
         FactScope::third_party},
        {"Contact us today!", "offer", {}, {}, {}, {}, "", false, true, FactScope::first_party},
        {"Get in touch.", "", {}, {}, {}, {}, "", false, true, FactScope::unspecified},
        {"We can deliver.", "deliver", {"we", "can"}, {}, {}, {"can"}, "", false, false, FactScope::first_party},
        {"We don't ship abroad.", "deliver", {"we", "don", "t"}, {"abroad"}, {}, {}, "", false, false,
         FactScope::first_party},
        {"We dont ship abroad.", "deliver", {"we", "dont"}, {"abroad"}, {}, {}, "", true, false,
         FactScope::first_party},
        {"Our competitors ship late.", "deliver", {"our", "competitor"}, {"late"}, {}, {}, "", false, false,
         FactScope::third_party},  // third party wins over first party
        {"We open at 9.", "offer", {}, {"open"}, {}, {}, "(9,)", false, false, FactScope::first_party},
        {"Some orders may ship in 2 days.", "deliver", {"some", "order", "may"}, {"day"}, {}, {"some", "may"},
         "(2,day)", false, false, FactScope::unspecified},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        const std::vector<FactStatement> statements = analyse_fact_text(c.text);
        ASSERT_EQ(statements.size(), 1u);
        const FactStatement& s = statements[0];
        // The single-statement reader gives no value for a refused text, while analyse_fact_text
        // keeps it with an empty relation; the two must agree on which texts are refused.
        EXPECT_EQ(analyse_fact_statement(c.text).has_value(), *c.relation != '\0');
        EXPECT_EQ(s.text, c.text);
        EXPECT_EQ(s.relation, c.relation);
        EXPECT_EQ(s.subject_tokens, c.subject);
        EXPECT_EQ(s.object, c.object);
        EXPECT_EQ(s.conditions, c.conditions);
        EXPECT_EQ(s.qualifiers, c.qualifiers);
        EXPECT_EQ(figures(s.quantities), c.quantities);
        EXPECT_EQ(s.negated, c.negated);
        EXPECT_EQ(s.no_content, c.no_content);
        EXPECT_EQ(s.scope, c.scope);
    }
}

TEST(FactTextAnalysis, ApprovedTextsGiveOneFactPerSegmentWithContent) {
    // The text has four segments, numbered 0 to 3. Two of them become facts, and an id carries the
    // segment's number, so ids may have gaps.
    const std::vector<records::ApprovedFact> facts =
        normalize_fact_segments("src1", "- Fresh bread daily\r\n## Contact us\r\nWe open at 9. We never charge fees.",
                                records::FactConfirmation::from_source, 1);
    ASSERT_EQ(facts.size(), 2u);
    EXPECT_EQ(facts[0].id, "src1#f0");
    // The evidence is the segment as split, without the list mark but with its original words and
    // not their stems.
    EXPECT_EQ(facts[0].evidence, "Fresh bread daily");
    EXPECT_EQ(facts[1].id, "src1#f2");  // the second segment has only stop words, the fourth is refused
    EXPECT_EQ(facts[1].snapshot_id, "src1");
    EXPECT_EQ(facts[1].relation, "offer");
    EXPECT_EQ(facts[1].object_text, "open");
    // The scope comes from "We" in the segment although the fact's relation is the fallback
    // "offer".
    EXPECT_EQ(facts[1].scope, FactScope::first_party);
    EXPECT_EQ(figures(facts[1].quantities), "(9,)");
    EXPECT_EQ(facts[1].polarity, records::FactPolarity::affirmative);
    EXPECT_EQ(facts[1].confirmation, records::FactConfirmation::from_source);
    EXPECT_EQ(facts[1].version, 1u);
    const auto negative = normalize_fact_segments("s", "We do not ship abroad.", records::FactConfirmation::from_source, 1);
    ASSERT_EQ(negative.size(), 1u);
    EXPECT_EQ(negative[0].polarity, records::FactPolarity::negative);
    // The subject text keeps the negation words, while the polarity records the negation
    // separately.
    EXPECT_EQ(negative[0].subject, "we do not");
}

}  // namespace
}  // namespace tovik::facts
