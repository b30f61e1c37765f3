#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include "records/engine/json_forms.h"
#include "store/row_readers/result_row_readers.h"
#include "store/upgraded_database.h"

namespace tovik::store {
namespace {

constexpr const char* k_result_columns =
    "SELECT r.id,r.worker_id,r.worker_run_id,w.name,r.source_url,r.title,r.content,r.metadata_json,r.fingerprint,"
    "r.is_new,r.is_saved,r.is_dismissed,wr.screenshot_path,wr.screenshot_metadata_json,r.created_at,"
    "wr.campaign_occurrence_id,r.buyer_watch_json,r.buyer_update_at FROM worker_results r "
    "JOIN workers w ON w.id=r.worker_id JOIN worker_runs wr ON wr.id=r.worker_run_id";

// The result listing as its owner builds it, for a whole worker or narrowed to a run.
std::string listing_query(ResultListingScope scope) {
    return std::string(k_result_columns) +
           " WHERE r.worker_id=?1 AND (?3 IS NULL OR wr.id=?3 OR wr.workflow_execution_id=(SELECT "
           "workflow_execution_id FROM worker_runs WHERE (id=?3 OR workflow_execution_id=?3) AND worker_id=?1 "
           "LIMIT 1)) ORDER BY " +
           (scope == ResultListingScope::worker ? "COALESCE(r.buyer_update_at,r.created_at)" : "r.created_at") +
           " DESC,r.rowid DESC LIMIT ?2";
}

class ResultRowReadersTest : public testing::UpgradedDatabaseTest {
protected:
    void SetUp() override {
        UpgradedDatabaseTest::SetUp();
        execute(R"sql(
INSERT INTO workers(id,name,purpose,created_at,updated_at) VALUES ('w1','Deals','Watch prices',1,1);
INSERT INTO worker_runs(id,worker_id,status,started_at,trigger_type,created_at,screenshot_path,
    screenshot_metadata_json,campaign_occurrence_id)
  VALUES ('r1','w1','completed',10,'manual',10,'r1.png','{"h":2}','occ1'),('r2','w1','completed',20,'manual',20,NULL,NULL,NULL);
INSERT INTO worker_results(id,worker_id,worker_run_id,source_url,title,content,metadata_json,fingerprint,is_new,
    is_saved,is_dismissed,created_at,buyer_watch_json,buyer_update_at) VALUES
  ('a','w1','r1','https://shop.example/1','Lamp','Brass lamp','{"resultKind":"marketplace_match"}','fp-a',1,0,2,11,
   '{"price":40}',30),
  ('b','w1','r1',NULL,'Chair',NULL,'{}',NULL,0,1,0,12,'not json',NULL),
  ('c','w1','r2',NULL,'Desk',NULL,'{}',NULL,1,0,0,21,NULL,NULL);
)sql");
    }
};

TEST_F(ResultRowReadersTest, HistoryRowsCarryEveryColumnAndAReadableBuyerWatch) {
    std::vector<records::WorkerResult> results =
        MUST(list(std::string(k_result_columns) + " ORDER BY r.created_at DESC,r.id DESC", read_result_history_row));
    ASSERT_EQ(results.size(), 3u);
    EXPECT_EQ(results[0].id, "c");
    // Stored flags 1, 0 and 2 read as true, false, true; the run's screenshot and
    // occurrence come with the result.
    EXPECT_EQ(records::to_value(results[2]), nlohmann::json::parse(R"({"id":"a","workerId":"w1","workerRunId":"r1",
        "workerName":"Deals","sourceUrl":"https://shop.example/1","title":"Lamp","content":"Brass lamp",
        "metadataJson":"{\"resultKind\":\"marketplace_match\"}","buyerWatch":{"price":40},"buyerUpdateAt":30,
        "fingerprint":"fp-a","isNew":true,"isSaved":false,"isDismissed":true,"screenshotPath":"r1.png",
        "screenshotMetadataJson":"{\"h\":2}","createdAt":11,"campaignOccurrenceId":"occ1"})"));
    // Buyer watch text that is not JSON is no buyer watch; the other fields stand.
    EXPECT_TRUE(results[1].buyer_watch.is_null());
    EXPECT_EQ(results[1].title, "Chair");
    EXPECT_TRUE(results[1].is_saved);
    EXPECT_FALSE(results[1].source_url.has_value());
}

TEST_F(ResultRowReadersTest, ListingsReadBuyerColumnsOnlyForAWholeWorker) {
    std::vector<records::WorkerResult> whole =
        MUST(list(listing_query(ResultListingScope::worker),
                  [](const Row& row) { return read_result_listing_row(row, ResultListingScope::worker); }, "w1", 10,
                  std::nullopt));
    ASSERT_EQ(whole.size(), 3u);
    EXPECT_EQ(whole[0].id, "a");  // its buyer update (30) is later than every creation time
    EXPECT_EQ(whole[0].buyer_watch, nlohmann::json::parse(R"({"price":40})"));
    EXPECT_EQ(whole[0].buyer_update_at, 30);

    auto narrowed_reader = [](const Row& row) { return read_result_listing_row(row, ResultListingScope::run); };
    std::vector<records::WorkerResult> narrowed =
        MUST(list(listing_query(ResultListingScope::run), narrowed_reader, "w1", 10, "r1"));
    ASSERT_EQ(narrowed.size(), 2u);
    EXPECT_EQ(narrowed[0].id, "b");
    EXPECT_EQ(narrowed[1].id, "a");
    EXPECT_TRUE(narrowed[1].buyer_watch.is_null());
    EXPECT_FALSE(narrowed[1].buyer_update_at.has_value());

    // Unread columns cannot fail the row; read ones do.
    execute("UPDATE worker_results SET buyer_update_at='soon', buyer_watch_json=X'FF' WHERE id='a'");
    EXPECT_EQ(MUST(list(listing_query(ResultListingScope::run), narrowed_reader, "w1", 10, "r1")).size(), 2u);
    EXPECT_EQ(list(std::string(k_result_columns), read_result_history_row).error(),
              "Conversion error from type Blob at index: 16, name: buyer_watch_json, invalid utf-8 sequence");
}

TEST_F(ResultRowReadersTest, BadColumnsFailTheWholePage) {
    struct Case {
        const char* name;
        const char* change;
        const char* error;
    };
    const Case cases[] = {
        {"title that is no text", "title=X'FF'",
         "Conversion error from type Blob at index: 5, name: title, invalid utf-8 sequence"},
        {"flag stored as real", "is_saved=0.5", "Invalid column type Real at index: 10, name: is_saved"},
        {"created_at as text", "created_at='now'", "Invalid column type Text at index: 14, name: created_at"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        execute("SAVEPOINT c");
        execute(std::string("UPDATE worker_results SET ") + c.change + " WHERE id='b'");
        EXPECT_EQ(list(std::string(k_result_columns), read_result_history_row).error(), c.error);
        execute("ROLLBACK TO c; RELEASE c");
    }
    std::string sql = k_result_columns;
    sql.replace(sql.find("r.title"), 7, "NULL AS title");
    EXPECT_EQ(list(sql, read_result_history_row).error(), "Invalid column type Null at index: 5, name: title");
}

TEST_F(ResultRowReadersTest, TriplesKeepAMissingThirdTextAsNone) {
    constexpr const char* query =
        "SELECT id,title,source_url FROM worker_results WHERE worker_id=?1 AND worker_run_id=?2 ORDER BY created_at,id";
    EXPECT_EQ(MUST(list(query, read_result_triple_row, "w1", "r1")),
              (std::vector<ResultTriple>{{"a", "Lamp", "https://shop.example/1"}, {"b", "Chair", std::nullopt}}));
    EXPECT_EQ(MUST(list("SELECT id,metadata_json,buyer_watch_json FROM worker_results WHERE id='b'",
                        read_result_triple_row)),
              (std::vector<ResultTriple>{{"b", "{}", "not json"}}));
    execute("UPDATE worker_results SET source_url=X'FF' WHERE id='b'");
    EXPECT_EQ(list(query, read_result_triple_row, "w1", "r1").error(),
              "Conversion error from type Blob at index: 2, name: source_url, invalid utf-8 sequence");
}

}  // namespace
}  // namespace tovik::store
