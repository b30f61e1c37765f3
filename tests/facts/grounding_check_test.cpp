// The grounding check as a function of (copy fields, approved sources, supporting notes):
// text folding, figures, prices, dates, separate statements, negations, qualifiers,
// conditions, other parties and the business's own name; the findings of supporting notes;
// the messages and the JSON form.

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "facts/grounding_check.h"

namespace tovik::facts {
namespace {

using nlohmann::json;
using Texts = std::vector<std::string>;

// The sentences are numbered in order across both lines, so "We deliver to local offices." is
// menu#f0 and "Delivery takes 2 days." is menu#f3. Adding or moving a sentence ahead of these
// shifts the ids the cases expect. No sentence repeats the "when" or "can" statement without that
// word, which is why "We ship free." and "We deliver same day." find no support.
const std::string k_menu =
    "We deliver to local offices. We ship free when you order two boxes. We can deliver same day.\n"
    "Delivery takes 2 days. Delivery costs $5. Delivery starts on 2 June.";

// The identity source is what lets "Sunny Bakery delivers to local offices." match the menu's "We
// deliver to local offices.". Keep the order, because the test expects source_ids to come back as
// menu, us, who.
std::vector<GroundingSource> bakery_sources() {
    return {new_evidence_source("menu", "Menu", k_menu), new_identity_source("us", "Business", "Sunny Bakery"),
            new_audience_source("who", "Audience", "Busy parents")};
}

// Flattens each finding to "category|field|path|passage", so a whole list compares in one
// expectation and a failure prints readable text. The message and the recovery are left out and
// need expectations of their own.
std::vector<std::string> described(const GroundingCheck& check) {
    std::vector<std::string> texts;
    // The order of the findings is kept, so a case also fixes the order in which they are
    // reported.
    for (const GroundingFinding& finding : check.findings)
        texts.push_back(finding.category + "|" + finding.field + "|" + finding.path + "|" + finding.passage);
    return texts;
}

// Each case runs one field and its notes against the same three sources. The copy may drop a plain
// detail, as "We deliver to offices." does with "local", but not a word that limits the promise,
// such as "can" or "when you order two boxes".
TEST(GroundingCheck, CopyAndNotesAgainstApprovedSources) {
    // The shared start of a finding in the copy; a case appends the statement it expects to see
    // quoted. Only the failing statement is quoted, not the whole field: in "separate statements"
    // that is "We sell wedding cakes." alone, while its neighbours still count as supported.
    const std::string draft = "unsupported_claim|draft|$.content|";
    struct Case {
        const char* name;
        std::string copy;  // the text of the one field, labelled "draft" at "$.content"
        // Notes go through read_grounded_claims first, so a case may use either key spelling or an
        // entry that is not an object. A blank claim ends the check of its note: the unknown
        // source "nowhere" and the quote "made up" add no further finding.
        json notes;
        // One entry for each finding, repeats included. The claim "We sell cakes. We ship free."
        // fails twice, once for each statement, and both entries quote the whole claim. Two
        // unknown source ids in one note, "x" and "y", still make a single finding.
        Texts findings;
        // Only facts that support the copy are listed. The case "a supported note" rests on the
        // menu as well, yet expects an empty list because its copy is empty.
        Texts supporting_fact_ids;
    } cases[] = {
        {"a supported claim", "We deliver to offices.", json::array(), {}, {"menu#f0"}},
        {"folded case, accents and marks", "WE DÉLIVER TO LOCAL -- OFFICES!!", json::array(), {}, {"menu#f0"}},
        {"the business by its own name", "Sunny Bakery delivers to local offices.", json::array(), {}, {"menu#f0"}},
        {"another quantity", "Delivery takes 3 days.", json::array(), {draft + "Delivery takes 3 days."}, {}},
        {"another price", "Delivery costs $7.", json::array(), {draft + "Delivery costs $7."}, {}},
        {"another date", "Delivery starts on 3 June.", json::array(), {draft + "Delivery starts on 3 June."}, {}},
        {"separate statements", "We deliver to local offices.\nWe sell wedding cakes. Delivery takes 2 days.",
         json::array(), {draft + "We sell wedding cakes."}, {"menu#f0", "menu#f3"}},
        {"a negation", "We never deliver to local offices.", json::array(),
         {draft + "We never deliver to local offices."}, {}},
        {"a dropped qualifier", "We deliver same day.", json::array(), {draft + "We deliver same day."}, {}},
        {"a dropped condition", "We ship free.", json::array(), {draft + "We ship free."}, {}},
        {"another party", "They deliver to local offices.", json::array(), {draft + "They deliver to local offices."},
         {}},
        {"nothing that needs support", "Contact us today!", json::array(), {}, {}},
        {"a supported note", "", json::parse(R"([{"claim":"We deliver to offices.","source_ids":["menu"],
            "supporting_text":"LOCAL offices"}])"), {}, {}},
        {"a blank claim", "", json::parse(R"([{"claim":" ","source_ids":["nowhere"],"supporting_text":"made up"}])"),
         {"claim_annotation|supporting notes|$.claim_annotations[0].claim|"}, {}},
        {"a note that is not an object", "", json::array({"We deliver."}),
         {"claim_annotation|supporting notes|$.claim_annotations[0].claim|"}, {}},
        {"a note without sources quoting", "",
         json::parse(R"([{"claim":"We deliver to offices.","supporting_text":"local offices"}])"),
         {"unsupported_claim|supporting notes|$.claim_annotations[0].source_ids|We deliver to offices.",
          "invented_support|supporting notes|$.claim_annotations[0].supporting_text|local offices"},
         {}},
        {"one known and one unknown source, a word fragment quoted", "",
         json::parse(R"([{"claim":"We deliver to offices.","sourceIds":["menu","x","y"],"supportingText":"ocal offi"}])"),
         {"unsupported_claim|supporting notes|$.claim_annotations[0].source_ids|We deliver to offices."}, {}},
        {"a quote from another source", "",
         json::parse(R"([{"claim":"We deliver to offices.","source_ids":["us"],"supporting_text":"local offices"}])"),
         {"invented_support|supporting notes|$.claim_annotations[0].supporting_text|local offices"}, {}},
        {"an unsupported note claim at the second note", "",
         json::parse(R"([{"claim":"We deliver to offices.","source_ids":["menu"]},
            {"claim":"We sell cakes. We ship free.","source_ids":["menu"]}])"),
         {"unsupported_claim|supporting notes|$.claim_annotations[1].claim|We sell cakes. We ship free.",
          "unsupported_claim|supporting notes|$.claim_annotations[1].claim|We sell cakes. We ship free."},
         {}},
    };
    // A new case needs only a new row, as the expectations below are derived from its columns.
    for (const Case& c : cases) {
        // Names the case in any failure message, since all rows share the same expectation lines.
        SCOPED_TRACE(c.name);
        // The field is passed even when its copy is empty, so the cases with notes alone also
        // cover a blank field.
        const GroundingCheck check = check_claim_annotations({grounded_field("draft", "$.content", c.copy)},
                                                             bakery_sources(), read_grounded_claims(c.notes));
        EXPECT_EQ(described(check), c.findings);
        // One finding of any category, in the copy or in a note, is enough to make the whole check
        // unsupported.
        EXPECT_EQ(check.supported, c.findings.empty());
        EXPECT_EQ(check.supporting_fact_ids, c.supporting_fact_ids);
        // An empty field is not counted. "Contact us today!" does count, although it holds nothing
        // that needs support.
        EXPECT_EQ(check.checked_fields, c.copy.empty() ? 0u : 1u);
        // The ids name the sources the check was given, not those that supported something, so
        // they are the same in every case.
        EXPECT_EQ(check.source_ids, (Texts{"menu", "us", "who"}));
        // The three categories that occur in these cases share one list of recovery steps.
        for (const GroundingFinding& finding : check.findings)
            EXPECT_EQ(finding.recovery, unsupported_claim_recovery());
    }
}

