#pragma once
// The approval record a handoff carries (`PublicationAuthorization`, handoff form) and
// the checks that it still holds: the draft approved at exactly that version and every
// listed image or video still approved at its listed version. Reads only.

#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json_fwd.hpp>

#include "store/sqlite/database.h"
#include "support/result.h"

namespace tovik::marketing::handoffs {

// The compact text, members in name order, of {approvedCreativeVersions: media,
// approvedDraftVersionId, authorizationType: "explicit_handoff", mayPublishOnce: false}.
// Equal bundles give equal texts: duplicate handoffs are found by comparing them.
std::string build_handoff_authorization(std::string_view draft_version_id, const std::vector<nlohmann::json>& media);

// The scheduled-post form ("explicit_schedule", may publish once): true while the draft
// is approved at `draft_version_id` as its current version, the document names that
// version, and every listed creative is approved at its listed version as its current
// one. Text that is not JSON fails with "The scheduled post authorization could not be
// read"; store failures with their text.
Result<bool> check_scheduled_post_authorization(store::Database& connection, std::string_view draft_id,
                                                std::string_view draft_version_id, std::string_view authorization);

// The handoff form: false for unreadable text or any other form, else the scheduled-post
// check of the same document.
Result<bool> check_handoff_authorization(store::Database& connection, std::string_view draft_id,
                                         std::string_view draft_version_id, std::string_view authorization);

}  // namespace tovik::marketing::handoffs
