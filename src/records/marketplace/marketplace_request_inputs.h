#pragma once
// Requests to the hosted marketplace and the local task library: acquiring a release,
// publishing a task as a release, and approving the websites an installed task may use.
// `Acquisition` and `ApprovalInput` refuse unknown keys.

#include <cstdint>
#include <optional>
#include <string>
#include <type_traits>
#include <vector>

#include "records/marketplace/marketplace_records.h"
#include "records/engine/record_declaration.h"

namespace tovik::records {

// Input of `marketplace_purchase` and `marketplace_acquire_download`: one release to buy
// through a sandbox checkout or to download.
struct Acquisition {
    std::optional<SandboxPrice> price;  // the price the user accepted
    std::string release_id;
    std::string package_id;
    uint32_t version = 0;
    std::string digest;          // of the release the user reviewed
    std::string license_digest;  // of the licence the user accepted
    std::string account_id;
};

// Input of `publish_task_to_marketplace`.
struct PublishMarketplaceTaskInput {
    std::optional<std::string> setup_notes;
    std::string worker_id;
    std::optional<std::string> package_id;  // the entry the release revises; none for new
    std::optional<uint32_t> expected_version;
    std::optional<std::string> release_notes;
    std::optional<std::string> name;
    std::optional<std::string> summary;
    std::optional<std::string> category;
};

// Input of `approve_task_website_permissions`.
struct ApprovalInput {
    std::string task_id;
    std::vector<std::string> additional_origins;  // in the given order, repeats kept
    std::string expected_review_digest;
    bool confirmed = false;
};

const RecordSpec& record_spec(std::type_identity<Acquisition>);
const RecordSpec& record_spec(std::type_identity<PublishMarketplaceTaskInput>);
const RecordSpec& record_spec(std::type_identity<ApprovalInput>);

}  // namespace tovik::records
