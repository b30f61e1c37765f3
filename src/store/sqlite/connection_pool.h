#pragma once
// The connections that operations have finished with, kept open for the next operation on
// the same file. A new connection reads the whole schema at its first statement (about two
// milliseconds for this program's store, many times a small read); a kept one has read it
// already. A kept connection is handed to one operation at a time, and only in the state a
// new one would be in: no transaction, no statement in use, the settings of
// open_database_at applied again, and the same file at its path. Only the store's own
// sources include this header.

#include <cstdint>
#include <filesystem>
#include <optional>

#include "store/sqlite/database.h"

namespace tovik::store {

// Which file a connection was opened on: a file put in its place (a restore renames one
// there) is another file, and a connection to the old one is never handed out for it.
struct FileIdentity {
    std::uint64_t device = 0;
    std::uint64_t inode = 0;
    bool operator==(const FileIdentity&) const = default;
};

// Where a connection goes back to when its owner drops it.
struct PoolPlace {
    std::filesystem::path path;
    FileIdentity file;
    std::uint64_t generation = 0;
};

// The identity of the file now at `path`, or nothing when there is none.
std::optional<FileIdentity> file_identity(const std::filesystem::path& path);

// The pool's generation: close_idle_connections moves it on, and a connection opened in an
// older generation is closed when it is dropped.
std::uint64_t pool_generation();

// A kept connection to the file now at `path`, or nothing when none is kept. The caller
// applies the connection settings before using it. Any thread.
std::optional<Database> take_idle_connection(const std::filesystem::path& path);

// Keeps a connection that its owner has dropped, when it is as clean as a new one and the
// pool has room; otherwise it is closed (an open transaction is rolled back first). Called
// by Database when a connection with a pool place is dropped. Any thread.
void keep_idle_connection(Database connection, PoolPlace place);

}  // namespace tovik::store
