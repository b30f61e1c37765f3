/*
 * Checks how a Statement binds parameters, how a Row hands out its columns and what text a failure
 * carries. The accessor table goes through read_one, which selects one SQL expression, steps to
 * its row and turns the value or the error into a string. The other tests prepare their own
 * statements on the fixture's database. A row is read only after a step has returned true.
 */
#include <gtest/gtest.h>

#include <functional>
#include <optional>
#include <string>

#include "store/sqlite/connection.h"
#include "store/sqlite/statement.h"
#include "store/temp_folder.h"
#include "store/test_database.h"

namespace tovik::store {
namespace {


// One accessor applied to column 0 of "SELECT <expression> AS title", rendered as text so
// that successes and failures fit one table.
struct AccessorCase {
    const char* name;
    // Pasted into the SELECT as it stands, so a text value needs its own SQL quotes: 'abc' is a
    // text and 5 an integer.
    const char* expression;
    std::function<Result<std::string>(const Row&)> read;
    std::string expected;
};

// The prefix keeps a present text apart from an absent one, even if the text itself were "none".
std::string show(std::optional<std::string> value) {
    return value ? "text:" + *value : "none";
}

// TRY hands a failed read straight back to the caller, so these helpers format only values that
// were read.
Result<std::string> as_text(const Row& row) { return TRY(row.text(0)); }
Result<std::string> as_optional_text(const Row& row) { return show(TRY(row.optional_text(0))); }
Result<std::string> as_integer(const Row& row) { return std::to_string(TRY(row.integer(0))); }
Result<std::string> as_optional_integer(const Row& row) {
    auto value = TRY(row.optional_integer(0));
    return value ? std::to_string(*value) : "none";
}
Result<std::string> as_boolean(const Row& row) { return TRY(row.boolean(0)) ? "true" : "false"; }
Result<std::string> as_u32(const Row& row) {
    auto value = TRY(row.optional_u32(0));
    return value ? std::to_string(*value) : "none";
}
// std::to_string writes six decimals, which is why the table expects 2.500000 for 2.5.
Result<std::string> as_real(const Row& row) {
    auto value = TRY(row.optional_real(0));
    return value ? std::to_string(*value) : "none";
}

class StatementTest : public ::testing::Test {
protected:
    // The folder is declared before the database that lives in it, so it is built first and
    // destroyed last.
    testing::TempFolder folder;
    Database db = testing::create_database(folder / "t.sqlite");

