/*
 * Binds the members of the run views to their JSON keys and marks each key as required or
 * optional. Every function builds its table in a local static, so the first call constructs it
 * under the language's thread-safe initialisation and later calls return the same object. The
 * std::type_identity argument carries no data: it selects the overload, and its template argument
 * lets an unqualified call find the function in this namespace. The functions can be called in any
 * order. None of them passes an unknown-key choice, so the default of make_record_spec applies to
 * all these views.
 */
#include "records/runs/run_views.h"

#include "records/engine/json_forms.h"

namespace tovik::records {

// Describes the value nested under "campaignOrigin" in a WorkerRun. Both ids are required, so the
// form has no place for a campaign without its occurrence: an origin is given whole or not at all.
const RecordSpec& record_spec(std::type_identity<CampaignOrigin>) {
    // The returned reference stays valid until static objects are destroyed at program exit, so
    // callers may keep it. If building the table throws, the static stays uninitialised and the
    // next call tries again.
    static const RecordSpec spec = make_record_spec("CampaignOrigin",
                                                    {
                                                        required<&CampaignOrigin::campaign_id>("campaignId"),
                                                        required<&CampaignOrigin::occurrence_id>("occurrenceId"),
                                                    });
    return spec;
}

// Entries mirror the member types: a std::optional member is bound with optional, any other with
// required. Change both sides together when a member gains or loses its std::optional.
const RecordSpec& record_spec(std::type_identity<WorkerRun>) {
    using R = WorkerRun;
    // Only campaignOrigin is marked omit_when_empty, so for a run without a campaign the key
    // itself is missing; the other optional entries do not ask for that. The keys ending in Json
    // hold text, not nested objects: a plan snapshot {"a":1} travels as the string "{\"a\":1}",
    // and a consumer has to parse it a second time.
    static const RecordSpec spec = make_record_spec(
        "WorkerRun",
        {
            optional<&R::campaign_origin>("campaignOrigin").omit_when_empty(),
            optional<&R::failed_browser_profile_id>("failedBrowserProfileId"),
            required<&R::runtime_kind>("runtimeKind"),
            required<&R::id>("id"),
            required<&R::worker_id>("workerId"),
            required<&R::status>("status"),
            required<&R::started_at>("startedAt"),
            optional<&R::completed_at>("completedAt"),
            required<&R::trigger_type>("triggerType"),
            required<&R::execution_mode>("executionMode"),
            optional<&R::error_summary>("errorSummary"),
            optional<&R::failed_step_label>("failedStepLabel"),
            optional<&R::scheduled_for>("scheduledFor"),
            optional<&R::screenshot_path>("screenshotPath"),
            optional<&R::screenshot_metadata_json>("screenshotMetadataJson"),
            optional<&R::plan_version_id>("planVersionId"),
            optional<&R::plan_json_snapshot>("planJsonSnapshot"),
            required<&R::requested_execution_location>("requestedExecutionLocation"),
            required<&R::resolved_execution_location>("resolvedExecutionLocation"),
            required<&R::execution_host_type>("executionHostType"),
            optional<&R::execution_host_id>("executionHostId"),
            required<&R::execution_target_validation_json>("executionTargetValidationJson"),
            required<&R::handoff_state>("handoffState"),
            required<&R::cancellation_state>("cancellationState"),
            required<&R::capability_resolution_json>("capabilityResolutionJson"),
            required<&R::connection_resolution_json>("connectionResolutionJson"),
            optional<&R::workflow_execution_id>("workflowExecutionId"),
            optional<&R::resume_at>("resumeAt"),
            required<&R::created_at>("createdAt"),
        });
    return spec;
}

// Links a step to its run through workerRunId, which matches the id of a WorkerRun. It holds the
// step's present state and a count of attempts; single attempts are separate WorkerStepAttempt
// records.
const RecordSpec& record_spec(std::type_identity<WorkerStepRun>) {
    using S = WorkerStepRun;
    // startedAt is required although a queued step has not started, so such a step carries 0 and a
    // consumer must test for 0 rather than for a missing key. completedAt is optional instead and
    // needs no such marker value. targetRepairs is required too: a step without repairs gives an
    // empty list. Its elements are JSON objects in their own right, unlike outputJson and the
    // snapshots, which are text.
    static const RecordSpec spec = make_record_spec(
        "WorkerStepRun", {
                             required<&S::id>("id"),
                             required<&S::worker_run_id>("workerRunId"),
                             required<&S::worker_step_id>("workerStepId"),
                             optional<&S::plan_step_id>("planStepId"),
                             required<&S::position>("position"),
                             required<&S::label>("label"),
                             required<&S::step_type>("stepType"),
                             required<&S::status>("status"),
                             required<&S::started_at>("startedAt"),
                             optional<&S::completed_at>("completedAt"),
                             optional<&S::output_json>("outputJson"),
                             optional<&S::error_message>("errorMessage"),
                             optional<&S::screenshot_path>("screenshotPath"),
                             optional<&S::screenshot_metadata_json>("screenshotMetadataJson"),
                             required<&S::approval_state>("approvalState"),
                             optional<&S::approval_requested_at>("approvalRequestedAt"),
                             optional<&S::approval_decided_at>("approvalDecidedAt"),
                             optional<&S::approval_authorization>("approvalAuthorization"),
                             optional<&S::config_json_snapshot>("configJsonSnapshot"),
                             optional<&S::contract_json_snapshot>("contractJsonSnapshot"),
                             optional<&S::resume_at>("resumeAt"),
                             required<&S::attempt_count>("attemptCount"),
                             required<&S::target_repairs>("targetRepairs"),
                         });
    return spec;
}

// Names both the step run and the run, so an attempt can be matched to its run without looking up
// the step in between. Output and screenshots have no key here; they belong to WorkerStepRun.
const RecordSpec& record_spec(std::type_identity<WorkerStepAttempt>) {
    using A = WorkerStepAttempt;
    // An attempt without an end time or an error is still a complete record, since only those two
    // keys are optional.
    static const RecordSpec spec = make_record_spec("WorkerStepAttempt",
                                                    {
                                                        required<&A::id>("id"),
                                                        required<&A::worker_step_run_id>("workerStepRunId"),
                                                        required<&A::worker_run_id>("workerRunId"),
                                                        required<&A::attempt_number>("attemptNumber"),
                                                        required<&A::status>("status"),
                                                        required<&A::started_at>("startedAt"),
                                                        optional<&A::completed_at>("completedAt"),
                                                        optional<&A::error_message>("errorMessage"),
                                                    });
    return spec;
}

// All six keys are required, so the offer has one fixed shape whether or not the page may be
// reopened.
const RecordSpec& record_spec(std::type_identity<ReopenRunPageRequest>) {
    using R = ReopenRunPageRequest;
    // The url is present even when canReopen is false, so a consumer must decide by the flag and
    // not by whether an address was given.
    static const RecordSpec spec = make_record_spec("ReopenRunPageRequest",
                                                    {
                                                        required<&R::profile_id>("profileId"),
                                                        required<&R::run_id>("runId"),
                                                        required<&R::step_run_id>("stepRunId"),
                                                        required<&R::attempt>("attempt"),
                                                        required<&R::url>("url"),
                                                        required<&R::can_reopen>("canReopen"),
                                                    });
    return spec;
}

// The same record goes out to the user interface and comes back, so a member that takes part in
// the defaulted comparison needs an entry here. Without one its value would be lost on the way and
// the comparison could report a change that never happened.
const RecordSpec& record_spec(std::type_identity<BrowserActionApproval>) {
    using B = BrowserActionApproval;
    // An approval shown at attemptCount 1 and repairRevision 2 no longer equals the current state
    // once the revision is 3. requestedAt is compared as an optional: two empty values are equal,
    // but an empty one differs from 0.
    static const RecordSpec spec = make_record_spec("BrowserActionApproval",
                                                    {
                                                        required<&B::step_run_id>("stepRunId"),
                                                        required<&B::attempt_count>("attemptCount"),
                                                        required<&B::repair_revision>("repairRevision"),
                                                        optional<&B::requested_at>("requestedAt"),
                                                    });
    return spec;
}

// Only the shape is described here; nothing in the table requires pressedAt to be later than
// drawnAt.
const RecordSpec& record_spec(std::type_identity<ApprovalCard>) {
    using C = ApprovalCard;
    // The two moments are fractional milliseconds and make sense only relative to each other:
    // drawn at 1200.5 and pressed at 1850.0 means the card had been up for 649.5 ms. They must not
    // be compared with the int64_t times of the other views.
    static const RecordSpec spec = make_record_spec("ApprovalCard", {
                                                                        required<&C::page>("page"),
                                                                        required<&C::drawn_at>("drawnAt"),
                                                                        required<&C::pressed_at>("pressedAt"),
                                                                    });
    return spec;
}

}  // namespace tovik::records
