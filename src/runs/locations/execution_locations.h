#pragma once
// Where work may execute and which connections a run may use: the registry compiled into
// the program and the user's connections described in its terms.

#include <vector>

#include <nlohmann/json_fwd.hpp>

#include "records/workers/execution_environment_catalog.h"
#include "store/row_readers/browser_row_readers.h"
#include "support/result.h"

namespace tovik::runs {

// The execution environment catalogue: {executionLocations, executors, connectionTypes,
// schedulerContract, handoffContract, safetyInvariants}, built afresh from constants.
records::ExecutionEnvironmentCatalog cloud_readiness_registry();

// Every browser profile (most recently updated first), then every enabled AI provider
// configuration (oldest first, ties by id), each as a connection descriptor. Opens the
// store through apply_cloud_readiness_schema; fails with the first store failure's text.
Result<std::vector<store::ConnectionDescriptor>> list_universal_connections();

}  // namespace tovik::runs
