// The provider configurations' table belongs to the AI area, which the upgrade list does
// not create yet; these tests read the provider ids from literal rows instead.

#include <gtest/gtest.h>

#include "store/row_readers/ai_provider_row_readers.h"
#include "store/temp_folder.h"
#include "store/test_database.h"

namespace tovik::store {
namespace {

// The provider ids of literal rows, kept where `filter` holds.
Result<std::set<std::string>> provider_set(Database& db, const char* rows, const char* filter = "1") {
    Statement statement = MUST(db.prepare(std::string("SELECT column1 AS provider_id FROM (VALUES ") + rows +
                                          ") WHERE " + filter));
    return list_ready_provider_id_set(statement);
}

TEST(ReadyProviderIdSetTest, HoldsEachProviderOnce) {
    testing::TempFolder folder;
    Database db = testing::create_database(folder / "t.sqlite");
    EXPECT_EQ(MUST(provider_set(db, "('openai'),('local'),('openai')")), (std::set<std::string>{"local", "openai"}));
    EXPECT_TRUE(MUST(provider_set(db, "('openai')", "0")).empty());
    EXPECT_EQ(provider_set(db, "('openai'),(NULL)").error(), "Invalid column type Null at index: 0, name: provider_id");
    EXPECT_EQ(provider_set(db, "('openai'),(7)").error(), "Invalid column type Integer at index: 0, name: provider_id");
}

}  // namespace
}  // namespace tovik::store
