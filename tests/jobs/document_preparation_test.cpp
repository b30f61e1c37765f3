// The document-preparation gate: asked only for enabled preparation steps, and answering
// the first missing piece in the order profile, full name, experience.

#include "jobs/document_preparation.h"

#include "jobs/jobs_store.h"

namespace tovik::jobs {
namespace {

// Asks the readiness check about one worker while the tests add or withdraw one prerequisite at a
// time through the store. An empty optional means ready, and otherwise the text names the piece to
// supply.
class DocumentPreparation : public testing::JobStore {
protected:
    void SetUp() override { add_worker("w"); }

    std::optional<std::string> readiness() { return MUST(check_document_preparation_readiness(db, "w")); }
};

TEST_F(DocumentPreparation, SwitchedOffOrMissingPreparationStepsPassWithoutAProfile) {
    EXPECT_EQ(readiness(), std::nullopt);
    // Neither a disabled preparation step nor an enabled step of another kind brings the profile
    // into question, and this worker has none.
    add_step("resume", "w", "prepare_tailored_resumes", "{}", false);
    add_step("search", "w", "open_page");
    EXPECT_EQ(readiness(), std::nullopt);
}

TEST_F(DocumentPreparation, NamesTheFirstMissingPieceInOrder) {
    add_step("letters", "w", "prepare_tailored_cover_letters");
    EXPECT_EQ(readiness(), "Attach a career profile before activating document preparation.");
    add_profile("cp");
    bind("w", "cp");
    add_entry("entry", "cp");
    // Stored but unapproved, the name counts as missing.
    add_fact("name", "cp", "full_name", "Ada Lovelace", false);
    EXPECT_EQ(readiness(), "Confirm your full name in the career profile before preparing application documents.");
    sql("UPDATE candidate_profile_facts SET approved=1");
    // The entry stays in place; withdrawing its approval alone closes the gate again, and
    // restoring it reopens the gate.
    sql("UPDATE candidate_career_entries SET approved=0");
    EXPECT_EQ(readiness(), "Add confirmed career experience before activating document preparation.");
    EXPECT_FALSE(MUST(profile_has_confirmed_career_entries(db, "cp")));
    sql("UPDATE candidate_career_entries SET approved=1");
    EXPECT_EQ(readiness(), std::nullopt);
    EXPECT_TRUE(MUST(profile_has_confirmed_career_entries(db, "cp")));
}

}  // namespace
}  // namespace tovik::jobs
