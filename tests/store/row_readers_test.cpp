#include <gtest/gtest.h>

#include "store/sqlite/connection.h"
#include "store/row_readers/row_readers.h"
#include "store/temp_folder.h"
#include "store/test_database.h"

namespace tovik::store {
namespace {

class RowReadersTest : public ::testing::Test {
protected:
    testing::TempFolder folder;
    Database db = testing::create_database(folder / "t.sqlite");

    void SetUp() override {
        MUST(db.execute_batch(
            "CREATE TABLE w(id TEXT, plan TEXT, recipe TEXT, n INTEGER);"
            "INSERT INTO w VALUES ('w1','p1','r1',1),('w2',NULL,'r2',2),('w3','p3',NULL,3);"));
    }

    template <class Reader>
    auto list(const char* sql, Reader reader) {
        Statement statement = MUST(db.prepare(sql));
        return list_rows(statement, reader);
    }
};

TEST_F(RowReadersTest, ReadTheirColumnsInOrder) {
    EXPECT_EQ(MUST(list("SELECT id FROM w ORDER BY n", read_text_row)),
              (std::vector<std::string>{"w1", "w2", "w3"}));
    EXPECT_EQ(MUST(list("SELECT id, recipe FROM w WHERE n<3 ORDER BY n", read_text_pair_row)),
              (std::vector<std::pair<std::string, std::string>>{{"w1", "r1"}, {"w2", "r2"}}));
    EXPECT_EQ(MUST(list("SELECT id, plan FROM w WHERE n<3 ORDER BY n", read_text_optional_text_row)),
              (std::vector<TextOptionalText>{{"w1", "p1"}, {"w2", std::nullopt}}));
    EXPECT_EQ(MUST(list("SELECT id, plan, recipe FROM w WHERE n<3 ORDER BY n",
                        read_text_optional_text_text_row)),
              (std::vector<TextOptionalTextText>{{"w1", "p1", "r1"}, {"w2", std::nullopt, "r2"}}));
}

TEST_F(RowReadersTest, OneBadRowFailsTheListingWithTheFirstBadColumn) {
    EXPECT_EQ(list("SELECT id, plan FROM w ORDER BY n", read_text_pair_row).error(),
              "Invalid column type Null at index: 1, name: plan");
    EXPECT_EQ(list("SELECT id, plan, recipe FROM w ORDER BY n", read_text_optional_text_text_row).error(),
              "Invalid column type Null at index: 2, name: recipe");
    // Column 0 is read first, so its failure is the one reported.
    EXPECT_EQ(list("SELECT n, plan FROM w WHERE n=2", read_text_pair_row).error(),
              "Invalid column type Integer at index: 0, name: n");
    EXPECT_EQ(list("SELECT id FROM w WHERE n=3", read_text_pair_row).error(),
              "Invalid column index: 1");
}

}  // namespace
}  // namespace tovik::store
