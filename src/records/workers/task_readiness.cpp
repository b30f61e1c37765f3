/*
 * Ties the readiness structs to the JSON keys they are written under. The std::type_identity
 * argument carries a type and no data, so it only selects the overload; the overload hands back
 * one specification, built on the first call and kept until the program ends. IsolatedTestEvidence
 * and TaskReadiness hold other structs of this group, so a key changed in a nested one also
 * changes the larger answer.
 */
#include "records/workers/task_readiness.h"

#include "records/engine/json_forms.h"

namespace tovik::records {

const RecordSpec& record_spec(std::type_identity<ReadinessSetupStep>) {
    using R = ReadinessSetupStep;
    // A function-local static is built when first asked for, under the language's own lock, so a
    // caller running during program start-up never meets a specification that is not built yet.
    static const RecordSpec spec = make_record_spec(
        "ReadinessSetupStep",
        {
            required<&R::id>("id"),
            required<&R::title>("title"),
        });
    return spec;
}

// In byte order "otherSettingsRunId" comes before "outcome", because the two first differ at their
// second letter and 't' sorts before 'u'.
const RecordSpec& record_spec(std::type_identity<IsolatedTestCheck>) {
    using C = IsolatedTestCheck;
    static const RecordSpec spec = make_record_spec(
        "IsolatedTestCheck",
        {
            required<&C::action_id>("actionId"),
            required<&C::label>("label"),
            optional<&C::other_settings_run_id>("otherSettingsRunId"),
            required<&C::outcome>("outcome"),
            optional<&C::run_id>("runId"),
        });
    return spec;
}

// The counters are plain integers marked required, so a count of 0 stays a value of its own and is
// not the same as a missing one.
const RecordSpec& record_spec(std::type_identity<IsolatedTestSummary>) {
    using S = IsolatedTestSummary;
    static const RecordSpec spec = make_record_spec(
        "IsolatedTestSummary",
        {
            required<&S::eligible_actions>("eligibleActions"),
            required<&S::failed>("failed"),
            required<&S::passed>("passed"),
            required<&S::previewed>("previewed"),
            required<&S::reviewed_runs>("reviewedRuns"),
            required<&S::window_limit>("windowLimit"),
        });
    return spec;
}

const RecordSpec& record_spec(std::type_identity<IsolatedTestEvidence>) {
    using I = IsolatedTestEvidence;
    static const RecordSpec spec = make_record_spec(
        "IsolatedTestEvidence",
        {
            required<&I::checks>("checks"),
            required<&I::summary>("summary"),
        });
    return spec;
}

// A new key goes in at its sorted place, not at the end. A key that begins another comes first, so
// "completed" precedes "completedTests", which precedes "completedWithTargetRepair" since 'T'
// sorts before 'W'; "isolatedTests" precedes "issues" since 'o' sorts before 's'.
const RecordSpec& record_spec(std::type_identity<TaskReadiness>) {
    using R = TaskReadiness;
    static const RecordSpec spec = make_record_spec(
        "TaskReadiness",
        {
            required<&R::cancelled>("cancelled"),
            required<&R::completed>("completed"),
            required<&R::completed_tests>("completedTests"),
            required<&R::completed_with_target_repair>("completedWithTargetRepair"),
            required<&R::creates_browser_profile>("createsBrowserProfile"),
            optional<&R::document_setup_issue>("documentSetupIssue"),
            required<&R::execution_kind>("executionKind"),
            required<&R::expected_live_actions>("expectedLiveActions"),
            required<&R::failed>("failed"),
            required<&R::in_progress>("inProgress"),
            required<&R::isolated_tests>("isolatedTests"),
            required<&R::issues>("issues"),
            required<&R::live_runs>("liveRuns"),
            required<&R::partial>("partial"),
            required<&R::plan_version>("planVersion"),
            required<&R::setup_steps>("setupSteps"),
            required<&R::window_limit>("windowLimit"),
        });
    return spec;
}

}  // namespace tovik::records
