/*
 * Declares the keys of a worker, its steps, its schedule delay and the input a worker is saved
 * from. As in the other record files, the type in the tag argument selects the overload, and the
 * specification it returns is built on the first call and shared afterwards. Worker and
 * WorkerInput overlap in many keys but differ in which ones may be missing, so a line copied from
 * one list to the other can change what is accepted. The member pointers are checked by the
 * compiler, but the key strings are not tied to them: a misspelt key still compiles.
 */
#include "records/workers/worker_records.h"

#include "records/engine/json_forms.h"

namespace tovik::records {

// Both fields are required while Worker holds the delay itself as optional, so a delay is there
// with its time and its advice or not there at all.
const RecordSpec& record_spec(std::type_identity<ScheduleDelay>) {
    static const RecordSpec spec = make_record_spec("ScheduleDelay",
                                                    {
                                                        required<&ScheduleDelay::retry_at>("retryAt"),
                                                        required<&ScheduleDelay::advice>("advice"),
                                                    });
    return spec;
}

// The stored side of a worker: id, status, schedule_config and both timestamps are required.
// next_run_at and last_run_at are optional, since a worker may have no planned run or may not have
// run yet. The steps are not part of this record; WorkerDetail carries them in a list beside it.
const RecordSpec& record_spec(std::type_identity<Worker>) {
    using W = Worker;
    static const RecordSpec spec = make_record_spec("Worker",
                                                    {
                                                        required<&W::id>("id"),
                                                        optional<&W::template_id>("templateId"),
                                                        optional<&W::template_version>("templateVersion"),
                                                        required<&W::name>("name"),
                                                        required<&W::purpose>("purpose"),
                                                        optional<&W::description>("description"),
                                                        required<&W::status>("status"),
                                                        required<&W::schedule_type>("scheduleType"),
                                                        required<&W::schedule_config>("scheduleConfig"),
                                                        optional<&W::next_run_at>("nextRunAt"),
                                                        optional<&W::last_run_at>("lastRunAt"),
                                                        required<&W::created_at>("createdAt"),
                                                        required<&W::updated_at>("updatedAt"),
                                                        required<&W::recent_result_count>("recentResultCount"),
                                                        optional<&W::browser_profile_id>("browserProfileId"),
                                                        required<&W::current_run>("currentRun"),
                                                        optional<&W::schedule_delay>("scheduleDelay"),
                                                    });
    return spec;
}

// Each step names its worker and its position itself, so it can be placed without the list it came
// in. is_enabled is required, so a step that is switched off is still written in full and a reader
// has to look at the flag, not at whether the step is present.
const RecordSpec& record_spec(std::type_identity<WorkerStep>) {
    using S = WorkerStep;
    static const RecordSpec spec = make_record_spec("WorkerStep",
                                                    {
                                                        required<&S::id>("id"),
                                                        required<&S::worker_id>("workerId"),
                                                        required<&S::position>("position"),
                                                        required<&S::step_type>("stepType"),
                                                        required<&S::label>("label"),
                                                        required<&S::config_json>("configJson"),
                                                        required<&S::is_enabled>("isEnabled"),
                                                        required<&S::created_at>("createdAt"),
                                                        required<&S::updated_at>("updatedAt"),
                                                    });
    return spec;
}

// The incoming side of a worker. Here id, status and schedule_config may be missing, though Worker
// requires all three. Values such as next_run_at, last_run_at, the timestamps, recent_result_count
// and current_run have no key here, so an input has no field through which to set them. The steps
// travel inside this record and are required, so an input has to state its step list even when it
// only means to change the name.
const RecordSpec& record_spec(std::type_identity<WorkerInput>) {
    using I = WorkerInput;
    // template_id and template_version are marked defaulted here but optional in Worker. The two
    // markings are not interchangeable, so keep the difference when editing either list.
    static const RecordSpec spec = make_record_spec("WorkerInput",
                                                    {
                                                        optional<&I::id>("id"),
                                                        defaulted<&I::template_id>("templateId"),
                                                        defaulted<&I::template_version>("templateVersion"),
                                                        required<&I::name>("name"),
                                                        required<&I::purpose>("purpose"),
                                                        optional<&I::description>("description"),
                                                        optional<&I::status>("status"),
                                                        required<&I::schedule_type>("scheduleType"),
                                                        optional<&I::schedule_config>("scheduleConfig"),
                                                        optional<&I::browser_profile_id>("browserProfileId"),
                                                        required<&I::steps>("steps"),
                                                        optional<&I::recipe_json>("recipeJson"),
                                                    });
    return spec;
}

}  // namespace tovik::records
