// Saving a new job-application worker with a candidate setup through the dispatcher: the
// profile is bound and its new criteria reach the workers scoring with it, every refusal
// leaves nothing behind, and an active request without confirmed experience is kept as a
// draft.

#include "workers/worker_test_support.h"

namespace tovik::workers {
namespace {

// Saves job-application workers together with a candidate setup and checks the stored rows
// afterwards. The fixture starts with the career profile "cp", one approved full name and the
// worker "bound", whose score step takes its criteria from that profile. Tests build a request
// with job_worker() or a variant of it and send it through save(). Successful saves must reach
// both the new worker and the bound one, while refused saves must leave the result of setup_rows()
// as it was before the call.
constexpr const char* k_profile_score = R"({"criteriaSource":"candidate_profile","fields":["title"]})";

class SaveWorkerCandidateSetup : public testing::WorkerStore {
protected:
    void SetUp() override {
        // Goes first because the fact and the binding below refer to this profile by id.
        add_profile("cp");
        // The full name is needed later, when an active worker that prepares documents is saved;
        // the last test deletes it to reach that refusal.
        add_fact("name", "cp", "full_name", "Ada Lovelace");
        // Another job worker already scoring with the profile's criteria.
        add_worker({.id = "bound", .template_id = "job-application-assistant", .template_version = 1});
        // Lists no columns, so it depends on the table having these five in this order.
        sql("INSERT INTO worker_candidate_profiles VALUES ('bound', 'cp', 1, 1, 1)");
        // The settings start without a "criteria" key, so criteria found in this step later must
        // have come from a save.
        add_step("bound-score", "bound", 0, "score_items", k_profile_score);
    }

    // Hides the WorkerStore helper of the same name, which the readiness tests use for a browser
    // profile. The id also serves as the content hash, so two profiles never share one. The status
    // is left to the table's default, which is why the archived profile below has its own INSERT.
    void add_profile(const std::string& id) {
        sql("INSERT INTO candidate_profiles (id, label, original_filename, mime_type, stored_path, content_hash, "
            "byte_size, created_at, updated_at) VALUES (?1, 'Me', 'cv.pdf', 'application/pdf', 'x', ?1, 1, 1, 1)",
            id);
    }
    // Facts added here are approved from the start, so they count as confirmed details.
    void add_fact(const std::string& id, const std::string& profile, const std::string& type,
                  const std::string& value) {
        sql("INSERT INTO candidate_profile_facts (id, candidate_profile_id, fact_type, value, approved, created_at, "
            "updated_at) VALUES (?1, ?2, ?3, ?4, 1, 1, 1)",
            id, profile, type, value);
    }
    // The entry id is fixed, so a test can tell one profile with experience from one without, but
    // is not meant to add two.
    void add_entry(const std::string& profile) {
        sql("INSERT INTO candidate_career_entries (id, candidate_profile_id, entry_type, title, position, "
            "created_at, updated_at) VALUES ('entry', ?1, 'job', 'Analyst', 0, 1, 1)",
            profile);
    }

    static nlohmann::json job_worker(const std::string& status, bool prepares_documents) {
        nlohmann::json steps = nlohmann::json::parse(R"([
            {"stepType":"open_page","label":"Open the board","configJson":"{\"url\":\"https://example.com/jobs\"}"},
            {"stepType":"extract_links","label":"Collect postings","configJson":"{\"selector\":\"a.job\"}"},
            {"stepType":"save_result","label":"Save postings","configJson":"{\"title\":\"Jobs\"}"}])");
        // The document step is there in both variants and just its isEnabled changes, so the draft
        // rule is tested on an enabled step, not on a present one. configJson holds JSON as a
        // string, not as a nested object.
        steps.push_back({{"stepType", "prepare_tailored_resumes"}, {"label", "Résumés"}, {"configJson", "{}"},
                         {"isEnabled", prepares_documents}});
        return {{"name", "Job scout"}, {"purpose", "Finds jobs"}, {"scheduleType", "manual"}, {"status", status},
                {"templateId", "job-application-assistant"}, {"templateVersion", 1}, {"steps", steps}};
    }

    static nlohmann::json patched(const nlohmann::json& patch) {
        nlohmann::json input = job_worker("draft", false);
        // Merge patch replaces the named keys and leaves the rest, so a case can change templateId
        // or scheduleType and keep valid steps.
        input.merge_patch(patch);
        return input;
    }

