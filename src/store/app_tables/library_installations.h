#pragma once
// Whether a worker was installed from the task library: the one question the AI account
// rules, the step settings and the readiness checks all ask of `task_library_installations`;
// the installation itself as the task page shows it, with the signed pack or bundle it came
// in; and whether the worker keeps a marketplace publisher's licence.

#include <string_view>

#include <nlohmann/json_fwd.hpp>

#include "store/sqlite/database.h"
#include "support/result.h"

namespace tovik::store {

// True when a library installation row names `worker_id`; the store's text on failure.
// Reads on the caller's connection (one index probe), inside its transaction if any.
Result<bool> worker_has_library_installation(Database& connection, std::string_view worker_id);

// The worker's library installation as {packageId, packageVersion, reviewedDigest,
// installedAt, latestVersion (the newest active version of the package, null when none),
// trialSourceWorkerId (the worker it is a version trial for, null when none)}; null when
// the worker has no installation. Reads by keys on the caller's connection.
Result<nlohmann::json> load_library_origin(Database& connection, std::string_view worker_id);

// The signed pack that installed the worker as {packageId, version, releaseId, digest,
// name} of its pack receipt; null when the worker's installed release is no member of an
// imported signed pack. Reads by keys on the caller's connection.
Result<nlohmann::json> load_signed_pack_origin(Database& connection, std::string_view worker_id);

// The signed bundle the worker was installed with as one of its members, as
// {packageVersion, packageName, parentWorkerId, license (the licence the signed receipt
// accepted)}; the earliest membership when a worker has several; null when the worker is
// no member of an imported signed bundle. Reads by keys on the caller's connection.
Result<nlohmann::json> load_worker_bundle_membership(Database& connection, std::string_view worker_id);

// True when `worker_id` is in marketplace_publisher_workers (installed from a downloaded or
// hosted release, or as a child of a signed bundle) or in marketplace_legacy_worker_holds;
// the store's text on failure. Such a worker may not be published to the library as the
// user's own. Reads by keys on the caller's connection.
Result<bool> is_marketplace_publisher_worker(Database& connection, std::string_view worker_id);

}  // namespace tovik::store
