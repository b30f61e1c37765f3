// The career evidence catalogue and the grounding checks of tailored documents: what may
// be cited, and the sentence each unsupported claim is refused with.

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "jobs/career_evidence.h"
#include "jobs/document_grounding.h"

namespace tovik::jobs {
namespace {

using nlohmann::json;

// Follows career evidence through three layers: build_career_evidence turns entries into citable
// items, check_claim_support compares one claim's numbers and words with the items it cites, and
// the resume and cover letter checks apply such rules to a whole JSON document. Item ids are made
// from the entry id, the kind and a position, so the references written in the JSON samples must
// match the entries built beside them. The refusal tables start from a document that passes and
// change one value, which ties each expected sentence to that change. This helper gives the
// smallest approved job, to be extended by each test.
records::CandidateCareerEntry entry(std::string id, std::string title) {
    records::CandidateCareerEntry e;
    e.id = std::move(id);
    e.entry_type = "job";
    e.title = std::move(title);
    e.approved = true;
    return e;
}

// Keeps the list's order, so comparing ids also checks the order of the evidence.
std::vector<std::string> ids(const std::vector<json>& items) {
    std::vector<std::string> out;
    for (const json& item : items)
        out.push_back(item["id"]);
    return out;
}

TEST(CareerEvidence, EachApprovedEntryGivesItsIdentitySummaryHighlightsAndSkills) {
    records::CandidateCareerEntry full = entry("a", "Analyst");
    full.organization = "Hillside Bank";
    full.end_date = "2021";
    full.summary = "  Led reporting. ";
    full.highlights = {"Cut costs 40%", "Built dashboards", "Hired 3 analysts"};
    full.skills = {"SQL"};
    records::CandidateCareerEntry bare = entry("b", "Baker");
    // A summary of nothing but white space gives no item, which leaves this entry with its
    // identity alone.
    bare.summary = " \t ";
    records::CandidateCareerEntry unapproved = entry("c", "Hidden");
    unapproved.approved = false;

    // The unapproved entry stands in the middle to show that it is skipped without disturbing its
    // neighbours.
    const std::vector<records::CandidateCareerEntry> entries = {full, unapproved, bare};
    const std::vector<json> evidence = build_career_evidence(entries);
    EXPECT_EQ(ids(evidence), (std::vector<std::string>{"entry:a:identity", "entry:a:summary", "entry:a:highlight:0",
                                                       "entry:a:highlight:1", "entry:a:highlight:2", "entry:a:skill:0",
                                                       "entry:b:identity"}));
    // The identity joins the title, organization, end date and type with middle dots; the unset
    // start date leaves no empty slot.
    EXPECT_EQ(evidence[0], (json{{"entryId", "a"}, {"id", "entry:a:identity"}, {"kind", "identity"},
                                 {"text", "Analyst \u00b7 Hillside Bank \u00b7 2021 \u00b7 job"}}));
    // The padding is kept: a summary is tested for blankness but cited as written.
    EXPECT_EQ(evidence[1]["text"], "  Led reporting. ");
    EXPECT_EQ(evidence[6]["text"], "Baker \u00b7 job");
    EXPECT_TRUE(build_career_evidence({}).empty());

    // Any edit or reordering changes the list the saving transaction compares.
    EXPECT_EQ(build_career_evidence(entries), evidence);
    records::CandidateCareerEntry edited = full;
    edited.end_date = "2022";
    // The unapproved entry is absent from these two lists, but it gave no evidence before either,
    // so the difference comes from the edit or the order alone.
    EXPECT_NE(build_career_evidence(std::vector{edited, bare}), evidence);
    EXPECT_NE(build_career_evidence(std::vector{bare, full}), evidence);
}

TEST(DocumentGrounding, WordsAndNumbersAreReadAsTheChecksCompareThem) {
    // Words are lower-cased and split at the hyphen, and "The", "Role", "with", "and" and "go"
    // drop out.
    EXPECT_EQ(significant_words("The full-stack Role with Café APIs, 2021 and go"),
              (std::set<std::string>{"full", "stack", "café", "apis", "2021"}));
    // A token needs a digit, so "e.g" gives none. The dollar sign and the closing full stop go,
    // while an inner comma or point and the percent sign stay; "2019-2021" gives two tokens.
    EXPECT_EQ(numeric_tokens("Raised $2,500. in Q3 2019-2021, 5% e.g 3.5x"),
              (std::set<std::string>{"2,500", "q3", "2019", "2021", "5%", "3.5x"}));
    // Numbers are compared as text, so the same amount with and without a comma counts as two
    // different numbers.
    EXPECT_EQ(numeric_tokens("2,000 and 2000"), (std::set<std::string>{"2,000", "2000"}));
}

// Every claim about the candidate must rest on the evidence it cites.
TEST(DocumentGrounding, ClaimsNeedTheirCitedEvidence) {
    const std::map<std::string, std::string> index = {
        {"e:sales", "Grew sales by 40% in 2021"},
        {"e:job", "Analyst \u00b7 Hillside Bank \u00b7 2019 \u00b7 2021 \u00b7 job"},
        {"e:skill", "SQL"},
        {"e:twenty", "alpha bravo charlie delta echo foxtrot golf"}};
    // The evidence holds the first seven of these words: 7 / 20 = 0.35, the share that still
    // passes.
    const std::string twenty_words =
        "alpha bravo charlie delta echo foxtrot golf hotel india juliet kilo lima mike november oscar papa quebec "
        "romeo sierra tango";
    // "golf" is dropped and "uniform" added, so the total stays at twenty while the matches fall
    // to six: 6 / 20 = 0.30, which is refused.
    const std::string six_of_twenty =
        "alpha bravo charlie delta echo foxtrot hotel india juliet kilo lima mike november oscar papa quebec romeo "
        "sierra tango uniform";
    // Some rows also fix the order of the checks. A blank claim passes with no references, so
    // blankness is looked at before them. "Raised 2000" shares no word with its evidence yet fails
    // on the number, so numbers come before word overlap. One unknown reference refuses a claim
    // even when another cited item supports it.
    struct Case {
        const char* name;
        std::string claim;
        std::vector<std::string> refs;
        std::string failure;  // empty: passes
    } cases[] = {
        {"supported number", "Grew sales 40%", {"e:sales"}, ""},
        {"inflated number", "Grew sales 45%", {"e:sales"}, "The resume introduced an unsupported number: 45%"},
        {"invented date", "Analyst at Hillside Bank since 2017", {"e:job"},
         "The resume introduced an unsupported number: 2017"},
        {"other employer", "Analyst leading teams at Globex Corporation", {"e:job"},
         "A resume claim was not sufficiently grounded in its cited career evidence"},
        {"confirmed employer", "Analyst at Hillside Bank", {"e:job"}, ""},
        {"unconfirmed skill", "Kubernetes", {"e:skill"},
         "A resume claim was not sufficiently grounded in its cited career evidence"},
        {"confirmed skill", "SQL", {"e:skill"}, ""},
        {"no references", "Grew sales 40%", {}, "A resume claim is missing confirmed evidence"},
        {"evidence not offered", "Grew sales 40%", {"e:sales", "e:invented"},
         "The resume cited unknown evidence e:invented"},
        {"blank claim needs nothing", " \n", {}, ""},
        {"stop words only", "The role and the work", {"e:skill"}, ""},
        {"stop words keep their numbers", "The 3 roles", {"e:skill"}, "The resume introduced an unsupported number: 3"},
        {"comma form differs", "Raised 2000", {"e:sales"}, "The resume introduced an unsupported number: 2000"},
        {"7 of 20 is exactly enough", twenty_words, {"e:twenty"}, ""},
        {"6 of 20 is too few", six_of_twenty, {"e:twenty"},
         "A resume claim was not sufficiently grounded in its cited career evidence"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Result<> checked = check_claim_support(c.claim, c.refs, index);
        // Success is turned into an empty string so that passing and failing rows share one
        // comparison.
        EXPECT_EQ(checked ? std::string() : checked.error(), c.failure);
    }
}

// Parsed anew on each call, so a case can alter its copy without affecting the next.
json resume_content() {
    return json::parse(R"({
        "headline": "Analyst", "headline_source_refs": ["entry:a:identity"],
        "summary": "Analyst at Hillside Bank", "summary_source_refs": ["entry:a:identity"],
        "entries": [{"entry_id": "a", "source_refs": ["entry:a:identity"],
                     "bullets": [{"text": "Grew sales 40%", "source_refs": ["entry:a:highlight:0"]}]}],
        "skills": [{"name": "SQL", "source_refs": ["entry:a:skill:0"]}],
        "source_refs": ["entry:a:identity"]})");
}

TEST(DocumentGrounding, ResumesCiteOnlyConfirmedEntriesAndTheirOwnEvidence) {
    records::CandidateCareerEntry a = entry("a", "Analyst");
    a.organization = "Hillside Bank";
    a.highlights = {"Grew sales by 40% in 2021"};
    a.skills = {"SQL"};
    // A second confirmed entry lets the cases below cite evidence that exists but belongs to
    // another experience, which is a different refusal from citing something unknown.
    records::CandidateCareerEntry abc = entry("abc", "Baker");
    const std::vector<json> evidence = build_career_evidence(std::vector{a, abc});
    const std::set<std::string> approved = {"a", "abc"};

    Result<GroundingResult> passed = check_tailored_resume_grounding(resume_content(), evidence, approved);
    ASSERT_TRUE(passed) << passed.error();
    // Only the document's top-level references are returned; those of the bullets and skills are
    // checked but not collected.
    EXPECT_EQ(passed->source_refs, std::vector<std::string>{"entry:a:identity"});
    // Compared as dumped text, so the order of the guardrails counts as well; the library writes
    // object keys sorted.
    EXPECT_EQ(passed->validation.dump(),
              R"({"guardrails":["confirmed_evidence_only","source_reference_allowlist","numeric_claim_preservation",)"
              R"("lexical_support","entry_identity"],"outcome":"valid"})");

    struct Case {
        const char* name;
        const char* pointer;
        // The replacement put at the pointer. A braced string such as {"entry:z:identity"} becomes
        // a one-element array, and null stands for removing the entries.
        json value;
        std::string failure;
    } cases[] = {
        {"no top-level refs", "/source_refs", json::array(), "The tailored resume did not cite confirmed candidate evidence"},
        {"top-level ref unknown", "/source_refs", {"entry:z:identity"},
         "The tailored resume cited evidence outside the confirmed career library"},
        {"headline with another number", "/headline", "Analyst for 12 clients",
         "The resume introduced an unsupported number: 12"},
        {"no entries", "/entries", nullptr, "The tailored resume did not contain experience entries"},
        {"empty entries", "/entries", json::array(), "The tailored resume did not select any confirmed experience"},
        {"entry without id", "/entries/0/entry_id", 7, "A tailored resume entry was missing its confirmed entry identity"},
        {"entry not approved", "/entries/0/entry_id", "zzz",
         "The tailored resume selected career information that was not confirmed"},
        {"entry cites another", "/entries/0/source_refs", {"entry:abc:identity"},
         "A tailored resume entry cited another experience as its source"},
        {"bullet cites another", "/entries/0/bullets/0/source_refs", {"entry:abc:identity"},
         "A r\u00e9sum\u00e9 bullet cited a different experience."},
        {"bullet inflates", "/entries/0/bullets/0/text", "Grew sales 400%",
         "The resume introduced an unsupported number: 400%"},
        {"skill not confirmed", "/skills/0/name", "Kubernetes",
         "A resume claim was not sufficiently grounded in its cited career evidence"},
    };
    // Two rows are worth knowing when checks are moved: a bullet citing the other entry is refused
    // for that before its 40% is tested, and 400% is not covered by 40% because whole tokens are
    // compared.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        json content = resume_content();
        // Null removes "entries" whatever the pointer says, so a null meant for another key would
        // need its own branch.
        if (c.value.is_null())
            content.erase("entries");
        else
            content[json::json_pointer(c.pointer)] = c.value;
        Result<GroundingResult> checked = check_tailored_resume_grounding(content, evidence, approved);
        ASSERT_FALSE(checked);
        EXPECT_EQ(checked.error(), c.failure);
    }

