#include "store/kept_connection.h"

#include <sqlite3.h>

#include "store/connection.h"

namespace tovik::store {

bool still_opens_its_file(Database& database) {
    // SQLite compares the file it has open with the one the path names now.
    int moved = 1;
    return sqlite3_file_control(database.handle(), "main", SQLITE_FCNTL_HAS_MOVED, &moved) == SQLITE_OK &&
           moved == 0;
}

Result<Database*> KeptConnection::connection() {
    auto path = TRY(database_file_path());
    if (m_database && (m_path != path || !m_database->is_autocommit() || !still_opens_its_file(*m_database)))
        m_database.reset();
    if (!m_database) {
        m_database = TRY(open_database_at(path, OpenMode::ReadWrite));
        m_path = std::move(path);
    }
    return &*m_database;
}

void KeptConnection::drop() { m_database.reset(); }

}  // namespace tovik::store
