#pragma once
// The facts the Settings page shows about this build (the AppStatus answer).

#include "records/results/result_views.h"
#include "support/result.h"

namespace tovik::store {

// Work function of get_tovik_system_info. Does not open the database: the path is
// reported whether or not the file exists. Fails only when the data directory cannot be
// located, with that text.
Result<records::AppStatus> get_tovik_system_info();

}  // namespace tovik::store
