#pragma once
// The table of the hosted client: reports of releases saved under their request key
// before they are sent, so a lost answer never loses the message.

#include "store/sqlite/database.h"
#include "support/result.h"

namespace tovik::marketplace::hosted {

// task_marketplace_report_requests, its trigger marketplace_report_request_immutable and
// the index task_marketplace_report_requests_history.
Result<> ensure_marketplace_report_requests_table(store::Database& connection);

}  // namespace tovik::marketplace::hosted
