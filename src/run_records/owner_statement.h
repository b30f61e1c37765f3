#pragma once
// How the owner's sources run one write: on the caller's connection, inside whatever
// transaction the caller holds, answering the rows it changed. Private to run_records/.

#include <cstdint>
#include <string_view>

#include "store/sqlite/database.h"
#include "store/sqlite/statement.h"
#include "support/result.h"

namespace tovik::run_records::detail {

template <class... Args>
Result<std::int64_t> write(store::Database& connection, std::string_view sql, const Args&... args) {
    store::Statement statement = TRY(connection.prepare(sql));
    TRY(statement.bind_all(args...));
    TRY(statement.run());
    return connection.changes();
}

}  // namespace tovik::run_records::detail
