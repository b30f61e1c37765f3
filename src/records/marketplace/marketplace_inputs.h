#pragma once
// The command inputs of the hosted marketplace that are also saved in its request
// journals and read back from there: a release submission, a report, and a moderator's
// decision. All three refuse keys they do not declare.

#include <cstdint>
#include <optional>
#include <string>
#include <type_traits>

#include "records/marketplace/marketplace_records.h"
#include "records/engine/record_declaration.h"

namespace tovik::records {

// One version of a library task offered to the marketplace, as a new listing or as the
// next version of an existing one.
struct SubmissionInput {
    std::string account_id;
    std::string local_package_id;
    uint32_t local_version = 0;
    std::string local_digest;  // of the local version as the creator reviewed it
    std::string license;
    std::optional<uint32_t> price_minor;          // none: a free release
    std::optional<std::string> remote_package_id;  // none: a new listing
    uint32_t expected_remote_version = 0;          // 0 for a new listing
};

// A user's report of a release to the moderators.
struct ReportInput {
    std::string account_id;
    std::string request_id;  // one per report form, kept for every retry
    std::string release_id;
    std::string digest;  // of the release as the user saw it
    std::string reason;
};

// A moderator's decision on a release or a report. The combinations of `kind`,
// `expected_status` and `decision` are judged by the decision command, not here.
struct Decision {
    std::optional<SandboxPrice> price;  // the price an approval confirms
    std::string account_id;
    std::string kind;
    std::string target_id;
    std::string expected_status;
    std::optional<std::string> digest;
    std::string reviewed_digest;
    std::string decision;
    std::string reason;
    bool content_reviewed = false;
    bool rights_reviewed = false;
    bool tested = false;
};

const RecordSpec& record_spec(std::type_identity<SubmissionInput>);
const RecordSpec& record_spec(std::type_identity<ReportInput>);
const RecordSpec& record_spec(std::type_identity<Decision>);

}  // namespace tovik::records
