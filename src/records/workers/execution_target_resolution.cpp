/*
 * Declares the JSON form of a worker's resolved run location; the values are worked out elsewhere
 * and only carried here.
 */
#include "records/workers/execution_target_resolution.h"

#include "records/engine/json_forms.h"

namespace tovik::records {

const RecordSpec& record_spec(std::type_identity<ExecutionTargetResolution>) {
    using R = ExecutionTargetResolution;
    // Nothing falls back to a default: a missing `browserDependency` is an error, not false, so an
    // incomplete resolution cannot pass for one without dependencies. The table does not compare
    // `selectedTarget` with `resolvedTarget`; whoever fills the record keeps them equal.
    static const RecordSpec spec = make_record_spec(
        "ExecutionTargetResolution",
        {
            required<&R::worker_id>("workerId"),
            required<&R::theoretical_support>("theoreticalSupport"),
            required<&R::currently_available>("currentlyAvailable"),
            required<&R::selected_target>("selectedTarget"),
            required<&R::resolved_target>("resolvedTarget"),
            required<&R::requires_user_presence>("requiresUserPresence"),
            required<&R::browser_dependency>("browserDependency"),
            required<&R::local_file_dependency>("localFileDependency"),
            required<&R::interactive_authentication_required>("interactiveAuthenticationRequired"),
            required<&R::connection_requirements>("connectionRequirements"),
            required<&R::capability_resolution>("capabilityResolution"),
            required<&R::validation>("validation"),
        });
    return spec;
}

}  // namespace tovik::records
