#pragma once
// The authority a run of a signed marketplace task is frozen with: the release authority
// of the installation (with the user's website review and a bundle member's grant), and
// the reduced authority a child run inherits. The written text is hashed by its callers,
// so member order, omissions and null forms are part of the format.

#include <cstdint>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <type_traits>

#include <nlohmann/json_fwd.hpp>

#include "records/engine/record_declaration.h"
#include "support/result.h"

namespace tovik::records {

// The user's review of the websites an installed signed task may use.
struct LocalReview {
    std::string id;
    std::string worker_id;
    std::string release_digest;
    std::string plan_version_id;
    std::string definition_digest;
    std::set<std::string> additional_origins;  // beyond the release's own websites
    int64_t reviewed_at = 0;                   // ms since the epoch
};

// What a member of a signed bundle was granted.
struct Grant {
    std::optional<std::string> member;  // written as null when none
    std::set<std::string> capabilities;
    std::set<std::string> call_origins;
    std::set<std::string> action_types;
};

// The release authority of one installed signed task.
struct PreparedAuthority {
    std::string worker_id;
    std::string package_id;
    uint32_t package_version = 0;
    std::string release_id;
    std::string key_id;
    std::string payload_digest;
    std::string review_digest;
    std::string license_digest;
    std::set<std::string> origins;
    int64_t installed_at = 0;  // ms since the epoch
    std::string signed_json;   // the signed receipt's text, carried as a string
    std::optional<LocalReview> local_review;  // left out of the text when none
    std::optional<Grant> bundle_grant;        // left out of the text when none
};

// The authority stored with one run.
struct FrozenAuthority {
    uint32_t schema_version = 0;
    std::string run_id;
    std::optional<std::string> plan_version_id;  // written as null when none
    std::string plan_digest;
    int64_t captured_at = 0;  // ms since the epoch
    PreparedAuthority release;
};

// The website authority a child run of a task call inherits.
struct InheritedBrowserAuthority {
    std::string authority_id;
    std::set<std::string> origins;
};

const RecordSpec& record_spec(std::type_identity<LocalReview>);
const RecordSpec& record_spec(std::type_identity<Grant>);
const RecordSpec& record_spec(std::type_identity<PreparedAuthority>);
const RecordSpec& record_spec(std::type_identity<FrozenAuthority>);
const RecordSpec& record_spec(std::type_identity<InheritedBrowserAuthority>);

// Reads a stored authority text (only white space may surround it).
Result<FrozenAuthority> read_frozen_authority(std::string_view text);
// The compact text that is stored and hashed.
std::string write_frozen_authority_json(const FrozenAuthority& authority);
// The same text that is nested as `release` inside a frozen authority.
std::string write_prepared_authority(const PreparedAuthority& authority);
// The `inheritedAuthority` member of a frozen invocation: null gives none.
Result<std::optional<InheritedBrowserAuthority>> read_inherited_authority(const nlohmann::json& value);

}  // namespace tovik::records
