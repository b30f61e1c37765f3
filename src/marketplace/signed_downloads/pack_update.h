#pragma once
// A newer version of a signed pack reviewed as the update of a task installed from an
// earlier version: the installed pack is read from the task's own verified pack receipt,
// never from what the page sends, and its tasks are compared with the new version's by
// their instructions, because a pack task's marketplace identity names the pack release it
// was signed for and so changes with every pack version. Reads on the caller's connection.

#include <string_view>
#include <vector>

#include <nlohmann/json_fwd.hpp>

#include "marketplace/signed_downloads/signed_task_release.h"
#include "store/sqlite/database.h"
#include "support/result.h"

namespace tovik::marketplace {

// The installed pack of `worker_id` once `update` (a verified pack download) may update
// it: the same listing and creator, a higher version. Refuses with the sentences of
// `hosted::installed_signed_download`, "A pack is added as a separate set of drafts.
// Review its download without an installed task." (the task came from no pack), "This
// download is not an update of this task’s pack." or "This download is not newer than
// your installed version.".
Result<VerifiedDownload> installed_pack_for_update(store::Database& connection, std::string_view worker_id,
                                                   const VerifiedDownload& update,
                                                   const records::TrustConfiguration& trust);

// The `upgrade` of a pack review: {fromVersion, packContents {version, tasks, earlier}},
// where each of `tasks` (the new version's, in order) is {position, name, version,
// instructions ("revised", "same" or "moved"), previousPosition, previousVersion (null
// unless the matched earlier task had another version), scope} and `earlier` lists the
// installed pack's tasks whose instructions this version no longer has, as {position, name,
// version, scope}. Fails as `installed_pack_for_update` or with the installed pack's
// member verification sentence.
Result<nlohmann::json> pack_update_review(store::Database& connection, std::string_view worker_id,
                                          const VerifiedDownload& update, const std::vector<SignedPackTask>& tasks,
                                          const records::TrustConfiguration& trust);

}  // namespace tovik::marketplace