    // The prefix is the whole entry id with its colon: "entry:abc:" does not belong to "ab".
    json prefix = resume_content();
    prefix["entries"][0] = json::parse(R"({"entry_id":"ab","source_refs":["entry:abc:identity"]})");
    // "ab" is listed as approved here because approval is checked before the references; without
    // it the call would stop at the sentence for unconfirmed information.
    EXPECT_EQ(check_tailored_resume_grounding(prefix, evidence, {"ab", "abc"}).error(),
              "A tailored resume entry cited another experience as its source");
}

TEST(DocumentGrounding, CoverLettersCheckOpeningBodyAndReferencedClosing) {
    records::CandidateCareerEntry a = entry("a", "Analyst");
    a.highlights = {"Grew sales by 40% in 2021"};
    const std::vector<json> evidence = build_career_evidence(std::vector{a});
    // This letter passes although its closing claims 300%, since a closing without references is
    // not tested. Its blank paragraph needs no references either, but an empty paragraph list is
    // refused below.
    const json letter = json::parse(R"({
        "opening": "I grew sales 40%", "opening_source_refs": ["entry:a:highlight:0"],
        "paragraphs": [{"text": "", "source_refs": []}],
        "closing": "I tripled revenue 300%", "closing_source_refs": [],
        "source_refs": ["entry:a:identity"]})");
    Result<GroundingResult> passed = check_cover_letter_grounding(letter, evidence);
    ASSERT_TRUE(passed) << passed.error();
    // The list ends with a guardrail of the letter's own, where the resume's ends with
    // "entry_identity".
    EXPECT_EQ(passed->validation["guardrails"].back(), "neutral_recipient");

