/*
 * Describes the frozen snapshot of a callable version as one strict record, whose actions,
 * interface, permissions and dependencies are records with descriptions of their own.
 */
#include "records/task_calls/callable_snapshot.h"

#include "records/engine/json_forms.h"

namespace tovik::records {

const RecordSpec& record_spec(std::type_identity<Snapshot>) {
    using S = Snapshot;
    // All nine keys are required, so even a task without dependencies has to state an empty list,
    // and a plan of null must be written out. schemaVersion is only read as a number here; the
    // table does not compare it with a supported version.
    static const RecordSpec spec = make_record_spec("Snapshot",
                                                    {
                                                        required<&S::schema_version>("schemaVersion"),
                                                        required<&S::task_id>("taskId"),
                                                        required<&S::plan_version_id>("planVersionId"),
                                                        required<&S::title>("title"),
                                                        required<&S::plan>("plan"),
                                                        required<&S::actions>("actions"),
                                                        required<&S::interface>("interface"),
                                                        required<&S::permissions>("permissions"),
                                                        required<&S::dependencies>("dependencies"),
                                                    },
                                                    UnknownKeys::refuse);
    return spec;
}

}  // namespace tovik::records
