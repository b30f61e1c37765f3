#include "agents/question_read_connection.h"

#include <sqlite3.h>

#include "agents/question_sharing.h"

namespace tovik::agents {

namespace {

// SQLite compares the inode that the connection opened with the one the path names now.
bool still_opens_its_file(store::Database& database) {
    int moved = 1;
    return sqlite3_file_control(database.handle(), "main", SQLITE_FCNTL_HAS_MOVED, &moved) == SQLITE_OK &&
           moved == 0;
}

}  // namespace

Result<store::Database*> QuestionReadConnection::connection(const std::filesystem::path& data_dir) {
    if (m_database && (m_data_dir != data_dir || !m_database->is_autocommit() || !still_opens_its_file(*m_database)))
        m_database.reset();
    if (!m_database) {
        auto opened = TRY(open_question_store(data_dir, StoreAccess::read_only));
        // A connection to a file that a restore replaced must never checkpoint when it
        // closes: that would remove the write-ahead log by name, which then belongs to
        // the new file.
        sqlite3_db_config(opened.handle(), SQLITE_DBCONFIG_NO_CKPT_ON_CLOSE, 1, nullptr);
        m_database = std::move(opened);
        m_data_dir = data_dir;
    }
    return &*m_database;
}

void QuestionReadConnection::end_call() {
    if (m_database && !m_database->is_autocommit())
        m_database.reset();
}

}  // namespace tovik::agents
