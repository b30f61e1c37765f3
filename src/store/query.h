#pragma once
// Queries that answer a single value, for the many yes-or-no and how-many questions the
// areas ask of the store ("does this worker have a live run?").

#include <cstdint>
#include <string_view>

#include "store/database.h"
#include "store/statement.h"
#include "support/result.h"

namespace tovik::store {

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

}  // namespace tovik::store
