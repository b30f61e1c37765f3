#include <gtest/gtest.h>

#include "upgrade/added_columns.h"

namespace tovik::upgrade {
namespace {

constexpr ColumnAddition additions[] = {
    {"runs", "plan_id", "TEXT"},
    {"runs", "mode", "TEXT NOT NULL DEFAULT 'a,(b)'"},
    {"steps", "label", "TEXT"},
    {"notes", "body", "TEXT"},
};

TEST(AddedColumnsTest, CreatedTablesTakeTheirLaterColumnsBeforeTheirConstraints) {
    struct Case {
        const char* name;
        const char* batch;
        const char* expected;
    };
    const Case cases[] = {
        {"after the last column",
         "CREATE TABLE IF NOT EXISTS runs (\n    id TEXT PRIMARY KEY,\n    note TEXT DEFAULT 'x,)'\n);",
         "CREATE TABLE IF NOT EXISTS runs (\n    id TEXT PRIMARY KEY,\n    note TEXT DEFAULT 'x,)',\n    plan_id "
         "TEXT,\n    mode TEXT NOT NULL DEFAULT 'a,(b)'\n);"},
        {"before the table constraints",
         "CREATE TABLE IF NOT EXISTS runs (id TEXT, worker TEXT CHECK (worker <> ''), FOREIGN KEY (worker) "
         "REFERENCES w(id), UNIQUE (id))",
         "CREATE TABLE IF NOT EXISTS runs (id TEXT, worker TEXT CHECK (worker <> ''), plan_id TEXT,\n    mode TEXT "
         "NOT NULL DEFAULT 'a,(b)',\n    FOREIGN KEY (worker) REFERENCES w(id), UNIQUE (id))"},
        {"a column the table already has is not added again",
         "CREATE TABLE IF NOT EXISTS steps (id TEXT, label TEXT NOT NULL);",
         "CREATE TABLE IF NOT EXISTS steps (id TEXT, label TEXT NOT NULL);"},
        {"every table of the batch, others and indexes untouched",
         "CREATE TABLE IF NOT EXISTS other (id TEXT);\nCREATE INDEX IF NOT EXISTS i ON steps(id);\n"
         "CREATE TABLE IF NOT EXISTS steps (id TEXT);\nCREATE TABLE IF NOT EXISTS notes (id TEXT);",
         "CREATE TABLE IF NOT EXISTS other (id TEXT);\nCREATE INDEX IF NOT EXISTS i ON steps(id);\n"
         "CREATE TABLE IF NOT EXISTS steps (id TEXT,\n    label TEXT);\nCREATE TABLE IF NOT EXISTS notes (id "
         "TEXT,\n    body TEXT);"},
        {"a table name that only begins like one of them",
         "CREATE TABLE IF NOT EXISTS runs_archive (id TEXT);", "CREATE TABLE IF NOT EXISTS runs_archive (id TEXT);"},
        {"a statement that does not close is left alone", "CREATE TABLE IF NOT EXISTS runs (id TEXT",
         "CREATE TABLE IF NOT EXISTS runs (id TEXT"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(with_added_columns(c.batch, additions), c.expected);
    }
}

}  // namespace
}  // namespace tovik::upgrade
