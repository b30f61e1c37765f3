#pragma once
// The installation review of a library release: what it is, what it may do and on which
// websites, and what changed since the release the user already has (the one installed
// on a given worker, proved against its recorded fingerprint, or else the highest earlier
// active version). Reads only.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include <nlohmann/json_fwd.hpp>

#include "records/marketplace/portable_task.h"
#include "store/sqlite/database.h"
#include "support/result.h"

namespace tovik::marketplace {

// What a release's task is and does, as every installation review shows it: name,
// purpose, category, notes, setup, reusable interface, evidence, steps, bundled workers,
// the task of its repeated actions and its derived `scope`. Pure.
nlohmann::json release_content_review(const records::PortableMarketplaceTask& task);

// The signed source of a release: null without a signed receipt, else {kind
// "signed_marketplace", scope {websites, capabilities}, license, releaseId, keyId} of
// the verified receipt. Fails with the verification's sentence.
Result<nlohmann::json> load_signed_release_source(store::Database& connection, std::string_view package_id,
                                                  uint32_t version);

// The review object on the caller's connection. Fails (no review) when the release
// cannot be loaded, a signed source cannot be read, the worker did not come from this
// package ("This task did not come from the selected listing.") or a query fails; a
// previous release that cannot be had only sets `comparisonError`.
Result<nlohmann::json> review_release_against_fingerprints(store::Database& connection, std::string_view package_id,
                                                           uint32_t version,
                                                           const std::optional<std::string>& installed_worker_id);

// The local review of what the user changed on `worker_id` since it was installed from
// `package_id` (its installationReview), with `current` as the creator's newer side:
// {available: false} when the installed release cannot be read back as it was installed.
// Fails when the worker did not come from this package or a query fails.
Result<nlohmann::json> installed_task_review(store::Database& connection, std::string_view package_id,
                                             const std::string& worker_id,
                                             const records::PortableMarketplaceTask& current);

// What an update from the release installed on `worker_id` to `current` changes in the
// task: {changes (the release change lines), addedSetup, removedSetup (setup requirement
// keys)}, or null when the installed release cannot be read back as it was installed.
// Fails when the worker did not come from this package or a query fails.
Result<nlohmann::json> installed_release_changes(store::Database& connection, std::string_view package_id,
                                                 const std::string& worker_id,
                                                 const records::PortableMarketplaceTask& current);

// The command's work: the review inside one deferred transaction on its own connection,
// so all its reads see one state of the store.
Result<nlohmann::json> get_marketplace_release(std::string_view package_id, uint32_t version,
                                               const std::optional<std::string>& installed_worker_id);

}  // namespace tovik::marketplace