    struct Case {
        const char* name;
        const char* pointer;
        // Nested braces whose items are all pairs starting with a string become a JSON object, so
        // the paragraph row replaces the whole paragraph, text and references together.
        json value;
        std::string failure;
    } cases[] = {
        {"no refs", "/source_refs", json::array(), "The cover letter did not cite confirmed candidate evidence"},
        {"unknown ref", "/source_refs", {"entry:b:identity"},
         "The cover letter cited evidence outside the confirmed career library"},
        {"no body", "/paragraphs", json::array(), "The cover letter did not contain a readable body"},
        {"paragraph cites what was not offered", "/paragraphs/0", {{"text", "I grew sales"}, {"source_refs", {"x"}}},
         "The resume cited unknown evidence x"},
        {"referenced closing is tested", "/closing_source_refs", {"entry:a:highlight:0"},
         "The resume introduced an unsupported number: 300%"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        json content = letter;
        // Giving the closing a reference is enough to have it tested: the cited highlight holds
        // 40% and 2021, so 300% is refused.
        content[json::json_pointer(c.pointer)] = c.value;
        Result<GroundingResult> checked = check_cover_letter_grounding(content, evidence);
        ASSERT_FALSE(checked);
        EXPECT_EQ(checked.error(), c.failure);
    }
}

}  // namespace
}  // namespace tovik::jobs
