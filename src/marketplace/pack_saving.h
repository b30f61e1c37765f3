#pragma once
// Saving a marketplace pack: the first version of a new pack or the next version of the
// one the editor started from, made of at least two of the user's own library releases.

#include <cstdint>
#include <optional>
#include <string>

#include "records/marketplace/library_views.h"
#include "records/marketplace/task_library_inputs.h"
#include "store/sqlite/database.h"
#include "support/result.h"

namespace tovik::marketplace {

// Checks the whole pack, writes its manifest and the new 'draft' version with its items,
// supersedes the pack's earlier drafts and records the request's receipt, all in one
// immediate transaction on `connection`; answers the saved version. A request ID seen
// before with the same intent answers the version that request saved and writes nothing.
// Every failure writes nothing and answers its sentence (see the save's messages), the
// member release checks' sentence or the store's text.
Result<records::MarketplacePack> store_marketplace_pack(store::Database& connection,
                                                        const records::SaveMarketplacePackInput& input,
                                                        std::optional<uint32_t> expected_version,
                                                        const std::optional<std::string>& request_id);

}  // namespace tovik::marketplace
