#pragma once
// The eighteen marketing tables: their creation statements, the columns added to them
// after their first release, and the indexes on those added columns. One text serves the
// start-up upgrade list and the marketing opener, which both bring a store up to date.

#include <span>
#include <string_view>

#include "store/sqlite/schema_steps.h"

namespace tovik::marketing::tables {

// Every marketing table with its indexes, each made only when missing: hand-offs and
// their requests first, then profiles, sources and their versions, artifacts, drafts and
// their versions, social connections, publication jobs, workflow executions with their
// items, campaigns with their occurrences and pinned creatives, confirmed facts and the
// grounding audit row.
std::string_view marketing_tables_ddl();

// The columns later added to those tables, in the order they were added: the campaign
// policies, the profile's brand context, the approval reports and originating requests
// of drafts and artifacts, then the confirmed facts' revocation, confirmation,
// structured form, parser version and origin.
std::span<const store::ColumnAddition> marketing_added_columns();

// The partial unique indexes on the originating request of draft and artifact versions.
// Requires: marketing_added_columns() added first, since they index added columns.
std::string_view marketing_origin_indexes_ddl();

}  // namespace tovik::marketing::tables
