/*
 * Maps saved results, activity events, browser profiles and the application status to JSON, and
 * builds two answers directly: the status texts and the error of the pack commands. The record
 * tables are built on first use and then shared. The two builders keep no changing state, so their
 * answers depend only on their argument.
 */
#include "records/results/result_views.h"

#include <array>
#include <utility>

#include "records/engine/json_forms.h"

namespace tovik::records {

// This record is also the item type of the history and shortlist pages, so a key changed here
// changes those answers too.
const RecordSpec& record_spec(std::type_identity<WorkerResult>) {
    using R = WorkerResult;
    // Optional members come in two kinds. Those marked omit_when_empty lose their key when they
    // hold nothing, while the others, such as "sourceUrl", keep it. The buyer watch is a parsed
    // JSON value that falls back to its default, null, when the key is absent; the metadata beside
    // it stays JSON text inside a string.
    static const RecordSpec spec = make_record_spec(
        "WorkerResult", {
                            required<&R::id>("id"),
                            required<&R::worker_id>("workerId"),
                            required<&R::worker_run_id>("workerRunId"),
                            required<&R::worker_name>("workerName"),
                            optional<&R::source_url>("sourceUrl"),
                            required<&R::title>("title"),
                            optional<&R::content>("content"),
                            required<&R::metadata_json>("metadataJson"),
                            defaulted<&R::buyer_watch>("buyerWatch").omit_when_empty(),
                            optional<&R::buyer_update_at>("buyerUpdateAt").omit_when_empty(),
                            optional<&R::fingerprint>("fingerprint"),
                            required<&R::is_new>("isNew"),
                            required<&R::is_saved>("isSaved"),
                            required<&R::is_dismissed>("isDismissed"),
                            optional<&R::screenshot_path>("screenshotPath"),
                            optional<&R::screenshot_metadata_json>("screenshotMetadataJson"),
                            required<&R::created_at>("createdAt"),
                            optional<&R::campaign_occurrence_id>("campaignOccurrenceId").omit_when_empty(),
                            optional<&R::resolved_state>("resolvedState").omit_when_empty(),
                        });
    return spec;
}

// The worker's id, run and name are independent optionals, so an event can keep its worker id
// after the name can no longer be found.
const RecordSpec& record_spec(std::type_identity<ActivityEvent>) {
    using E = ActivityEvent;
    static const RecordSpec spec = make_record_spec("ActivityEvent",
                                                    {
                                                        required<&E::id>("id"),
                                                        optional<&E::worker_id>("workerId"),
                                                        optional<&E::worker_run_id>("workerRunId"),
                                                        optional<&E::worker_name>("workerName"),
                                                        required<&E::event_type>("eventType"),
                                                        required<&E::message>("message"),
                                                        required<&E::metadata_json>("metadataJson"),
                                                        required<&E::created_at>("createdAt"),
                                                    });
    return spec;
}

const RecordSpec& record_spec(std::type_identity<BrowserProfile>) {
    using P = BrowserProfile;
    // The last-used time and the name of the task using the profile may be empty, but their keys
    // are not omitted, so a reader sees the same ten keys for an idle profile as for a busy one.
    static const RecordSpec spec = make_record_spec("BrowserProfile",
                                                    {
                                                        required<&P::id>("id"),
                                                        required<&P::name>("name"),
                                                        required<&P::site_name>("siteName"),
                                                        required<&P::start_url>("startUrl"),
                                                        required<&P::status>("status"),
                                                        optional<&P::last_used_at>("lastUsedAt"),
                                                        required<&P::created_at>("createdAt"),
                                                        required<&P::updated_at>("updatedAt"),
                                                        required<&P::worker_count>("workerCount"),
                                                        optional<&P::in_use_by>("inUseBy"),
                                                    });
    return spec;
}

const RecordSpec& record_spec(std::type_identity<AppStatus>) {
    using A = AppStatus;
    static const RecordSpec spec = make_record_spec("AppStatus",
                                                    {
                                                        required<&A::browser_identity>("browserIdentity"),
                                                        required<&A::database_path>("databasePath"),
                                                        required<&A::execution_mode>("executionMode"),
                                                        required<&A::scheduler_status>("schedulerStatus"),
                                                    });
    return spec;
}

// The values fill AppStatus by position. All four members are strings, so swapping two lines, or
// reordering the struct, would still compile and show texts under the wrong keys. The 15 seconds
// is fixed wording, not read from the scheduler, and must be edited by hand if the interval
// changes.
AppStatus app_status(std::string database_path) {
    // The program's web views are WebKitGTK, so that is the engine the panel names.
    return AppStatus{
        "WebKitGTK",
        std::move(database_path),
        "Deterministic live browser runs with scoped step testing and local result persistence",
        "Automatic while Tovik is open; due workers are checked every 15 seconds",
    };
}

// The answer has two shapes, so a caller must check whether it got an object or a string before
// looking for a code. An empty message gives an empty JSON string.
nlohmann::json pack_command_error(std::string_view message) {
    // The size must equal the number of rows. A size of 4 with three rows would add a pair of
    // empty texts, and an empty message would then match it and come back as an object with an
    // empty code. Two texts share one code, so only the message tells them apart.
    static constexpr std::array<std::pair<std::string_view, std::string_view>, 3> coded = {{
        {"This pack has changed. Reopen the latest saved version before editing it.", "pack_changed"},
        {"This pack was removed. Review its tasks before saving again.", "release_removed"},
        {"This saved version was removed. Review the task before saving again.", "release_removed"},
    }};
    // The whole text must match, including case and the final period: "This pack has changed."
    // alone finds no row and stays a plain string. Rewording a message where it is raised
    // therefore drops its code unless the row changes with it.
    for (const auto& [text, code] : coded)
        if (message == text)
            return nlohmann::json{{"code", code}, {"message", message}};
    // The text becomes a JSON string as it stands and is not parsed, even if it looks like JSON.
    return std::string(message);
}

}  // namespace tovik::records
