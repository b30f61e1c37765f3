/*
 * Reads marketplace packs and callable versions out of a seeded database through the row readers,
 * and compares the records or the exact error text. A query's rows go one by one through a reader,
 * and a row that cannot be read turns the whole listing into an error. Pack rows need the database
 * as well as the row, since their items sit in a table of their own. The error texts name a column
 * by its zero-based place in the query, so the order of selected columns is part of what is
 * tested.
 */
#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include "json/writer.h"
#include "records/engine/json_forms.h"
#include "store/row_readers/library_row_readers.h"
#include "store/upgraded_database.h"

namespace tovik::store {
namespace {

// Errors count along this list: version is index 1 and price_minor index 7. Moving a column
// changes the expected texts below. The id settles the order of packs that share an updated_at.
constexpr const char* k_packs_query =
    "SELECT id,version,name,summary,category,status,visibility,price_minor,currency,license_type,content_digest,"
    "commercial_state,created_at,updated_at FROM task_marketplace_packs "
    "WHERE status NOT IN ('deleted','superseded') ORDER BY updated_at DESC,id";

// GoogleTest makes a new fixture object and runs SetUp for each test, so changes to the member
// state of one test do not carry over to the next.
class LibraryRowReadersTest : public testing::UpgradedDatabaseTest {
protected:
    // The base class goes first, as the inserts need tables that are not created here.
    void SetUp() override {
        UpgradedDatabaseTest::SetUp();
        // The items of job-kit version 2 go in with position 1 before position 0, so a reader that
        // kept insertion order would be caught. Version 1 is superseded and has an item of its
        // own, which must not turn up under version 2.
        execute(R"sql(
INSERT INTO task_marketplace_packages(id,version,category,name,summary,package_json,created_at,updated_at) VALUES
  ('pkg-a',1,'jobs','A','a','{}',1,1),('pkg-a',2,'jobs','A','a','{}',1,1),('pkg-b',1,'jobs','B','b','{}',1,1);
INSERT INTO task_marketplace_packs(id,version,name,summary,category,status,visibility,price_minor,currency,
    license_type,manifest_json,content_digest,commercial_state,created_at,updated_at) VALUES
  ('job-kit',2,'Job kit','Find and apply','jobs','draft','private',1500,'EUR','single_account','{}','sha-kit',
   'connected',5,50),
  ('job-kit',1,'Job kit','Old','jobs','superseded','private',NULL,'USD','single_account','{}','sha-old',
   'not_connected',4,40),
  ('empty',1,'Empty','Nothing yet','misc','draft','private',NULL,'USD','single_account','{}','sha-empty',
   'not_connected',3,30);
INSERT INTO task_marketplace_pack_items VALUES
  ('job-kit',2,1,'pkg-b',1),('job-kit',2,0,'pkg-a',2),('job-kit',1,0,'pkg-a',1);
)sql");
    }

