#pragma once
// Single-row reads of a signed installation's stored records: the run's plan identity,
// the library package, the signed receipt, the signed plan binding and the local website
// review with its saved receipt. Each reads on the caller's connection and changes
// nothing; store failures come back as the store's own text.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "records/marketplace/run_authority_records.h"
#include "store/sqlite/database.h"
#include "support/result.h"

namespace tovik::marketplace {

struct RunPlanIdentity {
    std::string worker_id;
    std::optional<std::string> plan_version_id;
    std::optional<std::string> plan_json_snapshot;
};

struct SignedReceipt {
    std::string signed_json;
    std::string review_digest;
    std::string accepted_license_digest;
};

struct MarketplacePackageRow {
    std::string visibility;
    std::string package_json;
};

struct SignedPlanBinding {
    std::string worker_id;
    std::string package_id;
    uint32_t package_version = 0;
    std::string payload_digest;
    std::string review_digest;
    std::string license_digest;
    std::string creator_id;
};

// "This installed task is missing its original library package."
std::string missing_library_package_error();

// The run's worker, plan version and plan snapshot; "The run is missing its task and
// plan identity." when the run does not exist.
Result<RunPlanIdentity> load_run_plan_identity(store::Database& connection, std::string_view run_id);

// The run's worker alone, with the same failure. Reads no plan snapshot, whose length
// grows with the plan's: what a check that needs only the worker reads at each step.
Result<std::string> load_run_worker_id(store::Database& connection, std::string_view run_id);

// True when the worker has signed plan bindings but `plan_version_id` is not one of its
// saved plan versions (none is never one).
Result<bool> signed_plan_binding_missing(store::Database& connection, std::string_view worker_id,
                                         const std::optional<std::string>& plan_version_id);

// A missing row fails with `missing_library_package_error`.
Result<MarketplacePackageRow> read_marketplace_package_row(store::Database& connection, std::string_view package_id,
                                                           uint32_t package_version);

Result<std::optional<SignedReceipt>> read_signed_receipt_row(store::Database& connection,
                                                             std::string_view package_id, uint32_t package_version);

Result<std::optional<SignedPlanBinding>> load_signed_plan_binding(store::Database& connection,
                                                                  std::string_view worker_id,
                                                                  std::string_view plan_version_id);

// The worker's current website review when it was made for this installation's worker
// and signed payload; none when there is none, it does not read, or it was made for
// another release.
Result<std::optional<records::LocalReview>> load_current_website_review(store::Database& connection,
                                                                        const records::PreparedAuthority& authority);

// Nothing when the review's saved receipt exists, reads and is the same review.
Result<> check_local_review_receipt(store::Database& connection, const records::LocalReview& review);

}  // namespace tovik::marketplace