// With no fact to compare against, one finding about the sources takes the place of findings about
// single statements or notes.
TEST(GroundingCheck, WithoutApprovedFactsOnlyTheSourcesAreNamed) {
    // A blank claim is a finding of its own when facts exist, so its absence below shows that the
    // notes are passed over.
    const json unsupported_note = json::parse(R"([{"claim":" "}])");
    // Two ways to have no facts: no source at all, or sources that yield none. "We bake." would
    // read as a statement, but it stands in an identity source, and the evidence source holds only
    // white space.
    for (const std::vector<GroundingSource>& sources :
         {std::vector<GroundingSource>{}, std::vector<GroundingSource>{new_identity_source("us", "Us", "We bake."),
                                                                      new_evidence_source("blank", "B", " \n ")}}) {
        // The title makes a claim that no source supports and the draft is blank, so the count of
        // checked fields must come out as 1.
        const GroundingCheck check = check_claim_annotations(
            {grounded_field("title", "$.title", "We sell cars."), grounded_field("draft", "$.content", "  ")}, sources,
            read_grounded_claims(unsupported_note));
        EXPECT_FALSE(check.supported);
        // The path is "$" and the passage is empty because the finding concerns the request as a
        // whole. "We sell cars." gets no finding beside it.
        EXPECT_EQ(described(check), Texts{"no_approved_source|sources|$|"});
        EXPECT_EQ(check.findings.at(0).message,
                  "Tovik has no approved source for this content, so it cannot check any claim in it.");
        // The advice is to add a source, unlike the steps given for an unsupported claim.
        EXPECT_EQ(check.findings.at(0).recovery, Texts{"Add a source Tovik can read"});
        EXPECT_EQ(check.checked_fields, 1u);
    }
    // Stored facts stand for the source's text, and an empty stored list gives no fact.
    GroundingSource stored = new_evidence_source("s", "S", "We sell cars.");
    // Makes the optional list present but empty. Were it left absent, "We sell cars." would be
    // read from the text and give a fact.
    stored.structured.emplace();
    // The finding appears even with no fields and no notes to check.
    EXPECT_EQ(described(check_claim_annotations({}, {stored}, {})), Texts{"no_approved_source|sources|$|"});
    // The facts are made under the id "other" and speak of boats while the source is "s" and its
    // text speaks of cars, so the result shows which of the two was used.
    stored.structured = normalize_fact_segments("other", "We sell boats.", records::FactConfirmation::user_confirmed, 4);
    const GroundingCheck boats =
        check_claim_annotations({grounded_field("offer", "$.offers[0]", "We sell boats.")}, {stored}, {});
    EXPECT_TRUE(boats.supported);
    // A stored fact keeps its own id, so this one does not start with the id of the source that
    // carries it.
    EXPECT_EQ(boats.supporting_fact_ids, Texts{"other#f0"});
    // Compares the exact text, so the order of the keys and the policy version are fixed here too.
    // A change to either must be made in this string as well.
    EXPECT_EQ(grounding_check_to_json(boats),
              R"({"supported":true,"findings":[],"checkedFields":1,"sourceIds":["s"],"supportingFactIds":["other#f0"],)"
              R"("policyVersion":2})");
}

