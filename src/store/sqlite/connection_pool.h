#pragma once
// The connections that operations have finished with, kept open for the next operation on
// the same file. A new connection reads the whole schema at its first statement (about two
// milliseconds for this program's store, many times a small read); a kept one has read it
// already. A kept connection is handed to one operation at a time, and only in the state a
// new one would be in: no transaction, no statement in use, no temporary object, on the
// same file at its path, with its busy timeout and foreign-key switch set again by
// open_database_at (its page cache keeps the size it was opened with: an operation that
// changes the size sets it back before it lets go). Outside the store, only the give-back
// of idle memory (ipc/idle_memory.h) and the store's tests include this header.

#include <cstdint>
#include <filesystem>
#include <optional>

#include "store/sqlite/database.h"
#include "support/result.h"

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

// The identity of the store file now at `path` from one look at it, or nothing when there
// is none; fails with store_with_second_name_text (database.h) when the file, or one that
// SQLite opens beside it, has more than one name, as refuse_store_with_second_name does.
Result<std::optional<FileIdentity>> identity_of_store_file(const std::filesystem::path& path);

// A kept connection to the file at `path` whose identity the caller has just looked at
// (`file`), or nothing when none is kept. The caller applies the connection settings before
// using it. Any thread.
std::optional<Database> take_idle_connection(const std::filesystem::path& path, const FileIdentity& file);

// Keeps a connection that its owner has dropped, when it is as clean as a new one and the
// pool has room; otherwise it is closed (an open transaction is rolled back first). Called
// by Database when a connection with a pool place is dropped. Any thread.
void keep_idle_connection(Database connection, PoolPlace place);

// Lets each kept connection give its page cache back to the heap: a burst of large reads
// leaves every connection it used holding up to its cache's size (32 MiB), which nothing
// else frees while it waits for the next operation. The connections stay open with their
// schema and statements; the next operation reads its pages from the file again. Takes the
// pool's lock while it goes through them, so call it when the program is idle (ipc's
// give-back of idle memory does). Allocates nothing. Any thread.
void release_idle_connection_memory() noexcept;

}  // namespace tovik::store
