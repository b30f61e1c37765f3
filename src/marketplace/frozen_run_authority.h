#pragma once
// The one immutable `marketplace_run_authorities` row of a signed run: loading it with
// every check that makes it trustworthy again, and writing it once, in the caller's
// transaction.

#include <optional>
#include <string_view>

#include "marketplace/release_authority.h"
#include "records/marketplace/release_records.h"
#include "records/marketplace/run_authority_records.h"
#include "store/sqlite/database.h"
#include "support/result.h"

namespace tovik::marketplace {

// The largest stored authority text accepted.
constexpr size_t k_largest_authority_text = 6'356'992;

// None when the run has no row. Otherwise the row's text must match its checksum, read,
// belong to the run's worker, plan version and plan snapshot, still match its signed
// release, and its local review must fit the run's plan and its saved receipt; the
// action snapshots are checked again when the authority carries a bundle grant.
Result<std::optional<RunAuthority>> load_frozen_run_authority(store::Database& connection, std::string_view run_id,
                                                              const records::TrustConfiguration& trust);

enum class FreezeMode {
    run_creation,  // the worker's effective installation must be the one prepared
    plain,
};

// Confirms the run's existing row, or freezes one from the worker's current installation
// authority, which must equal `expected` (both none is an unsigned task: none, nothing
// written). Requires: the caller's write transaction when a row may be written.
Result<std::optional<RunAuthority>> freeze_or_confirm_run_authority(
    store::Database& connection, std::string_view run_id, const std::optional<records::PreparedAuthority>& expected,
    const records::TrustConfiguration& trust, FreezeMode mode);

}  // namespace tovik::marketplace
