/*
 * Declares the JSON form of a trial of another task version: the trial itself, the choices it
 * raises and summaries of the workers called on either side. Absence has two forms here. An
 * optional entry without omit_when_empty stays in the text as null, while calledWorkers and
 * calledVersions are dropped when empty, so whoever consumes the text must cope with both a null
 * and a missing key.
 */
#include "records/marketplace/version_trial.h"

#include "records/engine/container_kinds.h"
#include "records/engine/json_forms.h"

namespace tovik::records {

// The flags installed and local are required, so a summary has to state them even when they are
// false. The worker name, profile id and profile are separate optionals, and this form accepts one
// of them without the others.
const RecordSpec& record_spec(std::type_identity<CalledWorkerSummary>) {
    using R = CalledWorkerSummary;
    static const RecordSpec spec = make_record_spec("CalledWorkerSummary",
                                                    {
                                                        required<&R::pin>("pin"),
                                                        required<&R::title>("title"),
                                                        required<&R::number>("number"),
                                                        required<&R::installed>("installed"),
                                                        optional<&R::worker_name>("workerName"),
                                                        optional<&R::profile_id>("profileId"),
                                                        optional<&R::profile>("profile"),
                                                        required<&R::local>("local"),
                                                        required<&R::inputs>("inputs"),
                                                        required<&R::failure_behavior>("failureBehavior"),
                                                    });
    return spec;
}

// Either side may be none, so a record holding only trial is valid; code that compares the two
// must test both before use.
const RecordSpec& record_spec(std::type_identity<CalledWorkers>) {
    using R = CalledWorkers;
    static const RecordSpec spec = make_record_spec(
        "CalledWorkers", {optional<&R::original>("original"), optional<&R::trial>("trial")});
    return spec;
}

// Here original and trial are required, unlike the entries of the same names in CalledWorkers. A
// choice without a suggestion still has its suggested key, whereas one without called workers has
// no calledWorkers key at all.
const RecordSpec& record_spec(std::type_identity<UpdateChoice>) {
    using R = UpdateChoice;
    static const RecordSpec spec = make_record_spec("UpdateChoice",
                                                    {
                                                        required<&R::key>("key"),
                                                        required<&R::label>("label"),
                                                        required<&R::original>("original"),
                                                        required<&R::trial>("trial"),
                                                        optional<&R::suggested>("suggested"),
                                                        defaulted<&R::called_workers>("calledWorkers").omit_when_empty(),
                                                    });
    return spec;
}

// The choices key is required even when there is nothing to choose, while calledVersions appears
// only when it has content. Both schedules, both names and both version entries are required too,
// so a trial whose schedule equals the source's must still repeat it in trialSchedule.
const RecordSpec& record_spec(std::type_identity<VersionTrial>) {
    using R = VersionTrial;
    static const RecordSpec spec = make_record_spec("VersionTrial",
                                                    {
                                                        required<&R::digest>("digest"),
                                                        required<&R::source_id>("sourceId"),
                                                        required<&R::source_name>("sourceName"),
                                                        required<&R::trial_name>("trialName"),
                                                        required<&R::schedule>("schedule"),
                                                        required<&R::trial_schedule>("trialSchedule"),
                                                        required<&R::from_version>("fromVersion"),
                                                        required<&R::to_version>("toVersion"),
                                                        required<&R::signed_release>("signedRelease"),
                                                        required<&R::choices>("choices"),
                                                        defaulted<&R::called_versions>("calledVersions").omit_when_empty(),
                                                    });
    return spec;
}

}  // namespace tovik::records
