#pragma once
// Adding a version to a marketing draft (a new draft when none is named): the one path by
// which typed, edited and AI-written copy is stored. Every new version needs review again.

#include <optional>
#include <string>
#include <string_view>

#include <nlohmann/json_fwd.hpp>

#include "records/marketing/marketing_content_inputs.h"
#include "store/sqlite/database.h"
#include "support/result.h"

namespace tovik::marketing::drafts {

// False without a request id or for a blank one (no query); else whether `table` holds a
// version with that origin_request_id. `table` is a fixed table name.
Result<bool> marketing_origin_request_exists(store::Database& connection, std::string_view table,
                                             const std::optional<std::string>& request_id);

// {title, content, call_to_action} of an AI draft item, or none unless title and content
// are texts; call_to_action copies callToAction of any type, null when absent.
std::optional<nlohmann::json> normalize_marketing_draft_output(const nlohmann::json& item);

// Checks the input and adds the version (the draft on its first one, and the draft's
// pointers) on the caller's connection, inside the caller's transaction; a repeated
// originRequestId writes nothing. Answers the first refusal or the store's text.
Result<> add_marketing_draft_version(store::Database& connection, const records::MarketingDraftInput& input);

// Adds the version in one transaction of its own and answers the worker's marketing
// workspace.
Result<nlohmann::json> save_marketing_draft(const records::MarketingDraftInput& input);

}  // namespace tovik::marketing::drafts