// The verdicts are built by hand, so the wording is tested apart from the matching that would
// normally choose a verdict.
TEST(GroundingCheck, MessagesNameTheFieldAndTheProblem) {
    // 152 characters: 11 for "We deliver ", 140 for the run of x and 1 for the full stop. That is
    // over the 130 a message quotes and under the 240 a passage keeps.
    const std::string long_statement = "We deliver " + std::string(140, 'x') + ".";
    struct Case {
        ClaimVerdict claim_verdict;
        // For a figure, the message quotes the verdict and not this statement: {"2", "day"} gives
        // “2 day” beside "Delivery takes 3 days.". An empty unit leaves no trailing space, as in
        // “4”.
        std::string statement;
        // In the long case the quote keeps 11 + 119 = 130 characters and then adds the ellipsis.
        std::string message;
    } cases[] = {
        {verdict::NotFound{}, "We sell cakes.",
         "The call to action says “We sell cakes.”, but Tovik cannot find that in your approved sources."},
        {verdict::UnreadableStatement{}, "We offer and deliver.",
         "The call to action says “We offer and deliver.”, but Tovik cannot find that in your approved sources."},
        {verdict::OppositePolarity{}, "We never ship.",
         "The call to action says “We never ship.”, but your approved sources say the opposite."},
        {verdict::OtherSubject{}, "They ship.",
         "The call to action says “They ship.” about your business, but your approved sources only say that about "
         "someone else."},
        {verdict::MissingCondition{"when"}, "We ship free.",
         "The call to action says “We ship free.” without the condition your approved sources attach to it (“when”)."},
        {verdict::MissingQualifier{"can"}, "We deliver same day.",
         "The call to action states “We deliver same day.” as certain, but your approved sources only say it can be so."},
        {verdict::UnsupportedFigure{{"2", "day"}}, "Delivery takes 3 days.",
         "The call to action says “2 day”, but your approved sources do not give that figure."},
        {verdict::UnsupportedFigure{{"4", ""}}, "Rated 4.",
         "The call to action says “4”, but your approved sources do not give that figure."},
        {verdict::NotFound{}, long_statement,
         "The call to action says “We deliver " + std::string(119, 'x') +
             "…”, but Tovik cannot find that in your approved sources."},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.statement);
        EXPECT_EQ(describe_claim_problem("call to action", c.statement, c.claim_verdict), c.message);
    }
    // The passage of a field keeps up to 240 characters while the message quotes 130.
    const GroundingCheck check = check_claim_annotations({grounded_field("draft", "$.content", long_statement)},
                                                         {new_evidence_source("s", "S", "We sell cakes.")}, {});
    // Stops the test here if the count is wrong, because the lines below index the first finding.
    ASSERT_EQ(check.findings.size(), 1u);
    EXPECT_EQ(check.findings[0].passage, long_statement);
    // The statement and the message are pasted in unescaped, which works only while they hold no
    // straight quotes, backslashes or control characters. The curly quotes and the ellipsis are
    // expected as plain UTF-8.
    EXPECT_EQ(grounding_finding_to_json(check.findings[0]),
              R"({"category":"unsupported_claim","field":"draft","path":"$.content","passage":")" + long_statement +
                  R"(","message":")" + check.findings[0].message +
                  R"(","recovery":["Remove the statement","Add supporting information to your sources",)"
                  R"("Confirm this business fact yourself"]})");
    EXPECT_EQ(grounding_finding_to_json_value(check.findings[0])["path"], "$.content");
}

}  // namespace
}  // namespace tovik::facts
