#pragma once
// A compact copy of a store that holds its read of the live store only for a copy of its
// pages, and work on a connection that a caller's stop can end between steps.

#include <cstdint>
#include <filesystem>

#include "support/result.h"

namespace tovik::store {

class Database;

// Asked between the steps of stoppable work: true once the work should end. Called on the
// thread that does the work; must not fail.
using StopAsked = bool (*)();

// The text of stoppable work that ended because `stop` said so, of kind ErrorKind::closing.
inline constexpr const char* work_stopped_text = "The work was stopped because Tovik is ending.";

// From now until the connection closes, every statement of `database` ends with
// work_stopped_text (ErrorKind::closing) once `stop` answers true; it is asked every few
// thousand steps of SQLite's machine. Any thread that owns the connection.
void stop_statements_when(Database& database, StopAsked stop);

// How far the live store's log may grow while a copy's read keeps it from being
// checkpointed: four times its limit (k_write_ahead_log_limit_bytes, 16 MiB), or by 48 MiB
// from what it was as the read began when another program's reader already kept it larger.
// A copy that finds it larger between two steps lets go of its read, has the log
// checkpointed, and starts again, at most k_copy_attempts times in all.
inline constexpr std::int64_t k_copy_log_bound_bytes = 64 * 1024 * 1024;
inline constexpr int k_copy_attempts = 3;
// What a copy answers (ErrorKind::busy) when writers outran every attempt.
inline constexpr const char* copy_log_bound_text =
    "Tovik's tasks are writing to its data faster than a backup can copy it. Try again when less is running.";

// Writes a compact copy of the main database of `live` (a connection of its own, read-only
// is enough) into the new file `copy`, as "VACUUM INTO" writes it, from the store as it
// stood at one moment. The live store is read for no longer than a copy of its pages into
// `pages` (a new file, removed again with the files SQLite made beside it before this
// answers, whatever it answers), one step of a few hundred pages after another in one read
// transaction, so that the log of the live store can be checkpointed and kept within its
// limit again while `pages` is compacted into `copy`; a read that meets a log larger than
// k_copy_log_bound_bytes ends and the copy starts again (copy_log_bound_text once
// k_copy_attempts have met it), so the log stays within that bound, and a step's writes
// beyond it, while a backup reads the store. While it reads, the copy takes the writers'
// turns of the store (writer_turn.h) in slices of a fifth of a second, so that the
// program's own writers, however fast they write, each make about one transaction between
// two slices and never outrun it. `live` waits for the store's locks
// as its busy timeout says. `stop` is asked between the steps: once it answers true the
// copy ends with work_stopped_text. Store failures answer the store's text. Requires:
// neither `pages` nor `copy` exists; `live` has no transaction open.
Result<> copy_store_compactly(Database& live, const std::filesystem::path& pages, const std::filesystem::path& copy,
                              StopAsked stop);

}  // namespace tovik::store
