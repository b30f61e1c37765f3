#pragma once
// The answer records of the workspace commands, described once as tables of columns: each
// table drives the SELECT list and INSERT statement of its record kind, the reading of a
// row and the writing of the answer. Answers keep the columns' order (snake_case keys, an
// absent value as null), which is why they are written as text rather than as JSON values,
// whose keys would be sorted.

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "platform/shell/invoke_call.h"
#include "store/sqlite/database.h"
#include "store/sqlite/statement.h"
#include "support/result.h"

namespace tovik::workspace {

// How a column is read: a NULL where the kind allows none fails the row with the store's
// conversion text; a real column also takes an integer.
enum class ColumnKind { text, optional_text, integer, optional_integer, optional_real };

struct Column {
    std::string_view key;  // the column name, and the answer's key
    ColumnKind kind;
};

struct RecordTable {
    std::string_view table;
    std::span<const Column> columns;
};

// One value per column, in the table's order; monostate is null.
using FieldValue = std::variant<std::monostate, std::int64_t, double, std::string>;
using RecordValues = std::vector<FieldValue>;

FieldValue field(const std::optional<std::string>& value);
FieldValue field(const std::optional<double>& value);
FieldValue field(const std::optional<std::int64_t>& value);

// "id, name, ..." with each name after `qualifier` and a dot when one is given.
std::string select_list(const RecordTable& table, std::string_view qualifier = {});

// Inserts `values` as one row with every column of the table, followed by `conflict`
// (an ON CONFLICT clause, or nothing). Fails with the store's text.
Result<> insert_record(store::Database& connection, const RecordTable& table, const RecordValues& values,
                       std::string_view conflict = {});

Result<RecordValues> read_record(const store::Row& row, const RecordTable& table);

// The answer of one record.
platform::shell::AnswerBody record_answer(const RecordTable& table, const RecordValues& values);

// Runs `sql` (its columns those of `table`, in order) with `args` bound to ?1, ?2, ... and
// answers every row, in the query's order, as an array. A failing row fails the whole list.
template <class... Args>
Result<platform::shell::AnswerBody> list_answer(store::Database& connection, const RecordTable& table,
                                                std::string_view sql, const Args&... args);

// Runs `sql` as above and answers its first row; a query that finds none answers null
// (`NoRow::null`) or fails with the store's "Query returned no rows" (`NoRow::fail`).
enum class NoRow { null, fail };
template <class... Args>
Result<platform::shell::AnswerBody> row_answer(store::Database& connection, const RecordTable& table, NoRow no_row,
                                               std::string_view sql, const Args&... args);

// -- implementation of the templates --

std::string list_text(const RecordTable& table, const std::vector<RecordValues>& rows);
inline constexpr const char* no_rows_text = "Query returned no rows";

template <class... Args>
Result<platform::shell::AnswerBody> list_answer(store::Database& connection, const RecordTable& table,
                                                std::string_view sql, const Args&... args) {
    store::Statement statement = TRY(connection.prepare(sql));
    TRY(statement.bind_all(args...));
    auto rows = TRY(store::list_rows(statement, [&](const store::Row& row) { return read_record(row, table); }));
    return platform::shell::AnswerBody::from_text(list_text(table, rows));
}

template <class... Args>
Result<platform::shell::AnswerBody> row_answer(store::Database& connection, const RecordTable& table, NoRow no_row,
                                               std::string_view sql, const Args&... args) {
    store::Statement statement = TRY(connection.prepare(sql));
    TRY(statement.bind_all(args...));
    if (!TRY(statement.step())) {
        if (no_row == NoRow::fail)
            return fail(no_rows_text);
        return platform::shell::AnswerBody();
    }
    return record_answer(table, TRY(read_record(statement.row(), table)));
}

}  // namespace tovik::workspace