    static nlohmann::json with_profile_score_step() {
        nlohmann::json input = job_worker("draft", false);
        // Sends neither criteria nor isEnabled: the save has to fill in the first, and the step is
        // expected to be stored as enabled.
        input["steps"].push_back({{"stepType", "score_items"}, {"label", "Score"}, {"configJson", k_profile_score}});
        return input;
    }

    testing::Answer save(const nlohmann::json& input, const nlohmann::json& facts,
                         const std::string& profile = "cp") {
        nlohmann::json setup = {{"candidateProfileId", profile}, {"facts", facts}};
        // The worker and the setup travel in one request, which is what lets a refusal of either
        // undo both.
        nlohmann::json body = {{"input", input}, {"candidateSetup", setup}};
        return call("save_worker", body.dump());
    }

    // Every row a save with a setup may write, so a refused save can be compared whole.
    std::vector<std::string> setup_rows() {
        // The id and fact lists are read from ordered subqueries, so equal contents give equal
        // text. The bound score step includes updated_at, so rewriting it with the same settings
        // would show as well, and the count of activity events shows an entry logged for a refused
        // save.
        std::vector<std::string> rows;
        for (const char* query : {
                 "SELECT group_concat(id) FROM (SELECT id FROM workers ORDER BY id)",
                 "SELECT group_concat(worker_id) FROM (SELECT worker_id FROM worker_candidate_profiles ORDER BY 1)",
                 "SELECT group_concat(fact_type || '=' || value) FROM (SELECT * FROM candidate_profile_facts "
                 "ORDER BY fact_type, value)",
                 "SELECT config_json || is_enabled || updated_at FROM worker_steps WHERE id='bound-score'",
                 "SELECT COUNT(*) || '' FROM activity_events",
             })
            rows.push_back(text(query));
        return rows;
    }
};

TEST_F(SaveWorkerCandidateSetup, BindsTheProfileAndPushesItsNewCriteria) {
    // The role is sent with two blanks between its words; the criteria below hold "Data Analyst"
    // with one.
    auto answer = save(job_worker("draft", false), {{{"factType", "role"}, {"value", "Data  Analyst"}},
                                                    {{"factType", "email"}, {"value", "ada@example.com"}}});
    ASSERT_TRUE(answer.ok) << answer.error;
    const std::string id = answer.value["worker"]["id"];
    EXPECT_EQ(answer.value["candidateProfile"]["id"], "cp");
    // The full name from the fixture plus the role and the email just sent.
    EXPECT_EQ(answer.value["candidateProfileFacts"].size(), 3u);
    EXPECT_EQ(text("SELECT candidate_profile_id FROM worker_candidate_profiles WHERE worker_id=?1", id), "cp");
    EXPECT_EQ(number("SELECT approved_at - created_at FROM worker_candidate_profiles WHERE worker_id=?1", id), 0);
    EXPECT_EQ(text("SELECT group_concat(fact_type) FROM (SELECT fact_type FROM candidate_profile_facts "
                   "ORDER BY fact_type)"),
              "email,full_name,role");
    // The worker bound before receives the profile's new criteria in the same save.
    EXPECT_EQ(text("SELECT json_extract(config_json, '$.criteria') FROM worker_steps WHERE id='bound-score'"),
              R"(["Data Analyst"])");
}

TEST_F(SaveWorkerCandidateSetup, NewScoreStepTakesTheProfilesCriteria) {
    // The skill is sent before the role, yet the criteria come out as ["Analyst","SQL"], so their
    // order does not follow the request.
    auto answer = save(with_profile_score_step(), {{{"factType", "skill"}, {"value", "SQL"}},
                                                   {{"factType", "role"}, {"value", "Analyst"}}});
    ASSERT_TRUE(answer.ok) << answer.error;
    const std::string id = answer.value["worker"]["id"];
    // Joins the enabled flag to the criteria, which is the 1 at the end of the expected text.
    EXPECT_EQ(text("SELECT json_extract(config_json, '$.criteria') || is_enabled FROM worker_steps "
                   "WHERE worker_id=?1 AND step_type='score_items'",
                   id),
              R"(["Analyst","SQL"]1)");
}

TEST_F(SaveWorkerCandidateSetup, EveryRefusalRollsTheWholeSaveBack) {
    sql("INSERT INTO candidate_profiles (id, label, original_filename, mime_type, stored_path, content_hash, "
        "byte_size, status, created_at, updated_at) VALUES ('old', 'Old', 'cv.pdf', 'application/pdf', 'x', 'old', "
        "1, 'archived', 1, 1)");
    // Has no facts of its own, so after a phone number is sent there is still nothing to score
    // with.
    add_profile("bare");
    add_entry("cp");
    // Taken once, after the seeding, and compared after each case, so rows left behind by one case
    // would make the following ones fail too.
    const auto before = setup_rows();
    struct Case {
        const char* name;
        nlohmann::json input;
        nlohmann::json facts;
        // Most cases use "cp"; "old" is archived and "bare" starts empty, so these two reach
        // refusals that "cp" would not.
        std::string profile;
        std::string expected;
    } cases[] = {
        {"another starter", patched({{"templateId", "ai-news-scout"}}),
         nlohmann::json::array(), "cp", "Candidate setup belongs to a new Job Application Assistant."},
        {"profile not available", job_worker("draft", false), nlohmann::json::array(), "old",
         "Select an available career profile and try again."},
        {"a detail of the profile editor", job_worker("draft", false),
         {{{"factType", "role"}, {"value", "Welder"}}, {{"factType", "portfolio"}, {"value", "x.example"}}}, "cp",
         "This field belongs in the career profile editor."},
        {"a detail the normalizer refuses", job_worker("draft", false),
         {{{"factType", "skill"}, {"value", std::string(161, 'a')}}}, "cp",
         "Keep each approved profile detail between 1 and 160 characters"},
        {"no criteria for the score step", with_profile_score_step(), {{{"factType", "phone"}, {"value", "555"}}},
         "bare", "Add at least one role, skill or certification to compare with job listings."},
        {"a later rule of the save", patched({{"scheduleType", "monthly"}}),
         {{{"factType", "role"}, {"value", "Welder"}}}, "cp", "Choose a supported schedule"},
    };
    // Several cases fail after something could already have been written: "portfolio" follows an
    // acceptable role, and the unsupported schedule comes with a valid setup. The skill of 161
    // characters is one over the limit.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        auto answer = save(c.input, c.facts, c.profile);
        EXPECT_FALSE(answer.ok);
        EXPECT_EQ(answer.error, c.expected);
        EXPECT_EQ(setup_rows(), before);
    }
}

