#pragma once
// What a windowed start looks at before it prepares the store: whether another program
// holds the store now (a sqlite3 shell in a transaction, a backup tool, another process of
// this program in a long write), and whether the store needs this version's upgrade, so
// that the start waits while the store is only held and tells the person what it waits
// for, rather than failing with the store's "database is locked" or announcing an upgrade
// that is not running.

#include <chrono>

#include "support/result.h"

namespace tovik::app {

// The line and notice of a start that waits for another program to let go of the store.
inline constexpr const char* store_held_notice_text =
    "Tovik is waiting for another program that is using its data. Tovik opens as soon as that program lets go "
    "of it.";

// Whether the store's write lock could be taken within `wait`: true when it was (it is
// let go of at once, nothing written) or when there is no store file yet; false when
// another connection held the store for all of `wait`. Fails with the store's text for
// anything else. Any thread.
Result<bool> store_write_lock_free(std::chrono::milliseconds wait);

// Whether the store file exists and lacks the stamp of this version's completed upgrade
// (upgrade/store_stamp.h), so that preparing it runs the upgrade list. Reads three
// statements, writes nothing; fails as busy (ErrorKind::busy) when another connection
// keeps readers out for the store's busy timeout. Any thread.
Result<bool> store_needs_upgrade();

}  // namespace tovik::app
