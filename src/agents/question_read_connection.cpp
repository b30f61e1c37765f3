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

Result<store::Database*> QuestionReadConnection::connection(const std::filesystem::path& data_dir,
                                                            StoreAccess access) {
    Kept& kept = access == StoreAccess::read_only ? m_reads : m_writes;
    if (kept.database &&
        (kept.data_dir != data_dir || !kept.database->is_autocommit() || !still_opens_its_file(*kept.database)))
        kept.database.reset();
    if (!kept.database) {
        auto opened = TRY(open_question_store(data_dir, access));
        // A connection to a file that a restore replaced must never checkpoint when it
        // closes: that would remove the write-ahead log by name, which then belongs to
        // the new file.
        sqlite3_db_config(opened.handle(), SQLITE_DBCONFIG_NO_CKPT_ON_CLOSE, 1, nullptr);
        kept.database = std::move(opened);
        kept.data_dir = data_dir;
    }
    return &*kept.database;
}

void QuestionReadConnection::end_call() {
    for (Kept* kept : {&m_reads, &m_writes})
        if (kept->database && !kept->database->is_autocommit())
            kept->database.reset();
}

}  // namespace tovik::agents
