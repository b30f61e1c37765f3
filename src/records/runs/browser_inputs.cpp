/*
 * Maps the members of three browser-related inputs to their camelCase JSON keys and states which
 * keys must be present. None of the specs names an unknown-key policy, so undeclared keys are
 * skipped rather than refused.
 */
#include "records/runs/browser_inputs.h"

#include "records/engine/json_forms.h"

namespace tovik::records {

// The spec does not relate the fields to each other: a report with `success` true and an
// `errorMessage` is read as well, so any rule between them belongs to the code that uses the
// record.
const RecordSpec& record_spec(std::type_identity<LiveStepCompletion>) {
    using R = LiveStepCompletion;
    static const RecordSpec spec = make_record_spec(
        "LiveStepCompletion",
        {
            required<&R::profile_id>("profileId"),
            required<&R::run_id>("runId"),
            required<&R::step_run_id>("stepRunId"),
            required<&R::attempt_number>("attemptNumber"),
            optional<&R::queue_item_id>("queueItemId"),
            required<&R::success>("success"),
            optional<&R::output_json>("outputJson"),
            optional<&R::error_message>("errorMessage"),
        });
    return spec;
}

// `expectedRevision` is required even when no repair exists yet; the sender then writes 0 instead
// of leaving the key out.
const RecordSpec& record_spec(std::type_identity<RepairPickedStepInput>) {
    using R = RepairPickedStepInput;
    static const RecordSpec spec = make_record_spec(
        "RepairPickedStepInput",
        {
            required<&R::profile_id>("profileId"),
            required<&R::run_id>("runId"),
            required<&R::step_run_id>("stepRunId"),
            required<&R::expected_revision>("expectedRevision"),
            required<&R::locator>("locator"),
        });
    return spec;
}

const RecordSpec& record_spec(std::type_identity<BrowserProfileInput>) {
    using R = BrowserProfileInput;
    static const RecordSpec spec = make_record_spec(
        "BrowserProfileInput",
        {
            optional<&R::id>("id"),
            required<&R::name>("name"),
            required<&R::site_name>("siteName"),
            required<&R::start_url>("startUrl"),
        });
    return spec;
}

}  // namespace tovik::records
