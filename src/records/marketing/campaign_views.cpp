/*
 * Supplies the key tables from which the campaign answers are written. The runtime view sits on
 * top and is composed of the other records here, whose own overloads list their keys. Entries
 * stand in the same order as the struct members, and since answers keep declared key order, moving
 * an entry can change the written JSON. Each table is built once, on first use, and then shared.
 */
#include "records/marketing/campaign_views.h"

#include "records/engine/json_forms.h"

namespace tovik::records {

const RecordSpec& record_spec(std::type_identity<CampaignProgram>) {
    using R = CampaignProgram;
    static const RecordSpec spec = make_record_spec(
        "CampaignProgram",
        {required<&R::id>("id"), required<&R::name>("name"), required<&R::status>("status"),
         required<&R::active_version_id>("activeVersionId"), optional<&R::external_kind>("externalKind"),
         optional<&R::external_id>("externalId"), required<&R::created_at>("createdAt"),
         required<&R::updated_at>("updatedAt"), required<&R::version_number>("versionNumber"),
         required<&R::creation_mode>("creationMode"), optional<&R::schedule_error>("scheduleError"),
         required<&R::definition>("definition")});
    return spec;
}

const RecordSpec& record_spec(std::type_identity<CampaignScheduleEntry>) {
    using R = CampaignScheduleEntry;
    // Both times are optional, so a slot without one stays distinct from a slot whose time is 0.
    static const RecordSpec spec = make_record_spec(
        "CampaignScheduleEntry", {required<&R::slot_id>("slotId"), optional<&R::next_run_at>("nextRunAt"),
                                  optional<&R::last_scheduled_for>("lastScheduledFor")});
    return spec;
}

const RecordSpec& record_spec(std::type_identity<CampaignOccurrenceEntry>) {
    using R = CampaignOccurrenceEntry;
    // This `versionNumber` is the version the occurrence was planned from, so it can differ from
    // the key of the same name in CampaignProgram, which gives the active version.
    static const RecordSpec spec = make_record_spec(
        "CampaignOccurrenceEntry",
        {required<&R::id>("id"), required<&R::slot_id>("slotId"), required<&R::sequence_number>("sequenceNumber"),
         optional<&R::slot_title>("slotTitle"), required<&R::version_number>("versionNumber"),
         optional<&R::scheduled_for>("scheduledFor"), required<&R::status>("status"),
         required<&R::created_at>("createdAt"), required<&R::updated_at>("updatedAt")});
    return spec;
}

const RecordSpec& record_spec(std::type_identity<CampaignHistoryCursors>) {
    using R = CampaignHistoryCursors;
    // A cursor is sent back as `through` in CampaignHistoryPage: an `olderThrough` of 40 asks for
    // the page bounded by sequence number 40.
    static const RecordSpec spec = make_record_spec(
        "CampaignHistoryCursors", {optional<&R::older_through>("olderThrough"),
                                   optional<&R::newer_through>("newerThrough"),
                                   required<&R::following_latest>("followingLatest")});
    return spec;
}

const RecordSpec& record_spec(std::type_identity<CampaignTaskRunEntry>) {
    using R = CampaignTaskRunEntry;
    // The JSON-valued members are required even when there is nothing to show, because emptiness
    // is a value in them: a run without output carries a null `result`. The optional strings, such
    // as `error`, are empty optionals instead.
    static const RecordSpec spec = make_record_spec(
        "CampaignTaskRunEntry",
        {required<&R::assignment_id>("assignmentId"), optional<&R::worker_id>("workerId"),
         optional<&R::task_name>("taskName"), optional<&R::worker_run_id>("workerRunId"),
         required<&R::status>("status"), required<&R::task_kind>("taskKind"), required<&R::decisions>("decisions"),
         required<&R::campaign_direction>("campaignDirection"),
         required<&R::slot_occurrence_number>("slotOccurrenceNumber"), required<&R::depends_on>("dependsOn"),
         optional<&R::error>("error"), required<&R::created_at>("createdAt"), required<&R::updated_at>("updatedAt"),
         required<&R::result>("result"), optional<&R::result_step_id>("resultStepId")});
    return spec;
}

const RecordSpec& record_spec(std::type_identity<CampaignRuntimeView>) {
    using R = CampaignRuntimeView;
    // The three lists are required, so a campaign with no occurrences has empty vectors; only the
    // selected occurrence's id can be missing.
    static const RecordSpec spec = make_record_spec(
        "CampaignRuntimeView",
        {required<&R::campaign>("campaign"), required<&R::schedules>("schedules"),
         required<&R::occurrences>("occurrences"), required<&R::history>("history"),
         optional<&R::selected_occurrence_id>("selectedOccurrenceId"), required<&R::task_runs>("taskRuns")});
    return spec;
}

}  // namespace tovik::records
