#pragma once
// The busy timeout each connection of the program has now, kept beside SQLite's own so
// that a writer's turn (writer_turn.h) learns its patience without compiling "PRAGMA
// busy_timeout" at every write transaction: SQLite answers the timeout only through that
// pragma, and compiling it again each time cost a fiftieth of a live step.
//
// The record is what the program set through set_connection_busy_timeout. Every connection
// of the program opens through Database (database.h), which registers it; every timeout the
// program sets goes through this file (connection.h's set_busy_timeout for callers outside
// the store). A "PRAGMA busy_timeout = n" compiled on a connection, by any caller, is
// noticed by the connection's authorizer and makes its record unknown for the rest of its
// life, since the statement may be run again later without being compiled again: such a
// connection, and one the program did not open (nor register), is asked through the pragma
// as before. Only the store's own sources include this header.

#include <chrono>
#include <optional>

struct sqlite3;

namespace tovik::store {

// Registers a connection just opened and watches it for the pragma; until the program sets
// its timeout, it is asked. Allocates; a connection that could not be registered is only
// asked through the pragma. Never fails.
void register_busy_timeout_of(sqlite3* connection) noexcept;

// Forgets the connection's record as it closes (its address may be given to another one).
void forget_busy_timeout_of(sqlite3* connection) noexcept;

// Sets the connection's busy timeout and records it. False when SQLite refused it.
bool set_connection_busy_timeout(sqlite3* connection, std::chrono::milliseconds timeout) noexcept;

// The busy timeout the connection has now: its record, or the pragma's answer for a
// connection whose record is unknown; nothing when neither can be had.
std::optional<std::chrono::milliseconds> connection_busy_timeout(sqlite3* connection) noexcept;

}  // namespace tovik::store