    // Answers the result unopened, so that a test can take either the packs or the error from it.
    auto packs() {
        return list(k_packs_query, [this](const Row& row) { return read_pack_listing_row(db, row); });
    }
};

TEST_F(LibraryRowReadersTest, PacksCarryTheirItemsInPositionOrder) {
    std::vector<records::MarketplacePack> listed = MUST(packs());
    // Three packs are stored, but the query leaves out the superseded job-kit version 1.
    ASSERT_EQ(listed.size(), 2u);
    // Compared as parsed JSON, so the order of members does not matter while the order of items
    // does. The pack has a price and is connected, yet saleReady is expected to be false with all
    // six requirements listed.
    EXPECT_EQ(records::to_value(listed[0]), nlohmann::json::parse(R"({"id":"job-kit","version":2,"name":"Job kit",
        "summary":"Find and apply","category":"jobs","status":"draft","visibility":"private","priceMinor":1500,
        "currency":"EUR","licenseType":"single_account","contentDigest":"sha-kit",
        "items":[{"packageId":"pkg-a","packageVersion":2},{"packageId":"pkg-b","packageVersion":1}],
        "commercialState":"connected","saleReady":false,
        "blockingRequirements":["creator_identity","payout_account","creator_terms","marketplace_review",
                                "payment_backend","tax_configuration"],
        "createdAt":5,"updatedAt":50})"));
    // Its updated_at of 30 puts it after job-kit with 50. Having no items is not an error, and the
    // NULL price stays absent instead of becoming 0.
    EXPECT_EQ(listed[1].id, "empty");
    EXPECT_TRUE(listed[1].items.empty());
    EXPECT_FALSE(listed[1].price_minor.has_value());
}

// Each change spoils the pack named empty, which is listed second, so a good first pack does not
// save the listing. The value 4294967296 is 2 to the power of 32, one more than 32 unsigned bits
// can hold. In the item cases the pack's own version is a valid 1, so index 1 there refers to the
// item's row and not to the pack's.
TEST_F(LibraryRowReadersTest, AFailingPackOrItemFailsTheListing) {
    struct Case {
        const char* name;
        const char* change;
        const char* error;
    };
    const Case cases[] = {
        {"item version out of range",
         "INSERT INTO task_marketplace_packages(id,version,category,name,summary,package_json,created_at,updated_at)"
         " VALUES ('pkg-c',-1,'x','C','c','{}',1,1);"
         "INSERT INTO task_marketplace_pack_items VALUES ('empty',1,0,'pkg-c',-1)",
         "Integer -1 out of range at index 1"},
        {"pack version out of range", "UPDATE task_marketplace_packs SET version=4294967296 WHERE id='empty'",
         "Integer 4294967296 out of range at index 1"},
        {"pack version as text", "UPDATE task_marketplace_packs SET version='two' WHERE id='empty'",
         "Invalid column type Text at index: 1, name: version"},
        {"price as real", "UPDATE task_marketplace_packs SET price_minor=9.5 WHERE id='empty'",
         "Invalid column type Real at index: 7, name: price_minor"},
        // The items are loaded before the later columns are read.
        {"item before summary",
         "INSERT INTO task_marketplace_packages(id,version,category,name,summary,package_json,created_at,updated_at)"
         " VALUES ('pkg-c',-1,'x','C','c','{}',1,1);"
         "INSERT INTO task_marketplace_pack_items VALUES ('empty',1,0,'pkg-c',-1);"
         "UPDATE task_marketplace_packs SET summary=X'FF' WHERE id='empty'",
         "Integer -1 out of range at index 1"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        execute("SAVEPOINT c");
        execute(c.change);
        EXPECT_EQ(packs().error(), c.error);
        // Puts the seeded rows back before the next case; the first and last cases insert the same
        // pkg-c rows. ROLLBACK TO undoes the changes but leaves the savepoint open, so RELEASE has
        // to follow.
        execute("ROLLBACK TO c; RELEASE c");
    }
    std::string sql = k_packs_query;
    // Replaces the first match, which is the selected column right after id, and 8 is the length
    // of the search text with its comma. The alias keeps the column's name and place, so the error
    // still says index 1 and version.
    sql.replace(sql.find("version,"), 8, "NULL AS version,");
    EXPECT_EQ(list(sql, [this](const Row& row) { return pack_from_row(db, row); }).error(),
              "Invalid column type Null at index: 1, name: version");
}

TEST_F(LibraryRowReadersTest, SourceVersionsBecomePinsWithTheAskedTaskId) {
    // Stored in the order 1, 3, 2, so the expected 3, 2, 1 has to come from the query's ORDER BY.
    execute(R"sql(
INSERT INTO task_callable_versions(id,task_id,version_number,digest,snapshot_json,created_at) VALUES
  ('v1','w1',1,'sha-1','{}',100),('v3','w1',3,'sha-3','{}',300),('v2','w1',2,'sha-2','{}',200);
)sql");
    constexpr const char* query =
        "SELECT id,digest,version_number FROM task_callable_versions WHERE task_id=?1 ORDER BY version_number DESC";
    // The query does not select task_id, so the reader is handed the id that was asked for and
    // puts it in the pin. The same id is bound to ?1 when the query runs.
    auto reader = [](const Row& row) { return read_library_source_version_row("w1", row); };
    std::vector<nlohmann::json> versions = MUST(list(query, reader, "w1"));
    ASSERT_EQ(versions.size(), 3u);
    EXPECT_EQ(json::to_text(versions[0]), R"({"number":3,"pin":{"digest":"sha-3","taskId":"w1","versionId":"v3"}})");
    EXPECT_EQ(json::to_text(versions[2]), R"({"number":1,"pin":{"digest":"sha-1","taskId":"w1","versionId":"v1"}})");

    struct Case {
        const char* column;
        const char* replacement;
        const char* error;
    };
    const Case cases[] = {
        {"digest", "NULL AS digest", "Invalid column type Null at index: 1, name: digest"},
        {"version_number FROM", "'3' AS version_number FROM", "Invalid column type Text at index: 2, name: version_number"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.column);
        std::string sql = query;
        // Changes the first match alone, which lies in the selected columns. The second case
        // searches for the column together with FROM, so its replacement has to put FROM back.
        sql.replace(sql.find(c.column), std::string(c.column).size(), c.replacement);
        EXPECT_EQ(list(sql, reader, "w1").error(), c.error);
    }
}

}  // namespace
}  // namespace tovik::store
