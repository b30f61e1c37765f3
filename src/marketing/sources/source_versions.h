#pragma once
// Adding a marketing source and storing the numbered versions of its content: a version
// is written only when the content changed, with its hash, a small diff summary and a
// one-line summary fact, and it makes the source ready.

#include <string>
#include <string_view>

#include <nlohmann/json_fwd.hpp>

#include "records/marketing/marketing_content_inputs.h"
#include "store/sqlite/database.h"
#include "support/result.h"

namespace tovik::marketing {

// The new version's id, "unchanged" when the content's SHA-1 equals the latest version's,
// or "The source did not contain readable material" for blank content. The version and
// the source update commit together: in the caller's transaction when one is open on
// `connection`, otherwise in an immediate transaction of their own.
Result<std::string> create_marketing_source_version(store::Database& connection, std::string_view source_id,
                                                    std::string_view content, const nlohmann::json& provenance);

// Records the source ("pending"), and its first version when the user typed content, in
// one transaction: a failure or an interruption leaves neither. Answers the worker's
// marketing workspace. Website addresses must pass the public address rule; nothing is
// fetched here.
Result<nlohmann::json> add_marketing_source(const records::MarketingSourceInput& input);

}  // namespace tovik::marketing
