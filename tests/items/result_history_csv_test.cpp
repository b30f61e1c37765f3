/*
 * Checks how a cell of the CSV export is made: needs_formula_guard picks out the fields a
 * spreadsheet could run as a formula, and append_csv_record puts an apostrophe before those and
 * quotes every field.
 */
#include "items/results/result_history_csv.h"

#include <array>

#include <gtest/gtest.h>

namespace tovik::items {
namespace {

TEST(ResultHistoryCsv, FormulaGuard) {
    // Blanks are skipped in search of a formula sign, but a tab guards plain text only as the very
    // first character.
    struct Case {
        std::string field;
        bool guarded;
    } const cases[] = {
        {"=1+1", true},
        {"+1", true},
        {"-1", true},
        {"@SUM", true},
        {"   +x", true},
        {"\u00a0\u3000=x", true},
        {"\x01\u0085=x", true},
        {"\ufeff-x", true},
        {"\tplain", true},
        {"\nplain", true},
        {"\rplain", true},
        {" \tplain", false},
        {"plain = 1", false},
        {"a-b", false},
        {"", false},
        {"   ", false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.field);
        EXPECT_EQ(needs_formula_guard(c.field), c.guarded);
    }
}

TEST(ResultHistoryCsv, RecordsQuoteEveryField) {
    std::string out;
    const std::array<std::string_view, 4> fields = {"a \"b\"", "", "=x", "line\r\nbreak"};
    append_csv_record(out, fields);
    EXPECT_EQ(out, "\"a \"\"b\"\"\",\"\",\"'=x\",\"line\r\nbreak\"\r\n");
}

}  // namespace
}  // namespace tovik::items
