// The normalizer of confirmed candidate details: types, white space, byte limits, control
// characters and repeats.

#include "jobs/candidate_facts.h"

#include <gtest/gtest.h>

namespace tovik::jobs {
namespace {

using Inputs = std::vector<records::CandidateProfileFactInput>;

// Types are trimmed and lowered; in values each run of white space, the no-break space included,
// becomes one space. Repeats are compared by type and value without regard to case, and the first
// spelling stays: "Welding" wins over the later "welding".
TEST(NormalizeCandidateFactInputs, NormalizesTypesAndValuesAndDropsLaterRepeats) {
    const Inputs inputs = {
        {" Skill ", "Welding "},
        {"skill", "welding"},
        {"ROLE", "  senior   data\tanalyst  "},
        {"full_name", "Ada\u00a0Lovelace"},
        {"role", "Senior Data Analyst"},
        {"email", "ada@example.com"},
    };
    const std::vector<NormalizedFact> expected = {
        {"skill", "Welding"},
        {"role", "senior data analyst"},
        {"full_name", "Ada Lovelace"},
        {"email", "ada@example.com"},
    };
    EXPECT_EQ(MUST(normalize_candidate_fact_inputs(inputs)), expected);
}

// The count is checked before repeats are dropped: 101 copies of one skill are refused, while 100
// copies pass and leave one detail.
TEST(NormalizeCandidateFactInputs, RefusesTheWholeListAtTheFirstFault) {
    const std::string too_many = "Keep the approved profile to 100 details or fewer";
    const std::string unsupported = "Choose a supported confirmed candidate detail";
    const std::string length = "Keep each approved profile detail between 1 and 160 characters";
    // The limit of 160 is counted in bytes: 60 letters of three bytes make 180 and are refused.
    std::string three_byte_letters;
    for (int i = 0; i < 60; ++i)
        three_byte_letters += "\u20ac";
    struct Case {
        const char* name;
        Inputs inputs;
        std::string expected;
    } cases[] = {
        {"101 repeats", Inputs(101, {"skill", "C++"}), too_many},
        {"blank type", {{" ", "x"}}, unsupported},
        {"unknown type", {{"hobby", "chess"}}, unsupported},
        {"type with a non-ASCII capital", {{"ŞKILL", "x"}}, unsupported},
        {"empty value", {{"skill", " \t "}}, length},
        {"161 letters", {{"skill", std::string(161, 'a')}}, length},
        {"180 bytes in 60 characters", {{"skill", three_byte_letters}}, length},
        {"a bell", {{"skill", "C\u0007++"}}, length},
        {"a C1 control", {{"skill", "C\u0090x"}}, length},
        {"fault after a good detail", {{"skill", "C++"}, {"phone", ""}}, length},
    };
    // One bad detail fails the call as a whole, so the good "C++" before an empty phone is not
    // returned either.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        auto result = normalize_candidate_fact_inputs(c.inputs);
        ASSERT_FALSE(result);
        EXPECT_EQ(result.error(), c.expected);
    }
    // The largest inputs that still pass: 100 entries, and a value of 160 bytes.
    EXPECT_EQ(MUST(normalize_candidate_fact_inputs(Inputs(100, {"skill", "C++"}))).size(), 1u);
    EXPECT_EQ(MUST(normalize_candidate_fact_inputs(Inputs{{"skill", std::string(160, 'a')}})).size(), 1u);
}

}  // namespace
}  // namespace tovik::jobs
