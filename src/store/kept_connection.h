#pragma once
// A connection that one long-lived thread keeps from one operation to the next, so that an
// operation that runs every few seconds does not open the store and read its whole schema
// each time.

#include <filesystem>
#include <optional>

#include "store/database.h"
#include "support/result.h"

namespace tovik::store {

// Whether the file at the path `database` opened is still the file it has open; false once
// another file was put in its place (a restore) or the file was removed.
bool still_opens_its_file(Database& database);

// Owned and used by one thread. Between operations the connection has no transaction open,
// so it holds no lock and its next transaction reads what other connections committed.
class KeptConnection {
public:
    // The kept connection, or a new one from open_database() when none is kept, the store's
    // path changed, the file at that path is no longer the file the kept one opened, or the
    // last operation left a transaction open. Fails with open_database's text. The pointer
    // stays valid until the next call of connection() or drop().
    Result<Database*> connection();

    // Closes the kept connection, so that the next operation opens a new one: after a
    // failure that may have come from the connection itself.
    void drop();

private:
    std::optional<Database> m_database;
    std::filesystem::path m_path;
};

}  // namespace tovik::store
