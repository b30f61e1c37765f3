/*
 * Describes the permission needs of a callable as one strict record with no optional keys, so a
 * task needing nothing still states empty lists and false.
 */
#include "records/task_calls/permission_requirements.h"

#include "records/engine/json_forms.h"

namespace tovik::records {

const RecordSpec& record_spec(std::type_identity<PermissionRequirements>) {
    using P = PermissionRequirements;
    // Capability ids given as ["b","a","b"] are held as the set {a, b}.
    static const RecordSpec spec = make_record_spec(
        "PermissionRequirements",
        {
            required<&P::capability_ids>("capabilityIds"),
            required<&P::browser_origins>("browserOrigins"),
            required<&P::action_approval_required>("actionApprovalRequired"),
        },
        UnknownKeys::refuse);
    return spec;
}

}  // namespace tovik::records
