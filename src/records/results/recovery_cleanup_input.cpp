/*
 * Maps the cleanup request to JSON; both the ids and the digest are required, so a request without
 * its digest isn't read.
 */
#include "records/results/recovery_cleanup_input.h"

#include "records/engine/json_forms.h"

namespace tovik::records {

const RecordSpec& record_spec(std::type_identity<CleanupInput>) {
    static const RecordSpec spec = make_record_spec(
        "CleanupInput",
        {required<&CleanupInput::ids>("ids"),
         required<&CleanupInput::expected_digest>("expectedDigest")},
        UnknownKeys::refuse);
    return spec;
}

}  // namespace tovik::records
