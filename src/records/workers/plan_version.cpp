#include "records/workers/plan_version.h"

#include "records/engine/container_kinds.h"

namespace tovik::records {

const RecordSpec& record_spec(std::type_identity<ResponsibilityPlanVersion>) {
    using V = ResponsibilityPlanVersion;
    static const RecordSpec spec = make_record_spec(
        "ResponsibilityPlanVersion", {
                                         required<&V::id>("id"),
                                         required<&V::worker_id>("workerId"),
                                         required<&V::version_number>("versionNumber"),
                                         optional<&V::parent_version_id>("parentVersionId"),
                                         required<&V::status>("status"),
                                         required<&V::plan>("plan"),
                                         required<&V::change_summary>("changeSummary"),
                                         required<&V::source>("source"),
                                         required<&V::actor>("actor"),
                                         required<&V::validation_state>("validationState"),
                                         required<&V::created_at>("createdAt"),
                                         optional<&V::activated_at>("activatedAt"),
                                         defaulted<&V::draft_revision>("draftRevision").omit_when_empty(),
                                     });
    return spec;
}

std::string write_responsibility_plan_version_json(const ResponsibilityPlanVersion& version) {
    return write_text(version);
}

nlohmann::json serialize_plan_version(const ResponsibilityPlanVersion& version) {
    return to_value(version);
}

}  // namespace tovik::records
