/*
 * Runs the AI and step-execution schema migrations against a real SQLite database and reads back
 * what they leave behind. The fixture opens a store that is already upgraded; each test on it then
 * seeds rows, calls a migration again or deletes a row, and compares query results as lists of
 * text. Two kinds of repair are told apart: those on provider connections, which run on a further
 * call although the versions are recorded, and one-time repairs, which run only after their
 * version rows are deleted. A last test without a database covers the counter in media record ids.
 */
#include <gtest/gtest.h>

#include "ai/provider_addresses.h"
#include "ai/schema.h"
#include "step_config/media_record_ids.h"
#include "step_config/step_execution_schema.h"
#include "store/row_readers/row_readers.h"
#include "store/upgraded_database.h"

namespace tovik::ai {
namespace {

class AiSchemaTest : public testing::UpgradedDatabaseTest {
protected:
    AiSchemaTest() : UpgradedDatabaseTest(testing::NewStore::upgraded) {}

    // One string per row, so queries glue their columns together with ||. In SQLite a NULL operand
    // makes the whole concatenation NULL, which is why nullable columns are wrapped in coalesce.
    std::vector<std::string> texts(const std::string& query) { return MUST(list(query, store::read_text_row)); }

    // Each row starts with general_model 'm', no error category and updated_at 5, so a cleared
    // model or a later updated_at shows that the migration reset the row.
    void add_connection(const char* id, const char* provider, std::string_view base_url, const char* status,
                        const char* defaults, const char* capabilities) {
        sql("INSERT INTO ai_provider_configurations(id,provider_id,display_name,status,secret_reference,base_url,"
            "general_model,capability_defaults_json,created_at,updated_at,capabilities_json) "
            "VALUES (?1,?2,'n',?3,'ref',?4,'m',?5,1,5,?6)",
            id, provider, status, base_url, defaults, capabilities);
    }
};

// The range 8 to 31 holds 24 versions and the query leaves out eight, so sixteen are expected,
// joined by group_concat into one row. A migration added inside the range has to go into the
// exclusion list or the expected string.
TEST_F(AiSchemaTest, TheUpgradeRecordsTheAiAndStepExecutionVersionsOnceAndASecondRunChangesNothing) {
    // The execution-location (15) and marketing versions among them belong to those areas.
    auto versions = texts(
        "SELECT group_concat(version) FROM (SELECT version FROM tovik_schema_migrations WHERE version BETWEEN 8 AND 31 "
        "AND version NOT IN (15, 16, 19, 20, 25, 26, 27, 29) ORDER BY version)");
    EXPECT_EQ(versions, std::vector<std::string>{"8,9,10,11,12,13,14,17,18,21,22,23,24,28,30,31"});
    // A snapshot of every schema object with its SQL and of each version with its time. Indexes
    // that SQLite makes by itself have a NULL sql, hence the coalesce. A version recorded a second
    // time or with a new applied_at would change the text.
    const std::string everything =
        "SELECT type||name||coalesce(sql,'') FROM sqlite_master UNION ALL "
        "SELECT version||applied_at FROM tovik_schema_migrations";
    auto before = texts(everything);
    MUST(migrate_ai_schema(db));
    MUST(step_config::migrate_step_execution_schema(db));
    EXPECT_EQ(texts(everything), before);
}

TEST_F(AiSchemaTest, ConnectionsCarryingTheOtherProvidersIdentityAreResetAndCapabilitiesRepaired) {
    // This row has the wrong address for its provider. The next one has the right address, but its
    // image default is a model of the other provider; either mismatch is enough for a reset.
    add_connection("o-wrong", "openai", k_google_base_url, "ready", "{}", "[\"reasoning\"]");
    add_connection("g-wrong", "google", k_google_base_url, "ready", R"({"image_generation":"gpt-image-2"})",
                   "[\"image_generation\"]");
    // A connection being removed keeps its status, model and even the foreign address; only its
    // empty capability list is filled.
    add_connection("o-removing", "openai", k_google_base_url, "removal_pending", "{}", "[]");
    // The provider is right and only the video model is outdated, so that default is replaced
    // while the model 'm', the status and updated_at stay.
    add_connection("g-old-video", "google", k_google_base_url, "ready",
                   R"({"image_generation":"gemini-3.1-flash-image","video_generation":"veo-3.1-lite-generate-preview"})",
                   "[]");
    // Defaults that don't parse as JSON leave the row exactly as it was, capabilities included.
    add_connection("g-broken", "google", k_google_base_url, "ready", "not json", "[\"image_generation\"]");
    MUST(migrate_ai_schema(db));
    // The last column is 1 when updated_at moved past the seeded 5. That happens for the two reset
    // rows only; repaired defaults or capabilities alone leave the time as it was.
    auto rows = texts(
        "SELECT id||' '||status||' '||coalesce(last_error_category,'-')||' '||coalesce(general_model,'-')||' '||"
        "base_url||' '||capability_defaults_json||' '||capabilities_json||' '||(updated_at>5) "
        "FROM ai_provider_configurations ORDER BY id");
    const std::string openai_all =
        R"(["reasoning","structured_extraction","classification","comparison","summarization","grounded_writing","validation","vision","ocr","image_generation","video_generation"])";
    EXPECT_EQ(rows, (std::vector<std::string>{
                        "g-broken ready - m " + std::string(k_google_base_url) + R"( not json ["image_generation"] 0)",
                        "g-old-video ready - m " + std::string(k_google_base_url) +
                            R"( {"image_generation":"gemini-3.1-flash-image","video_generation":"gemini-omni-1.2-flash"} ["image_generation","video_generation"] 0)",
                        "g-wrong invalid_credentials connection_identity_changed - " + std::string(k_google_base_url) +
                            R"( {"image_generation":"gemini-3.1-flash-image","video_generation":"gemini-omni-1.2-flash"} ["image_generation","video_generation"] 1)",
                        "o-removing removal_pending - m " + std::string(k_google_base_url) + " {} " + openai_all + " 0",
                        "o-wrong invalid_credentials connection_identity_changed - " + std::string(k_openai_base_url) +
                            R"( {"image_generation":"gpt-image-2","video_generation":"sora-2"} )" + openai_all + " 1",
                    }));
}

TEST_F(AiSchemaTest, OneTimeRepairsRunWhileTheirVersionIsUnrecorded) {
    // The store is already upgraded, so these rows arrive after the repairs have run. Deleting
    // versions 22, 30 and 31 makes the migration treat those repairs as still to be done.
    execute(R"sql(
INSERT INTO workers(id,name,purpose,created_at,updated_at) VALUES ('w','n','p',1,1);
INSERT INTO step_execution_configurations(id,worker_id,plan_step_id,step_type,capability_id,model_id,created_at,updated_at)
  VALUES ('c1','w','s1','t','reasoning','gpt-5.4',1,1),('c2','w','s2','t','reasoning','gpt-5.4-mini',1,1);
INSERT INTO ai_provider_configurations(id,provider_id,display_name,status,secret_reference,base_url,general_model,
  capability_defaults_json,created_at,updated_at)
  VALUES ('p','openai','n','ready','r','https://api.openai.com/v1','x','{"a":"gpt-5.4","b":"gpt-5.4"}',1,1);
INSERT INTO media_account_budget_policies(credential_reference,max_daily_cost_usd,max_30_day_cost_usd,created_at,updated_at)
  VALUES ('a',0,0,1,1),('b',0,40,1,1),('c',2,0,1,1),('d',2,40,1,1);
INSERT INTO creative_artifacts(id,media_type,mime_type,current_version_id,created_at,updated_at)
  VALUES ('art1','image','20971520','v1',1,1),('art2','image','20971520','v2',1,1);
INSERT INTO creative_artifact_versions(id,artifact_id,version_number,mime_type,output_file_reference,created_at)
  VALUES ('v1','art1',1,20971520,'/x/IMAGE.JPG',1),('v2','art2',1,'20971520','/x/a.jpeg',1);
DELETE FROM tovik_schema_migrations WHERE version IN (22,30,31);
)sql");
    MUST(step_config::migrate_step_execution_schema(db));
    // The model id is compared whole: gpt-5.4 is replaced, while gpt-5.4-mini, which merely begins
    // with it, stays.
    EXPECT_EQ(texts("SELECT id||' '||model_id FROM step_execution_configurations ORDER BY id"),
              (std::vector<std::string>{"c1 gpt-5.6-terra", "c2 gpt-5.4-mini"}));
    // Both the model column and each matching value inside the JSON defaults are replaced; the
    // keys "a" and "b" are kept.
    EXPECT_EQ(texts("SELECT general_model||' '||capability_defaults_json FROM ai_provider_configurations"),
              std::vector<std::string>{R"(gpt-5.6-terra {"a":"gpt-5.6-terra","b":"gpt-5.6-terra"})"});
    EXPECT_EQ(texts("SELECT credential_reference||' '||max_7_day_cost_usd FROM media_account_budget_policies "
                    "ORDER BY credential_reference"),
              (std::vector<std::string>{"a 0.0", "b 40.0", "c 14.0", "d 21.0"}));
    EXPECT_EQ(texts("SELECT id||' '||coalesce(mime_type,'-') FROM creative_artifact_versions ORDER BY id"),
              (std::vector<std::string>{"v1 image/jpeg", "v2 20971520"}));
    // Each artifact ends with the same type as its current version: art1 with v1, art2 with v2.
    EXPECT_EQ(texts("SELECT id||' '||mime_type FROM creative_artifacts ORDER BY id"),
              (std::vector<std::string>{"art1 image/jpeg", "art2 20971520"}));

    // Recorded now: a later start leaves data that looks the same alone.
    execute("UPDATE step_execution_configurations SET model_id='gpt-5.4' WHERE id='c1'");
    MUST(step_config::migrate_step_execution_schema(db));
    EXPECT_EQ(texts("SELECT model_id FROM step_execution_configurations WHERE id='c1'"),
              std::vector<std::string>{"gpt-5.4"});
}

TEST_F(AiSchemaTest, DeletingAnAiRequestCascadesToItsRecordsAndClearsReferences) {
    execute(R"sql(
INSERT INTO workers(id,name,purpose,created_at,updated_at) VALUES ('w','n','p',1,1);
INSERT INTO ai_requests(id,task_id,skill_id,skill_version,prompt_id,prompt_version,provider_id,model_id,
  requested_capability,routing_reason,started_at,status,created_at)
  VALUES ('q','w','s',1,'p',1,'mock','mock-v1','reasoning','r',1,'completed',1);
INSERT INTO ai_usage_records(id,request_id,provider_id,model_id,requests,created_at) VALUES ('u','q','mock','m',1,1);
INSERT INTO ai_replay_records(id,source_request_id,skill_id,skill_version,prompt_id,prompt_version,sanitized_output_json,created_at)
  VALUES ('rp','q','s',1,'p',1,'{}',1);
INSERT INTO ai_request_debug_snapshots(request_id,created_at) VALUES ('q',1);
DELETE FROM ai_requests WHERE id='q';
)sql");
    // Two zero counts and the word null give "00null". The replay record has to survive with its
    // reference cleared: had it been deleted too, the last subquery would be NULL and so would the
    // whole text.
    EXPECT_EQ(texts("SELECT (SELECT count(*) FROM ai_usage_records)||(SELECT count(*) FROM ai_request_debug_snapshots)||"
                    "(SELECT coalesce(source_request_id,'null') FROM ai_replay_records)"),
              std::vector<std::string>{"00null"});
}

TEST(MediaRecordIdTest, IdsMadeInOneMillisecondDifferInTheirCounter) {
    const std::string first = step_config::new_media_record_id("creative-artifact");
    const std::string second = step_config::new_media_record_id("creative-artifact");
    EXPECT_TRUE(first.starts_with("creative-artifact_"));
    EXPECT_TRUE(first.ends_with("_0"));
    EXPECT_NE(first, second);
    // The counter is the number after the last underscore, so rfind skips the one behind the
    // prefix. A first id ending in _0 requires the second to end in _1.
    EXPECT_EQ(std::stoll(second.substr(second.rfind('_') + 1)), std::stoll(first.substr(first.rfind('_') + 1)) + 1);
}

}  // namespace
}  // namespace tovik::ai
