#pragma once
// Settling a restored database copy so that nothing in it resumes, retries or publishes
// by itself: workers and campaigns paused, unfinished runs and their parts cancelled
// with a message, agent links and grants withdrawn.

#include "store/sqlite/database.h"
#include "support/result.h"

namespace tovik::data_safety {

// One write transaction on `connection`, without a writers' turn (restored_database.cpp); statements whose table the copy lacks are
// skipped. A failure leaves the copy unchanged and answers the store's text.
Result<> settle_restored_database(store::Database& connection);

}  // namespace tovik::data_safety
