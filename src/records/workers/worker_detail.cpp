/*
 * Fixes the key names and key order of the composite answers, and computes the revision of the
 * candidate library. Each record_spec overload is chosen by the type in its tag argument and
 * returns a reference to a specification that is built once and then shared by all callers. No
 * data is gathered or limited here: the row limits noted in the header have to be met before a
 * record reaches these forms. The answers nest one another, with WorkerDetail appearing again
 * inside SignedDownloadImportResult, so one edit can reach several answers.
 */
#include "records/workers/worker_detail.h"

#include "records/engine/json_forms.h"
#include "support/crypto.h"

namespace tovik::records {

// The two optional times have no default number, so an event without a planned time stays distinct
// from one planned at time 0. created_at is a plain integer and cannot make that distinction.
const RecordSpec& record_spec(std::type_identity<ScheduleEvent>) {
    static const RecordSpec spec = make_record_spec("ScheduleEvent",
                                                    {
                                                        required<&ScheduleEvent::event_type>("eventType"),
                                                        required<&ScheduleEvent::message>("message"),
                                                        required<&ScheduleEvent::created_at>("createdAt"),
                                                        optional<&ScheduleEvent::scheduled_for>("scheduledFor"),
                                                        optional<&ScheduleEvent::next_run_at>("nextRunAt"),
                                                    });
    return spec;
}

// The digest leaves under the key "digest" but comes back to upgrade_employer_boards as
// `reviewedDigest`, so renaming it on one side does not rename it on the other.
const RecordSpec& record_spec(std::type_identity<EmployerBoardUpgrade>) {
    static const RecordSpec spec = make_record_spec("EmployerBoardUpgrade",
                                                    {
                                                        required<&EmployerBoardUpgrade::boards>("boards"),
                                                        required<&EmployerBoardUpgrade::digest>("digest"),
                                                    });
    return spec;
}

// Unlike the readiness record nested in it, this one lists its keys in the order of the struct's
// members and not in byte order, so a new key should not be sorted in.
const RecordSpec& record_spec(std::type_identity<WorkerDetail>) {
    using D = WorkerDetail;
    // library_origin and signed_pack_origin are required although they may be null: a
    // nlohmann::json member can hold null itself, and does so when default-constructed, so no
    // std::optional is needed around it. Members such as recipe_json and history_cursor have no
    // null of their own and use std::optional instead.
    static const RecordSpec spec = make_record_spec(
        "WorkerDetail", {
                            required<&D::has_saved_plan_draft>("hasSavedPlanDraft"),
                            required<&D::schedule_history>("scheduleHistory"),
                            optional<&D::employer_board_upgrade>("employerBoardUpgrade"),
                            required<&D::task_calls>("taskCalls"),
                            required<&D::readiness>("readiness"),
                            required<&D::website_permissions>("websitePermissions"),
                            required<&D::local_execution>("localExecution"),
                            required<&D::library_origin>("libraryOrigin"),
                            required<&D::publisher_owned>("publisherOwned"),
                            required<&D::signed_pack_origin>("signedPackOrigin"),
                            required<&D::worker>("worker"),
                            required<&D::steps>("steps"),
                            required<&D::runs>("runs"),
                            optional<&D::history_cursor>("historyCursor"),
                            required<&D::step_runs>("stepRuns"),
                            required<&D::step_attempts>("stepAttempts"),
                            required<&D::results>("results"),
                            optional<&D::recipe_json>("recipeJson"),
                            required<&D::information_requests>("informationRequests"),
                            optional<&D::candidate_library_revision>("candidateLibraryRevision"),
                            optional<&D::candidate_profile>("candidateProfile"),
                            required<&D::candidate_profile_facts>("candidateProfileFacts"),
                            required<&D::candidate_career_entries>("candidateCareerEntries"),
                            required<&D::job_application_queue>("jobApplicationQueue"),
                            required<&D::job_application_batches>("jobApplicationBatches"),
                            required<&D::plan>("plan"),
                        });
    return spec;
}

// kind, run_id and step leave their key out when empty, which lets one struct serve both notices.
// A schedule review has the keys kind, message and workerId; a run review has message, runId, step
// and workerId.
const RecordSpec& record_spec(std::type_identity<TaskRecoveryEntry>) {
    using E = TaskRecoveryEntry;
    // run_id and step have three states. An empty outer optional drops the key, a filled outer one
    // around an empty inner one writes null, and text writes the text. Assigning std::nullopt
    // empties the outer optional, so a run review without a failed step must store an empty
    // std::optional<std::string> in step to get "step": null; with std::nullopt the key would
    // vanish.
    static const RecordSpec spec = make_record_spec("TaskRecoveryEntry", {
                                                                           optional<&E::kind>("kind").omit_when_empty(),
                                                                           required<&E::message>("message"),
                                                                           optional<&E::run_id>("runId").omit_when_empty(),
                                                                           optional<&E::step>("step").omit_when_empty(),
                                                                           required<&E::worker_id>("workerId"),
                                                                       });
    return spec;
}

// website_permission_issues holds free JSON values, so the keys `message` and `workerId` inside
// them are not declared here and must be kept right where the values are built. The counts are
// fields of their own and are not derived from the lists, two of which are cut short:
// recent_results with 8 entries says nothing about how many results exist.
const RecordSpec& record_spec(std::type_identity<Dashboard>) {
    using D = Dashboard;
    static const RecordSpec spec = make_record_spec(
        "Dashboard", {
                         required<&D::website_permission_issues>("websitePermissionIssues"),
                         required<&D::acceptance_workspace>("acceptanceWorkspace"),
                         required<&D::recovery>("recovery"),
                         required<&D::workers>("workers"),
                         required<&D::recent_results>("recentResults"),
                         required<&D::recent_activity>("recentActivity"),
                         required<&D::active_count>("activeCount"),
                         required<&D::attention_count>("attentionCount"),
                         required<&D::running_count>("runningCount"),
                     });
    return spec;
}

// Both lists are required, so having no choice or no blocked step is expressed by an empty list
// and not by a missing key.
const RecordSpec& record_spec(std::type_identity<CompatiblePlanStepChoices>) {
    static const RecordSpec spec = make_record_spec("CompatiblePlanStepChoices",
                                                    {
                                                        required<&CompatiblePlanStepChoices::choices>("choices"),
                                                        required<&CompatiblePlanStepChoices::blocked>("blocked"),
                                                    });
    return spec;
}

// The cursor is called "nextCursor" here, while WorkerDetail, which carries the first page of
// runs, calls its own "historyCursor". A reader that goes from the detail to further pages has to
// take the cursor from a different key.
const RecordSpec& record_spec(std::type_identity<RunHistoryPage>) {
    static const RecordSpec spec = make_record_spec("RunHistoryPage",
                                                    {
                                                        required<&RunHistoryPage::runs>("runs"),
                                                        optional<&RunHistoryPage::next_cursor>("nextCursor"),
                                                    });
    return spec;
}

// Flattening puts the run's keys at the same level as sourceRecovery instead of under a "run" key.
// Both sets share one object, so WorkerRun must not gain a key named "sourceRecovery". The
// optional is not marked omit_when_empty, which is why the key stays and reads null when there is
// no offer.
const RecordSpec& record_spec(std::type_identity<EvidenceRun>) {
    static const RecordSpec spec = make_record_spec("EvidenceRun",
                                                    {
                                                        flattened<&EvidenceRun::run>(),
                                                        optional<&EvidenceRun::source_recovery>("sourceRecovery"),
                                                    });
    return spec;
}

// The runs here are EvidenceRun records, so they carry sourceRecovery in addition to the keys that
// the runs of WorkerDetail and RunHistoryPage have.
const RecordSpec& record_spec(std::type_identity<RunEvidence>) {
    static const RecordSpec spec = make_record_spec("RunEvidence",
                                                    {
                                                        required<&RunEvidence::runs>("runs"),
                                                        required<&RunEvidence::step_runs>("stepRuns"),
                                                        required<&RunEvidence::step_attempts>("stepAttempts"),
                                                        required<&RunEvidence::results>("results"),
                                                        required<&RunEvidence::task_calls>("taskCalls"),
                                                    });
    return spec;
}

// The worker detail sits whole under "detail" and is not flattened, so its keys cannot clash with
// alreadyImported.
const RecordSpec& record_spec(std::type_identity<SignedDownloadImportResult>) {
    using R = SignedDownloadImportResult;
    static const RecordSpec spec = make_record_spec("SignedDownloadImportResult",
                                                    {
                                                        required<&R::detail>("detail"),
                                                        required<&R::already_imported>("alreadyImported"),
                                                    });
    return spec;
}

// Joins the two lists by hand into the text of one array, so that a single hash covers both. The
// order of the entries counts: the same facts in another order give another revision, so a caller
// comparing revisions must load both lists in the same order each time. The hash also covers the
// written form, which means that renaming or reordering a key of either record changes the
// revision even when the data is the same. Two empty lists still give a full digest, never an
// empty string.
std::string candidate_library_revision(const std::vector<CandidateProfileFact>& facts,
                                       const std::vector<CandidateCareerEntry>& entries) {
    return support::sha256_hex("[" + write_text(facts) + "," + write_text(entries) + "]");
}

}  // namespace tovik::records
