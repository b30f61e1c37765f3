#pragma once
// The start-up step that removes the files which the program's own folders hold without
// their rows (résumés and media that interrupted work wrote but never recorded), and the
// temporaries of preference saves that were killed before their rename.

#include "store/sqlite/database.h"

namespace tovik::app {

// Runs each area's removal of unrecorded files on `connection`; failures are passed over
// and the start goes on. Main thread, in the setup step of the process that holds the
// single-instance lock, after the store is current. Requires: no transaction open.
void remove_unrecorded_files(store::Database& connection);

}  // namespace tovik::app
