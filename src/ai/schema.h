#pragma once
// The AI tables of the store (provider connections, requests, usage, replay records,
// debug snapshots, cancellations, cost reservations, message drafts) and the AI
// migrations 8 to 11. Every statement is idempotent: the step runs at every start.

#include <string_view>

#include "store/sqlite/database.h"
#include "store/sqlite/schema_steps.h"
#include "support/result.h"

namespace tovik::ai {

// Creates the AI tables and columns that are missing, repairs provider connections whose
// address or image default belongs to another provider, and records versions 8 to 11
// with "INSERT OR IGNORE". Runs on the caller's connection and opens no transaction.
Result<> migrate_ai_schema(store::Database& connection);

// The columns of worker_information_requests that the AI step adds when missing: the
// account columns credential_reference and credential_display_name, then the eighteen
// question columns in the order the upgrade list also adds them.
std::span<const store::ColumnAddition> ai_information_request_columns();

// ai_cost_reservations with its three indexes, then its settlement_basis column.
Result<> ensure_ai_cost_reservations_table(store::Database& connection);

}  // namespace tovik::ai
