#pragma once
// What a handoff delivers and the checks that it is still exactly what the user approved:
// the approved copy of a draft with the approved media of its campaign item, and the
// comparison with the versions the user saw. Every function runs inside the caller's
// transaction, if any, and writes nothing.

#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json_fwd.hpp>

#include "records/marketing/handoff_records.h"
#include "store/sqlite/database.h"
#include "support/result.h"

namespace tovik::marketing::handoffs {

// One delivery: the draft's worker, its approved version, the approved copy (the content,
// then two line feeds and the call to action when it has one) and the media entries.
struct HandoffBundle {
    std::string worker_id;
    std::string draft_version_id;
    std::string copy;
    std::vector<nlohmann::json> media;  // objects: artifactId, mediaType, approvedVersionId, role, title

    bool operator==(const HandoffBundle&) const;
};

// The assigned creatives of a campaign occurrence that are still approved at their
// assigned version, the primary ones first, then by media type and artifact id.
Result<std::vector<nlohmann::json>> list_current_occurrence_creatives(store::Database& connection,
                                                                      std::string_view occurrence_id);

// The occurrence's media, or "An assigned image or video has changed. ..." when any
// assigned creative is no longer approved and current at its assigned version.
Result<std::vector<nlohmann::json>> check_occurrence_creatives_current(store::Database& connection,
                                                                       std::string_view occurrence_id);

// The bundle of a draft approved at its current version, with the media of the campaign
// item that links the draft last; "Approve this exact draft before sharing it." otherwise.
Result<HandoffBundle> load_approved_draft_copy(store::Database& connection, std::string_view draft_id);

// Nothing when `seen` names the current draft version and the same media versions (in any
// order, repeats counted); "The copy or its assigned media changed. ..." otherwise.
Result<> check_handoff_bundle_unchanged(const records::DeliveryVersions& seen, std::string_view draft_version_id,
                                        const std::vector<nlohmann::json>& media);

}  // namespace tovik::marketing::handoffs