    std::string read_one(const char* expression,
                         const std::function<Result<std::string>(const Row&)>& read) {
        // The alias fixes the column name that the error messages quote, as in "name: title".
        Statement statement = MUST(db.prepare(std::string("SELECT ") + expression + " AS title"));
        EXPECT_TRUE(MUST(statement.step()));
        // The row is read while the statement is still alive, and the result is a string of its
        // own that can outlast it.
        auto result = read(statement.row());
        return result ? *result : "error:" + result.error();
    }
};

// The accessors go by the storage class of the value and do not parse or round: the text '5' is no
// integer and neither is the real 1.0. Two crossings are allowed: a blob of valid UTF-8 reads as
// text, and an integer reads as a real, 3 giving 3.000000. A boolean is any integer, with only 0
// false. The plain accessors refuse NULL, where the optional ones return nothing. The u32 range
// ends at 4294967295, so one more is an error and does not wrap to 0.
TEST_F(StatementTest, AccessorsAcceptOnlyTheirStorageClasses) {
    const AccessorCase cases[] = {
        {"text", "'abc'", as_text, "abc"},
        {"empty text", "''", as_text, ""},
        {"text from null", "NULL", as_text, "error:Invalid column type Null at index: 0, name: title"},
        {"text from integer", "5", as_text,
         "error:Invalid column type Integer at index: 0, name: title"},
        // A text left as a BLOB (a column of TEXT affinity keeps one as written) is its text.
        {"text from blob", "X'41'", as_text, "A"},
        {"text from blob not utf-8", "X'FF'", as_text,
         "error:Conversion error from type Blob at index: 0, name: title, invalid utf-8 sequence"},
        {"optional text from blob", "X'41'", as_optional_text, "text:A"},
        {"text not utf-8", "CAST(X'FF' AS TEXT)", as_text,
         "error:Conversion error from type Text at index: 0, name: title, invalid utf-8 sequence"},
        {"optional text null", "NULL", as_optional_text, "none"},
        {"optional text", "'x'", as_optional_text, "text:x"},
        {"optional text from real", "1.5", as_optional_text,
         "error:Invalid column type Real at index: 0, name: title"},
        {"integer", "-7", as_integer, "-7"},
        {"integer from real", "1.0", as_integer,
         "error:Invalid column type Real at index: 0, name: title"},
        {"integer from null", "NULL", as_integer,
         "error:Invalid column type Null at index: 0, name: title"},
        {"integer from numeric text", "'5'", as_integer,
         "error:Invalid column type Text at index: 0, name: title"},
        {"optional integer null", "NULL", as_optional_integer, "none"},
        {"boolean zero", "0", as_boolean, "false"},
        {"boolean one", "1", as_boolean, "true"},
        {"boolean two", "2", as_boolean, "true"},
        {"boolean minus one", "-1", as_boolean, "true"},
        {"boolean from real", "1.0", as_boolean,
         "error:Invalid column type Real at index: 0, name: title"},
        {"boolean from null", "NULL", as_boolean,
         "error:Invalid column type Null at index: 0, name: title"},
        {"u32 largest", "4294967295", as_u32, "4294967295"},
        {"u32 null", "NULL", as_u32, "none"},
        {"u32 negative", "-1", as_u32, "error:Integer -1 out of range at index 0"},
        {"u32 too large", "4294967296", as_u32, "error:Integer 4294967296 out of range at index 0"},
        {"u32 from text", "'1'", as_u32, "error:Invalid column type Text at index: 0, name: title"},
        {"real", "2.5", as_real, "2.500000"},
        {"real from integer", "3", as_real, "3.000000"},
        {"real null", "NULL", as_real, "none"},
        {"real from text", "'2.5'", as_real, "error:Invalid column type Text at index: 0, name: title"},
    };
    for (const AccessorCase& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(read_one(c.expression, c.read), c.expected);
    }
}

// SQLite leaves the result of reading a column outside the row undefined, so the index has to be
// checked before the value is fetched, on both sides of the range.
TEST_F(StatementTest, ColumnOutsideTheStatementIsAnIndexError) {
    Statement statement = MUST(db.prepare("SELECT 1"));
    ASSERT_TRUE(MUST(statement.step()));
    EXPECT_EQ(statement.row().text(5).error(), "Invalid column index: 5");
    EXPECT_EQ(statement.row().integer(-1).error(), "Invalid column index: -1");
}

TEST_F(StatementTest, BindsEveryParameterKind) {
    // Seven parameters give eight columns, because ?2 is used twice: once for its type and once
    // for its value, which shows the empty text came through as empty.
    Statement statement = MUST(db.prepare(
        "SELECT typeof(?1), typeof(?2), typeof(?3), typeof(?4), typeof(?5), ?6, ?7, ?2"));
    // An optional without a value binds NULL, just like a bare std::nullopt; one with a value
    // binds that value.
    std::optional<std::string_view> absent;
    std::optional<std::string_view> present = "p";
    ASSERT_TRUE(statement.bind_all(std::int64_t{5}, std::string(""), 1.5, absent, std::nullopt,
                                   true, present));
    ASSERT_TRUE(MUST(statement.step()));
    Row row = statement.row();
    // An empty text is text, not NULL.
    EXPECT_EQ(MUST(row.text(0)), "integer");
    EXPECT_EQ(MUST(row.text(1)), "text");
    EXPECT_EQ(MUST(row.text(2)), "real");
    EXPECT_EQ(MUST(row.text(3)), "null");
    EXPECT_EQ(MUST(row.text(4)), "null");
    // SQLite has no boolean storage class, so true comes back as the integer 1.
    EXPECT_EQ(MUST(row.integer(5)), 1);
    EXPECT_EQ(MUST(row.text(6)), "p");
    EXPECT_EQ(MUST(row.text(7)), "");
}

TEST_F(StatementTest, ListingFailsWholeOnOneBadRowAndKeepsOrder) {
    MUST(db.execute_batch("CREATE TABLE t(n INTEGER, label TEXT);"
                          "INSERT INTO t VALUES (1,'a'),(2,'b'),(3,NULL),(4,'d');"));
    auto read_label = [](const Row& row) { return row.text(1); };

    // Leaving out row 3, the one with the NULL label, lets the list succeed: rows 4, 2 and 1 give
    // d, b, a.
    Statement good = MUST(db.prepare("SELECT n, label FROM t WHERE n <> 3 ORDER BY n DESC"));
    EXPECT_EQ(MUST(list_rows(good, read_label)), (std::vector<std::string>{"d", "b", "a"}));

    // Rows 1 and 2 read well before row 3 fails, yet the caller gets the error and no partial
    // list.
    Statement bad = MUST(db.prepare("SELECT n, label FROM t ORDER BY n"));
    EXPECT_EQ(list_rows(bad, read_label).error(),
              "Invalid column type Null at index: 1, name: label");

    // No matching rows is a success with an empty list, not an error.
    Statement none = MUST(db.prepare("SELECT n, label FROM t WHERE n > 10"));
    EXPECT_TRUE(MUST(list_rows(none, read_label)).empty());
}

TEST_F(StatementTest, FailuresCarrySqliteOwnText) {
    EXPECT_EQ(db.prepare("SELECT * FROM nowhere").error(), "no such table: nowhere");
    // The trigger refuses the id b with a message of its own, to show that RAISE text arrives
    // unchanged, as a constraint's message does.
    MUST(db.execute_batch("CREATE TABLE u(id TEXT PRIMARY KEY);"
                          "CREATE TRIGGER no_b BEFORE INSERT ON u WHEN NEW.id = 'b' "
                          "BEGIN SELECT RAISE(ABORT, 'No b here'); END;"));
    MUST(db.execute("INSERT INTO u VALUES ('a')"));
    EXPECT_EQ(db.execute("INSERT INTO u VALUES ('a')").error(), "UNIQUE constraint failed: u.id");
    EXPECT_EQ(db.execute("INSERT INTO u VALUES ('b')").error(), "No b here");
    // The first insert adds c, the second collides with the a already there, and the third is not
    // run.
    EXPECT_EQ(db.execute_batch("INSERT INTO u VALUES ('c'); INSERT INTO u VALUES ('a');"
                               "INSERT INTO u VALUES ('d');")
                  .error(),
              "UNIQUE constraint failed: u.id");
    // A batch stops at its first failure; what ran before it stays.
    Statement count = MUST(db.prepare("SELECT group_concat(id, '') FROM u"));
    // Only a and c are left: b was stopped by the trigger and d was never reached.
    ASSERT_TRUE(MUST(count.step()));
    EXPECT_EQ(MUST(count.row().text(0)), "ac");
}

}  // namespace
}  // namespace tovik::store
