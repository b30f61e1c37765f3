#pragma once
// The authority a run of a signed marketplace task runs under: frozen once, inside the
// transaction that creates the run, and loaded and verified again before each step.

#include <optional>
#include <string_view>

#include "records/run_authority_records.h"
#include "store/database.h"
#include "support/result.h"

namespace tovik::marketplace {

// The run's frozen authority: the stored one when the run already has it, otherwise
// frozen now from the worker's signed installation. None when the run's worker is not a
// signed installation. Fails with the stored-authority sentences when a stored row does
// not verify. Requires: the caller holds the run-creation transaction when freezing.
Result<std::optional<records::FrozenAuthority>> load_or_freeze_marketplace_run_authority(
    store::Database& connection, std::string_view run_id);

}  // namespace tovik::marketplace
