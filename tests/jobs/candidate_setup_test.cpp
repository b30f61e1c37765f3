// The candidate setup of a new job worker: which details it confirms and how, when bound
// workers receive new criteria, and how the new worker's score steps are filled.

#include "jobs/candidate_setup.h"

#include "jobs/jobs_store.h"

namespace tovik::jobs {
namespace {

// Runs apply_candidate_setup against a seeded store, passing 5000 as its last argument, and reads
// the effects back with SQL. The seeded facts and the bound worker's step carry updated_at 1, so
// 5000 in a result marks a row the call wrote and 1 a row it left alone. Stored steps are read
// through bound_step, while the new worker's steps come back in the vector that apply hands over
// by reference.
constexpr const char* k_profile_score = R"({"criteriaSource":"candidate_profile","fields":["title"]})";
// The bound step as `bound_step` reads it when nothing rewrote it: settings, enabled, updated_at.
constexpr const char* k_profile_score_untouched =
    R"({"criteriaSource":"candidate_profile","fields":["title"]} 1 1)";

class CandidateSetupTest : public testing::JobStore {
protected:
    // The stored name differs from the one confirmed later only in case, and the email is the one
    // unapproved fact, so confirming them shows a replacement and an approval. The role is the
    // profile's one criterion; name, email and location never count as criteria.
    void SetUp() override {
        add_profile("cp");
        add_fact("old-name", "cp", "full_name", "ada lovelace");
        add_fact("old-role", "cp", "role", "Analyst");
        add_fact("old-mail", "cp", "email", "ada@example.com", false);
        add_fact("place", "cp", "location", "Oslo");
        // A worker already bound to the profile, scoring with its criteria.
        add_worker("bound");
        bind("bound", "cp");
        // The stored config has no "criteria" key, so a list found there later was put in by the
        // call under test.
        add_step("bound-score", "bound", "score_items", k_profile_score);
    }

    Result<std::string> apply(const records::CandidateSetup& setup, std::vector<records::StepInput>& steps) {
        return apply_candidate_setup(db, setup, steps, 5000);
    }
    // For tests without new steps. The other overload takes a non-const reference, which a
    // temporary vector could not bind to.
    Result<std::string> apply(const records::CandidateSetup& setup) {
        std::vector<records::StepInput> none;
        return apply(setup, none);
    }