TEST_F(SaveWorkerCandidateSetup, ActiveWithoutConfirmedExperienceIsStoredAsADraft) {
    const nlohmann::json role = {{{"factType", "role"}, {"value", "Welder"}}};
    // The profile has no career entry yet and the document step is on, so the save succeeds but
    // the status sent as "active" comes back as "draft".
    auto answer = save(job_worker("active", true), role);
    ASSERT_TRUE(answer.ok) << answer.error;
    EXPECT_EQ(answer.value["worker"]["status"], "draft");
    const std::string draft_id = answer.value["worker"]["id"];
    // Saving falls back to a draft, whereas asking for the active status directly is refused with
    // the reason.
    EXPECT_EQ(call("set_worker_status", nlohmann::json{{"id", draft_id}, {"status", "active"}}.dump()).error,
              "Add confirmed career experience before activating document preparation.");

    // With document preparation off the request is kept as sent.
    answer = save(job_worker("active", false), role);
    ASSERT_TRUE(answer.ok) << answer.error;
    EXPECT_EQ(answer.value["worker"]["status"], "active");

    // With experience but no confirmed full name, the gate refuses the active save.
    sql("DELETE FROM candidate_profile_facts WHERE fact_type='full_name'");
    add_entry("cp");
    // A new snapshot, since the two saves above and the seeding of this step have already changed
    // the rows.
    const auto before = setup_rows();
    EXPECT_EQ(save(job_worker("active", true), role).error,
              "Confirm your full name in the career profile before preparing application documents.");
    EXPECT_EQ(setup_rows(), before);

    // The same request passes once the missing name is part of its own facts, so the gate takes
    // account of details sent in the save it is judging.
    answer = save(job_worker("active", true), {{{"factType", "full_name"}, {"value", "Ada Lovelace"}}});
    ASSERT_TRUE(answer.ok) << answer.error;
    EXPECT_EQ(answer.value["worker"]["status"], "active");
}

}  // namespace
}  // namespace tovik::workers
