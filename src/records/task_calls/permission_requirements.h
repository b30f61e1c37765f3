#pragma once
// The permissions that a callable task needs: the capabilities it uses, the website
// origins it may open and whether its actions need approval. Part of the frozen snapshot
// of a published callable version.

#include <set>
#include <string>
#include <type_traits>

#include "records/engine/record_declaration.h"

namespace tovik::records {

struct PermissionRequirements {
    // Sets: repeats collapse and the texts are written in ascending byte order, so two
    // requirements listing the same values differently are equal and written alike.
    std::set<std::string> capability_ids;
    std::set<std::string> browser_origins;
    bool action_approval_required = false;

    friend bool operator==(const PermissionRequirements&, const PermissionRequirements&) = default;
};

// Refuses unknown keys.
const RecordSpec& record_spec(std::type_identity<PermissionRequirements>);

}  // namespace tovik::records
