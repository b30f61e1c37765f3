// One statement matched against approved facts: saying less passes, saying more, the
// opposite, about someone else, without the fact's condition or qualifier, or with other
// figures does not.

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "facts/fact_matching.h"

namespace tovik::facts {
namespace {

// The source id "f" keeps the expected ids short: the fact of the first segment is "f#f0", of the
// second "f#f1".
std::vector<records::ApprovedFact> facts_of(const std::string& text) {
    return normalize_fact_segments("f", text, records::FactConfirmation::from_source, 1);
}

// The verdict's name with what it carries, for one readable expectation per case.
std::string verdict_text(const ClaimVerdict& claim_verdict) {
    // One overload per alternative and no catch-all, so a verdict type added to ClaimVerdict does
    // not compile here until it gets a name.
    struct Namer {
        std::string operator()(const verdict::NotFound&) const { return "not_found"; }
        std::string operator()(const verdict::OppositePolarity&) const { return "opposite_polarity"; }
        std::string operator()(const verdict::OtherSubject&) const { return "other_subject"; }
        std::string operator()(const verdict::MissingCondition& v) const { return "missing_condition " + v.word; }
        std::string operator()(const verdict::MissingQualifier& v) const { return "missing_qualifier " + v.word; }
        // The value comes before the unit, so two days read "2,day".
        std::string operator()(const verdict::UnsupportedFigure& v) const {
            return "unsupported_figure " + v.quantity.value + "," + v.quantity.unit;
        }
        std::string operator()(const verdict::UnreadableStatement&) const { return "unreadable_statement"; }
        std::string operator()(const verdict::Supported& v) const { return "supported " + v.fact_id; }
    };
    return std::visit(Namer{}, claim_verdict);
}

TEST(FactMatching, VerdictsOfOneStatement) {
    const std::string offices = "We deliver to local offices.";
    // With a fact of 2 days and a statement of 3, the verdict carries the fact's figure, "2,day";
    // when the fact has no figure, it carries the statement's, "3,day". A price is an object word
    // as well as a quantity, so $7 against $5 ends as not_found and not as a figure verdict.
    struct Case {
        const char* name;
        // May hold several sentences, and their order matters. If no fact supports the statement,
        // the problem met first is reported, so "They deliver" before "We never deliver" gives
        // other_subject; a supporting fact wins even after one with a problem, as "f#f1" shows.
        std::string facts;
        std::string statement;
        // The business name. Left empty, "Sunny Bakery" in a statement counts as another subject
        // than the "we" of the fact.
        std::string identity;
        // Compared exactly. "supported " with its trailing blank means an empty fact id: a
        // statement without content passes although no fact backs it.
        std::string verdict;
    } cases[] = {
        {"the same sentence", offices, offices, "", "supported f#f0"},
        {"saying less", offices, "We deliver to offices.", "", "supported f#f0"},
        {"saying more", offices, "We deliver to local offices and homes.", "", "not_found"},
        {"the opposite", offices, "We never deliver to local offices.", "", "opposite_polarity"},
        {"an unnamed other party", offices, "They deliver to local offices.", "", "other_subject"},
        {"the business by its name", offices, "Sunny Bakery delivers to local offices.", "Sunny Bakery",
         "supported f#f0"},
        {"a named subject without identity terms", offices, "Sunny Bakery delivers to local offices.", "",
         "other_subject"},
        {"a missing condition", "We ship free when you order two boxes.", "We ship free.", "", "missing_condition when"},
        {"a missing qualifier", "We can deliver same day.", "We deliver same day.", "", "missing_qualifier can"},
        {"another figure", "Delivery takes 2 days.", "Delivery takes 3 days.", "", "unsupported_figure 2,day"},
        {"an added figure", "Delivery takes days.", "Delivery takes 3 days.", "", "unsupported_figure 3,day"},
        {"another price", "Delivery costs $5.", "Delivery costs $7.", "", "not_found"},
        {"the same price", "Delivery costs $5.", "Delivery costs $5.", "", "supported f#f0"},
        {"another relation", offices, "We prepare local offices.", "", "not_found"},
        {"no content needs no fact", "", "Contact us today!", "", "supported "},
        {"refused without content", "", "Get in touch.", "", "supported "},
        {"refused", "We offer and deliver cakes.", "We offer and deliver cakes.", "", "unreadable_statement"},
        {"the first problem of the walk", "They deliver to local offices. We never deliver to local offices.",
         offices, "", "other_subject"},
        {"a later fact supports", "We never deliver to local offices. We deliver to local offices.", offices, "",
         "supported f#f1"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const std::vector<FactStatement> statements = analyse_fact_text(c.statement);
        // The matcher takes a single statement, so a case text must stay one sentence; a second
        // one would stop the test here.
        ASSERT_EQ(statements.size(), 1u);
        SubjectTerms terms;
        // Terms go through the same function that splits names elsewhere, not through hand-written
        // sets, so the case covers the path from a name to a verdict.
        terms.identity = subject_term_sets(c.identity, "").first;
        EXPECT_EQ(verdict_text(match_statement_to_facts(statements[0], facts_of(c.facts), terms)), c.verdict);
    }
}

TEST(FactMatching, AudienceTermsAreNeutralInAnObject) {
    const std::vector<records::ApprovedFact> facts = facts_of("We deliver cakes.");
    SubjectTerms terms;
    // "busy parents" is more than the fact about cakes says. As audience terms these words are
    // left out of the comparison, and the statement still counts as supported.
    terms.audience = subject_term_sets("Busy parents", "").first;
    const FactStatement both = analyse_fact_text("We deliver cakes to busy parents.")[0];
    EXPECT_EQ(verdict_text(match_statement_to_facts(both, facts, terms)), "supported f#f0");
    // Neutral words alone are not a claim the fact makes.
    const FactStatement only_neutral = analyse_fact_text("We deliver busy parents.")[0];
    EXPECT_EQ(verdict_text(match_statement_to_facts(only_neutral, facts, terms)), "not_found");
    // The same statement without audience terms is the counter-check: now the added words are a
    // claim of their own.
    EXPECT_EQ(verdict_text(match_statement_to_facts(both, facts, SubjectTerms{})), "not_found");
}

TEST(FactMatching, SubjectClasses) {
    const std::set<std::string> identity = {"sunny", "bakery"};
    using records::FactScope;
    // The first-party scope decides here, although the word is "they" and there are no identity
    // terms.
    EXPECT_TRUE(std::holds_alternative<subject_class::FirstParty>(
        classify_fact_subject({"they"}, FactScope::first_party, {})));
    // A pronoun and a modal word name nobody, so the third party stays unnamed.
    EXPECT_TRUE(std::holds_alternative<subject_class::UnnamedThirdParty>(
        classify_fact_subject({"they", "can"}, FactScope::third_party, identity)));
    // "other" is dropped, but "bakery" stays as the name although it is also an identity term:
    // sharing one word with the business does not make a third party the business.
    auto named = classify_fact_subject({"other", "bakery"}, FactScope::third_party, identity);
    // Fatal, because std::get throws when the variant holds another alternative.
    ASSERT_TRUE(std::holds_alternative<subject_class::NamedThirdParty>(named));
    EXPECT_EQ(std::get<subject_class::NamedThirdParty>(named).words, std::set<std::string>{"bakery"});
    // An article and a modal word leave nothing that could be a subject.
    EXPECT_TRUE(std::holds_alternative<subject_class::NoSubject>(
        classify_fact_subject({"the", "may"}, FactScope::unspecified, identity)));
    // With an unspecified scope the words decide: both are identity terms, so this is the business
    // itself.
    EXPECT_TRUE(std::holds_alternative<subject_class::FirstParty>(
        classify_fact_subject({"sunny", "bakery"}, FactScope::unspecified, identity)));
    // One shared word is not enough: "cafe" is no identity term, so the subject is a named one and
    // not the business.
    EXPECT_TRUE(std::holds_alternative<subject_class::NamedSubject>(
        classify_fact_subject({"sunny", "cafe"}, FactScope::unspecified, identity)));
}

}  // namespace
}  // namespace tovik::facts
