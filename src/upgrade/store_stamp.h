#pragma once
// Whether a store is still exactly as this build left it after running the whole upgrade
// list on it, so that a start can leave it untouched. The stamp is a digest of the
// identity of the build's store code (schema_code_identity.h, the same for the window and
// the tool of one build), the store's schema (every object of sqlite_master by type and
// name, with its SQL) and its recorded migration versions, kept in "PRAGMA user_version",
// which no other part of the program uses. Another build of that code, a schema changed by
// anyone, or a version recorded or removed all give another digest, and the next start
// then runs the list again. Beside it "PRAGMA application_id", which no other part of the
// program uses either, keeps a cheap key that lets a start on an unchanged store skip
// reading every object's SQL (store_stamp.cpp).

#include "store/sqlite/database.h"
#include "support/result.h"

namespace tovik::upgrade {

// True when the store carries the stamp of its present state; writes nothing. On a store
// this build stamped and nobody changed since, it reads the header's fields and the
// recorded versions only.
Result<bool> has_current_stamp(store::Database& connection);

// Writes the stamp of the store's present state and its key, unless the stamp is already there. Called after
// the whole list has run successfully; inside the caller's transaction, if one is open,
// the stamp is written with it.
Result<> stamp_as_current(store::Database& connection);

}  // namespace tovik::upgrade
