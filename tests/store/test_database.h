#pragma once
// A new database file opened by the start-up opener, for tests that need a connection as
// a fixture member.

#include <filesystem>

#include "store/sqlite/connection.h"

namespace tovik::testing {

inline store::Database create_database(const std::filesystem::path& path) {
    return MUST(store::open_database_at(path, store::OpenMode::ReadWriteCreate));
}

}  // namespace tovik::testing
