#pragma once
// Queries that answer a single value or row, for the many yes-or-no, how-many and
// which-one questions the areas ask of the store ("does this worker have a live run?").

#include <cstdint>
#include <optional>
#include <string_view>
#include <type_traits>

#include "store/sqlite/database.h"
#include "store/sqlite/statement.h"
#include "support/result.h"

namespace tovik::store {

// Runs one statement that answers no rows with `args` bound to ?1, ?2, ...; fails with the
// store's text.
template <class... Args>
Result<> execute(Database& connection, std::string_view sql, const Args&... args) {
    Statement statement = TRY(connection.prepare(sql));
    TRY(statement.bind_all(args...));
    return statement.run();
}

// Runs `sql` with `args` bound to ?1, ?2, ... and reads the first column of its first
// row as a truth value (an EXISTS test); a query that answers no row is false.
template <class... Args>
Result<bool> query_bool(Database& connection, std::string_view sql, const Args&... args) {
    Statement statement = TRY(connection.prepare(sql));
    TRY(statement.bind_all(args...));
    if (!TRY(statement.step()))
        return false;
    return statement.row().boolean(0);
}

// Runs `sql` with `args` bound to ?1, ?2, ... and reads the first column of its first
// row as an integer (a COUNT or MAX); a query that answers no row fails.
template <class... Args>
Result<std::int64_t> query_integer(Database& connection, std::string_view sql, const Args&... args) {
    Statement statement = TRY(connection.prepare(sql));
    TRY(statement.bind_all(args...));
    if (!TRY(statement.step()))
        return fail("The store answered no value.");
    return statement.row().integer(0);
}

// Runs `sql` with `args` bound to ?1, ?2, ... and reads its first row with `read` (a
// callable taking const Row& and returning Result<T>); a query that answers no row
// answers nothing.
template <class Reader, class... Args>
auto query_row(Database& connection, std::string_view sql, Reader&& read, const Args&... args)
    -> Result<std::optional<typename std::invoke_result_t<Reader&, const Row&>::value_type>> {
    using Record = typename std::invoke_result_t<Reader&, const Row&>::value_type;
    Statement statement = TRY(connection.prepare(sql));
    TRY(statement.bind_all(args...));
    if (!TRY(statement.step()))
        return std::optional<Record>{};
    return std::optional<Record>(TRY(read(statement.row())));
}

}  // namespace tovik::store
