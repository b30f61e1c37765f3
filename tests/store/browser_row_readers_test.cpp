/*
 * Reads browser profiles and connections through their row readers and compares the results with
 * exact JSON and error sentences. The fixture fills an upgraded database with three profiles and
 * three workers, and each test runs a query whose columns stand in the order its reader expects.
 * Some tests then damage a value, in the table or in the query text, to pin how a reader reports
 * it.
 */
#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include "records/engine/json_forms.h"
#include "store/row_readers/browser_row_readers.h"
#include "store/upgraded_database.h"

namespace tovik::store {
namespace {

class BrowserRowReadersTest : public testing::UpgradedDatabaseTest {
protected:
    void SetUp() override {
        // The base class has to set up the database before rows can be inserted.
        UpgradedDatabaseTest::SetUp();
        execute(R"sql(
INSERT INTO browser_profiles(id,name,site_name,start_url,data_store_identifier,status,last_used_at,created_at,updated_at)
  VALUES ('b1','Work','LinkedIn','https://www.linkedin.com/','d1','ready',50,1,10),
         ('b2','Home','Gmail','https://mail.google.com/','d2','cleared',NULL,2,30),
         ('b3','Alt','Gmail','https://mail.google.com/','d3','ready',NULL,3,20);
INSERT INTO workers(id,name,purpose,status,browser_profile_id,created_at,updated_at)
  VALUES ('w1','A','x','active','b1',1,1),('w2','B','x','paused','b1',1,1),('w3','C','x','draft',NULL,1,1);
)sql");
    }
};

// Columns are read by position, so their order matters; the closing NULL becomes inUseBy. Sorting
// by site, then name, gives b3 (Gmail, Alt), b2 (Gmail, Home), b1 (LinkedIn, Work).
constexpr const char* k_profiles_query =
    "SELECT p.id, p.name, p.site_name, p.start_url, p.status, p.last_used_at, p.created_at, p.updated_at, "
    "(SELECT COUNT(*) FROM workers w WHERE w.browser_profile_id=p.id), NULL FROM browser_profiles p "
    "ORDER BY p.site_name, p.name";

TEST_F(BrowserRowReadersTest, ProfilesCountTheirWorkersWhateverTheirStatus) {
    std::vector<records::BrowserProfile> profiles = MUST(list(k_profiles_query, read_browser_profile_row));
    ASSERT_EQ(profiles.size(), 3u);
    // Compared as parsed JSON, so key order does not count here. b1 below has workerCount 2, from
    // one active and one paused worker; the draft w3 has no profile and counts nowhere.
    EXPECT_EQ(records::to_value(profiles[0]), nlohmann::json::parse(R"({"id":"b3","name":"Alt","siteName":"Gmail",
        "startUrl":"https://mail.google.com/","status":"ready","lastUsedAt":null,"createdAt":3,"updatedAt":20,
        "workerCount":0,"inUseBy":null})"));
    EXPECT_EQ(profiles[1].id, "b2");
    EXPECT_EQ(records::to_value(profiles[2]), nlohmann::json::parse(R"({"id":"b1","name":"Work","siteName":"LinkedIn",
        "startUrl":"https://www.linkedin.com/","status":"ready","lastUsedAt":50,"createdAt":1,"updatedAt":10,
        "workerCount":2,"inUseBy":null})"));

    // SQLite keeps text that is no number as text even in an integer column, so the reader meets a
    // wrong type. b2 is the second row: one bad row fails the whole list, although b3 before it is
    // readable.
    execute("UPDATE browser_profiles SET last_used_at='yesterday' WHERE id='b2'");
    EXPECT_EQ(list(k_profiles_query, read_browser_profile_row).error(),
              "Invalid column type Text at index: 5, name: last_used_at");
}

// The update times 30, 20 and 10 give the order b2, b3, b1.
constexpr const char* k_connections_query =
    "SELECT id,name,site_name,status FROM browser_profiles ORDER BY updated_at DESC";

TEST_F(BrowserRowReadersTest, ConnectionsAreBrowserSessionsKeptOnThisComputer) {
    std::vector<ConnectionDescriptor> connections = MUST(list(k_connections_query, read_browser_connection_row));
    ASSERT_EQ(connections.size(), 3u);
    // Compared as text, so the order of the fields is pinned too.
    EXPECT_EQ(records::write_text(connections[0]),
              R"({"id":"b2","connectionType":"browser_session","serviceId":"Gmail","displayName":"Home",)"
              R"("status":"cleared","credentialStorageLocation":"local_webview_data_store",)"
              R"("supportedLocations":["local_required","user_presence_required"],"localOnly":true,)"
              R"("secretPersistedInSqlite":false})");
    EXPECT_EQ(connections[1].id, "b3");
    EXPECT_EQ(connections[2].display_name, "Work");
    EXPECT_EQ(connections[2].supported_locations, connections[0].supported_locations);

    // The site name (column 2) is read before the name (column 1).
    std::string sql = k_connections_query;
    // 14 is the length of "name,site_name". Both replacements are invalid UTF-8, so the column
    // named in the error shows which was read first.
    sql.replace(sql.find("name,site_name"), 14, "X'FF' AS name,X'FE' AS site_name");
    EXPECT_EQ(list(sql, read_browser_connection_row).error(),
              "Conversion error from type Blob at index: 2, name: site_name, invalid utf-8 sequence");
    sql = k_connections_query;
    // 9 is the length of "site_name". A NULL site leaves service_id empty instead of failing the
    // row.
    sql.replace(sql.find("site_name"), 9, "NULL AS site_name");
    EXPECT_FALSE(MUST(list(sql, read_browser_connection_row))[0].service_id.has_value());
}

}  // namespace
}  // namespace tovik::store