    std::vector<std::string> facts() {
        return texts("SELECT fact_type || '=' || value || ' ' || approved || ' ' || updated_at FROM "
                     "candidate_profile_facts ORDER BY fact_type, value");
    }
    // Index 0 relies on the row that SetUp adds.
    std::string bound_step() {
        return texts("SELECT config_json || ' ' || is_enabled || ' ' || updated_at FROM worker_steps "
                     "WHERE id='bound-score'")[0];
    }
};

TEST_F(CandidateSetupTest, ConfirmsSingleValuesAndAddsListedOnesThenRewritesBoundWorkers) {
    // The role is typed with two spaces and is expected back with one.
    const records::CandidateSetup setup{
        "cp", {{"full_name", "Ada Lovelace"}, {"email", "ada@example.com"}, {"role", "Data  Engineer"}}};
    EXPECT_EQ(MUST(apply(setup)), "cp");
    EXPECT_EQ(facts(), (std::vector<std::string>{"email=ada@example.com 1 5000", "full_name=Ada Lovelace 1 5000",
                                                 "location=Oslo 1 1", "role=Analyst 1 1",
                                                 "role=Data Engineer 1 5000"}));
    // The email value was already stored, so its row is approved in place and keeps its id.
    EXPECT_EQ(texts("SELECT id FROM candidate_profile_facts WHERE fact_type='email'"),
              std::vector<std::string>{"old-mail"});
    // A new spelling of a single-valued detail takes the old row's place under a generated id,
    // whereas a new role is added beside "Analyst".
    EXPECT_TRUE(texts("SELECT id FROM candidate_profile_facts WHERE fact_type='full_name'")[0].starts_with(
        "candidate-fact_"));
    EXPECT_EQ(bound_step(), R"({"criteria":["Analyst","Data Engineer"],"criteriaSource":"candidate_profile",)"
                            R"("fields":["title"]} 1 5000)");
}

TEST_F(CandidateSetupTest, UnchangedCriteriaLeaveBoundWorkersAlone) {
    // Upsert keys are exact, criteria group without regard to case.
    EXPECT_EQ(MUST(apply({"cp", {{"role", "analyst"}, {"email", "ada@example.com"}}})), "cp");
    // Both spellings are kept as separate rows; capitals sort first in SQLite's default byte
    // order.
    EXPECT_EQ(texts("SELECT value FROM candidate_profile_facts WHERE fact_type='role' ORDER BY value"),
              (std::vector<std::string>{"Analyst", "analyst"}));
    // A row was added and the email approved, yet the criteria still amount to one role, so not
    // even updated_at moves.
    EXPECT_EQ(bound_step(), k_profile_score_untouched);
}

TEST_F(CandidateSetupTest, FillsProfileBasedScoreStepsOfTheNewWorker) {
    // Only the first step is both a score step and profile-based; it is filled although it is
    // switched off.
    std::vector<records::StepInput> steps = {
        {std::nullopt, "score_items", "Score", k_profile_score, false},
        {std::nullopt, "score_items", "Manual score", R"({"criteria": ["Remote"]})", true},
        {std::nullopt, "filter_items", "Filter", k_profile_score, true},
        {std::nullopt, "score_items", "Unreadable", "{", true},
    };
    EXPECT_EQ(MUST(apply({"cp", {{"skill", "SQL"}}}, steps)), "cp");
    // "SQL" is confirmed by this same call, so the criteria must be gathered with the new details
    // included.
    EXPECT_EQ(steps[0].config_json,
              R"({"criteria":["Analyst","SQL"],"criteriaSource":"candidate_profile","fields":["title"]})");
    // The space after the colon survives, which parsing and dumping the config again would remove.
    EXPECT_EQ(steps[1].config_json, R"({"criteria": ["Remote"]})");
    EXPECT_EQ(steps[2].config_json, k_profile_score);
    // A config that is not valid JSON is passed over and does not fail the call.
    EXPECT_EQ(steps[3].config_json, "{");
}

TEST_F(CandidateSetupTest, RefusalsNameWhatToFix) {
    add_profile("archived", "archived");
    add_profile("empty");
    struct Case {
        const char* name;
        records::CandidateSetup setup;
        std::vector<records::StepInput> steps;
        std::string expected;
    } cases[] = {
        {"unknown profile", {"nobody", {}}, {}, "Select an available career profile and try again."},
        {"profile not approved", {"archived", {}}, {}, "Select an available career profile and try again."},
        {"a detail of the profile editor", {"cp", {{"email", "a@b.c"}, {"location", "Oslo"}}}, {},
         "This field belongs in the career profile editor."},
        {"a detail the normalizer refuses", {"cp", {{"hobby", "chess"}}}, {},
         "Choose a supported confirmed candidate detail"},
        {"a profile-based score step, even switched off, without criteria",
         {"empty", {{"full_name", "Ada"}}},
         {{std::nullopt, "score_items", "Score", k_profile_score, false}},
         "Add at least one role, skill or certification to compare with job listings."},
    };
    // The reference is not const because apply may change the steps.
    for (Case& c : cases) {
        SCOPED_TRACE(c.name);
        auto result = apply(c.setup, c.steps);
        ASSERT_FALSE(result);
        EXPECT_EQ(result.error(), c.expected);
    }
}

TEST_F(CandidateSetupTest, NoDetailsAndNoScoreStepsWriteNothing) {
    // The snapshot includes updated_at, so rewriting a row with equal values would show too.
    const auto before = facts();
    EXPECT_EQ(MUST(apply({"cp", {}})), "cp");
    EXPECT_EQ(facts(), before);
    EXPECT_EQ(bound_step(), k_profile_score_untouched);
}

}  // namespace
}  // namespace tovik::jobs
