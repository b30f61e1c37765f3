#pragma once
// Marketing drafts and their versions as the pages see them (`MarketingDraft`,
// `MarketingDraftVersion`), and the number a new version of a draft takes. Each runs on a
// connection the caller opened and adds no transaction of its own.

#include <cstdint>
#include <string_view>
#include <vector>

#include <nlohmann/json_fwd.hpp>

#include "support/result.h"

namespace tovik::store {
class Database;
}

namespace tovik::marketing {

// The worker's drafts joined with their current versions, newest draft first (ties by id).
Result<std::vector<nlohmann::json>> read_marketing_drafts(store::Database& connection, std::string_view worker_id);

// Every version of the draft, highest version number first.
Result<std::vector<nlohmann::json>> read_marketing_draft_versions(store::Database& connection,
                                                                  std::string_view draft_id);

// One above the draft's highest version number (gaps are not filled), 1 for the first.
Result<std::int64_t> next_marketing_draft_version_number(store::Database& connection, std::string_view draft_id);

}  // namespace tovik::marketing
