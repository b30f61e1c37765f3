/*
 * Turns a user's task into a private library release in two passes: a review that shows what would
 * be shared, and a publish that saves it. Both take the plan and steps from
 * `build_release_source`, either from the active plan version or from a pinned reusable version,
 * and export them as a bundle with a digest. The publish rebuilds the bundle and goes on only if
 * its digest equals the one the user reviewed. Each pass runs in one immediate transaction, and
 * the publish writes the release and its save receipt together, so a repeated request gets the
 * release already saved.
 */
#include "marketplace/library_publishing.h"

#include <limits>
#include <map>
#include <string_view>
#include <vector>

#include <nlohmann/json.hpp>

#include "library/save_receipts.h"
#include "marketplace/bundle_entries.h"
#include "marketplace/release_bundle.h"
#include "marketplace/release_changes.h"
#include "library/task_package_validation.h"
#include "records/engine/json_forms.h"
#include "records/task_calls/task_calls.h"
#include "store/app_tables/library_installations.h"
#include "store/sqlite/query.h"
#include "store/sqlite/transaction.h"
#include "store/text_checks/privacy_checks.h"
#include "store/text_checks/secret_scans.h"
#include "store/time_and_ids/clock.h"
#include "store/time_and_ids/ids.h"
#include "support/crypto.h"
#include "support/text.h"
#include "task_calls/callables/installed_callable_versions.h"
#include "workers/definition/live_run_guard.h"
#include "workers/definition/worker_queries.h"
#include "workers/packages/task_permissions.h"
#include "workers/plans/action_identities.h"
#include "workers/plans/plan_validation.h"
#include "workers/plans/plan_versions.h"
#include "workers/readiness/readiness.h"

namespace tovik::marketplace {

namespace {

using nlohmann::json;

constexpr std::string_view k_call_step = "call_task";

Result<records::Worker> worker_with_id(store::Database& connection, const std::string& worker_id) {
    auto worker = TRY(workers::query_worker_summary(connection, worker_id));
    if (!worker)
        return fail("This task is no longer available.");
    return std::move(*worker);
}

// What the review says of one call step: the version it pins, or why that version is not
// available.
json describe_call_step_for_review(store::Database& connection, const records::ResponsibilityPlanStep& step,
                                   std::map<std::string, json>& loaded) {
    json described = {{"step", step.id}, {"enabled", step.enabled}};
    auto configuration = records::read_from_value<records::CallConfiguration>(step.configuration);
    if (!configuration) {
        described["error"] = "Open this step in the task editor and select an available reusable version.";
        return described;
    }
    const records::CallableVersionPin& pin = configuration->target;
    // All three parts of the pin are in the key, so two pins of one version with different digests
    // are loaded and judged separately.
    std::string key = pin.task_id + "\n" + pin.version_id + "\n" + pin.digest;
    auto found = loaded.find(key);
    if (found == loaded.end()) {
        // Stays JSON null unless both the snapshot and its number are found. The null is cached as
        // well, so a version that failed once is not looked up again for the next step that pins
        // it.
        json version;
        auto snapshot = task_calls::load_task_callable_version(connection, pin, workers::plan_services());
        // The number is asked for only after the snapshot has loaded; otherwise an empty error
        // stands in for it, and its text is not used.
        auto number = snapshot ? store::query_integer(connection,
                                                      "SELECT version_number FROM task_callable_versions WHERE id=?1 "
                                                      "AND task_id=?2",
                                                      pin.version_id, pin.task_id)
                               : Result<int64_t>(std::unexpected(std::string()));
        if (snapshot && number)
            version = {{"pin", records::to_value(pin)}, {"number", *number}, {"title", snapshot->title}};
        found = loaded.emplace(key, std::move(version)).first;
    }
    if (found->second.is_null())
        described["error"] = "Open this step in the task editor and select an available reusable version.";
    else
        described["version"] = found->second;
    return described;
}

json pin_value(const std::optional<records::CallableVersionPin>& pin) {
    return pin ? records::to_value(*pin) : json(nullptr);
}

// A listing text: trimmed (a byte order mark counts as white space), 1 to `maximum`
// UTF-16 code units without control characters but tab, line feed and carriage return,
// and free of private references.
Result<std::string> validate_listing_text(std::string_view text, std::string_view label, size_t maximum) {
    constexpr std::string_view bom = "\xEF\xBB\xBF";
    // White space and byte order marks can alternate, so one pass is not enough. For a space, a
    // mark, a space and "Title", the first round removes the space and the mark, the second
    // removes the inner space, and the third changes nothing and ends the loop.
    for (bool trimmed = false; !trimmed;) {
        std::string_view before = text;
        text = support::trim_white_space(text);
        while (text.starts_with(bom))
            text.remove_prefix(bom.size());
        while (text.ends_with(bom))
            text.remove_suffix(bom.size());
        trimmed = text == before;
    }
    // Length is counted in UTF-16 units after trimming: a letter such as é counts as one, an emoji
    // outside the basic plane as two. A text of white space alone has length 0 and is refused.
    size_t length = support::utf16_length(text);
    bool has_control = false;
    // Works byte by byte, which is sound for UTF-8: bytes of multi-byte characters are 0x80 or
    // higher and cannot be mistaken for a control character.
    for (unsigned char c : text)
        has_control = has_control || ((c < 0x20 && c != '\t' && c != '\n' && c != '\r') || c == 0x7F);
    if (length == 0 || length > maximum || has_control)
        return fail(std::string(label) + " must contain 1 to " + std::to_string(maximum) + " characters.");
    // The text is wrapped as a JSON string so that the scan used for whole packages can be applied
    // to a single field. The error then names the field to change.
    if (!store::json_has_no_secret_fields(json(std::string(text))))
        return fail("Remove private references or credentials from " + std::string(label) + " before sharing it.");
    return std::string(text);
}

// Hashes the settings of a request as one JSON array: the input, the reviewed digest, the input
// records choice and the pin or null. It is stored with the receipt, so the order and form of the
// parts must stay stable, or a repeated request would no longer match its own receipt.
std::string publish_intent(const PublishRequest& request) {
    std::string text = "[" + records::write_text(request.input) + ",";
    text += records::write_text(request.reviewed_source) + ",";
    text += request.input_records == library::InputRecords::included ? "true," : "false,";
    text += request.source_pin ? records::write_text(*request.source_pin) : "null";
    return support::sha256_hex(text + "]");
}

// The library entry of a saved row, with the values the package document gives.
Result<records::LibraryEntry> saved_entry(store::Database& connection, std::string_view id, uint32_t version) {
    // Used to answer a repeated save request. Removed and restricted rows are left out by the
    // query, so a receipt that outlived its release leads to the "was removed" sentence instead of
    // a new save.
    auto entry = TRY(store::query_row(
        connection,
        "SELECT id,version,visibility,category,name,summary,author,status,package_json,source_worker_id,created_at,"
        "updated_at\n                 FROM task_marketplace_packages WHERE id=?1 AND version=?2 AND "
        "visibility='private' AND status NOT IN ('deleted','publisher_restricted')",
        [](const store::Row& row) -> Result<records::LibraryEntry> {
            records::LibraryEntry entry;
            entry.id = TRY(row.text(0));
            entry.version = static_cast<uint32_t>(TRY(row.integer(1)));
            entry.visibility = TRY(row.text(2));
            entry.category = TRY(row.text(3));
            entry.name = TRY(row.text(4));
            entry.summary = TRY(row.text(5));
            entry.author = TRY(row.text(6));
            entry.status = TRY(row.text(7));
            auto package = records::read_from_text<records::PortableMarketplaceTask>(TRY(row.text(8)));
            // Step count, setup requirements and notes are filled in only when the package also
            // passes the check; otherwise they keep their defaults and the stored status is
            // replaced.
            if (package && library::validate_task_package(*package)) {
                entry.step_count = package->plan.steps.size();
                entry.setup_requirements = package->setup_requirements;
                entry.setup_notes = package->description;
            } else {
                entry.status = "incompatible";
            }
            entry.source_worker_id = TRY(row.optional_text(9));
            entry.created_at = TRY(row.integer(10));
            entry.updated_at = TRY(row.integer(11));
            return entry;
        },
        id, version));
    if (!entry)
        return fail("This saved version was removed. Review the task before saving again.");
    return std::move(*entry);
}

// The id and version number the new row will be saved under.
struct EntryVersion {
    std::string id;
    uint32_t version = 1;
};

// Without a package id this starts a new entry at version 1. With one it makes a revision, which
// needs a live private release, the same source worker, and the version the user last saw.
Result<EntryVersion> next_entry_version(store::Database& connection, const records::PublishMarketplaceTaskInput& input) {
    if (!input.package_id) {
        // An expected version without an entry to apply it to is contradictory, so it is refused
        // instead of silently starting a new entry.
        if (input.expected_version)
            return fail("Choose a library entry before releasing a revision.");
        return EntryVersion{store::new_id("marketplace-task"), 1};
    }
    struct Latest {
        int64_t version;
        std::optional<std::string> source_worker_id;
    };
    // Deleted rows are skipped here, because the user compares against the newest release still in
    // the library.
    auto latest = store::query_row(
        connection,
        "SELECT version,source_worker_id FROM task_marketplace_packages WHERE id=?1 AND visibility='private' AND "
        "status!='deleted' ORDER BY version DESC LIMIT 1",
        [](const store::Row& row) -> Result<Latest> { return Latest{TRY(row.integer(0)), TRY(row.optional_text(1))}; },
        *input.package_id);
    if (!latest || !*latest)
        return fail("This library release is no longer available.");
    // A row without a source worker does not equal the given id either, so no task can revise it.
    if ((*latest)->source_worker_id != input.worker_id)
        return fail("Only the original task can release a revision of this library entry.");
    // Guards against two revisions made from the same starting point: if both expect version 2 and
    // one is saved as 3, the other now finds 3 as the latest and is refused. A missing expected
    // version is refused as well.
    if (!input.expected_version || static_cast<int64_t>(*input.expected_version) != (*latest)->version)
        return fail("The latest release has changed. Refresh the library before saving a new version.");
    // Counts deleted rows too, unlike the query above. With versions 1 and 2 live and 3 deleted,
    // the user expects 2 but the new release becomes 4, so the number of a removed release is not
    // used twice.
    int64_t highest =
        TRY(store::query_integer(connection, "SELECT MAX(version) FROM task_marketplace_packages WHERE id=?1",
                                 *input.package_id));
    // Tested before adding one, so that the cast to 32 bits below cannot wrap around to 0.
    if (highest >= static_cast<int64_t>(std::numeric_limits<uint32_t>::max()))
        return fail("Release version limit reached");
    return EntryVersion{*input.package_id, static_cast<uint32_t>(highest + 1)};
}

// Notes are trimmed first, so notes of white space alone count as empty. A first release may have
// none, but from version 2 on they are required. The size is taken from the decoded text, not from
// its UTF-8 bytes.
Result<std::string> checked_release_notes(const std::optional<std::string>& given, uint32_t version) {
    std::string notes(support::trim_white_space(given.value_or("")));
    if (support::decode_utf8(notes).size() > 2000)
        return fail("Keep release notes under 2,000 characters.");
    if (store::matches_privacy_pattern(notes))
        return fail("Remove local file references or credentials from the release notes before sharing.");
    if (version >= 2 && notes.empty())
        return fail("Describe what changed in this release.");
    return notes;
}

// Collects the run history that travels with the release. It has two forms, chosen by whether the
// source carries an active plan version.
Result<json> release_evidence(store::Database& connection, const records::Worker& worker,
                              const library::ReleaseSource& source, const library::ExportedRelease& exported) {
    int64_t now = store::now_ms();
    // A source built from a pin has no active plan version to compute readiness for, so the record
    // is limited to what the export itself counted and is marked "reusable_version".
    if (!source.active_plan_version)
        return json{{"completedWithReleaseSettings", exported.completed_with_release_settings},
                    {"recordedAt", now},
                    {"planVersion", exported.plan_version_number ? json(*exported.plan_version_number) : json(nullptr)},
                    {"source", "reusable_version"}};
    json readiness = records::to_value(TRY(workers::compute_task_readiness(connection, worker, *source.active_plan_version)));
    // Named keys are copied one by one, so a field added to the readiness record later does not
    // enter a release by itself. A key that is absent is written as null, which keeps the set of
    // keys the same.
    json evidence = json::object();
    for (const char* key : {"expectedLiveActions", "liveRuns", "completed", "partial", "completedWithTargetRepair",
                            "failed", "cancelled", "completedTests"})
        evidence[key] = readiness.is_object() && readiness.contains(key) ? readiness[key] : json(nullptr);
    evidence["completedWithReleaseSettings"] = exported.completed_with_release_settings;
    // The test summary stays null when the export left input records out, even if the readiness
    // has one.
    json coverage = nullptr;
    if (!exported.input_records_left_out && readiness.contains("isolatedTests") &&
        readiness["isolatedTests"].is_object() && readiness["isolatedTests"].contains("summary"))
        coverage = readiness["isolatedTests"]["summary"];
    evidence["testCoverage"] = coverage;
    evidence["recordedAt"] = now;
    evidence["planVersion"] = source.active_plan_version->version_number;
    evidence["windowLimit"] = 20;
    return evidence;
}

}  // namespace

// Gathers plan, steps and version details for both the review and the publish, so the two start
// from the same source. It must run inside the caller's transaction for what it reads to stay
// consistent with the later export. It fails when there are no steps or when plan and steps do not
// fit together.
Result<library::ReleaseSource> build_release_source(store::Database& connection, const records::Worker& worker,
                                                    const std::optional<records::CallableVersionPin>& pin) {
    // The publisher's licence stays with the original release: a copy published from here
    // would present the publisher's work as the user's own.
    if (TRY(store::is_marketplace_publisher_worker(connection, worker.id)))
        return fail("This Worker retains its publisher\u2019s license. Open the original marketplace release to "
                    "review or install it.");
    library::ReleaseSource source;
    if (pin) {
        // A pin can name a version of any task, so its owner is compared with the worker before
        // anything is loaded.
        if (pin->task_id != worker.id)
            return fail("Choose a reusable version published by this task.");
        records::Snapshot snapshot =
            TRY(task_calls::load_task_callable_version(connection, *pin, workers::plan_services()));
        source.plan = TRY(records::read_from_value<records::ResponsibilityPlanDefinition>(snapshot.plan));
        source.plan_version_id = snapshot.plan_version_id;
        // A failed lookup leaves the number empty and does not stop the release; reviews and
        // evidence then show null as the plan version.
        auto number = workers::query_plan_version_number(connection, snapshot.plan_version_id, worker.id);
        if (number)
            source.plan_version_number = *number;
        // Steps are rebuilt from the frozen snapshot and not from the worker's present steps, so
        // edits made since that version was published do not leak into the release. The snapshot
        // has no times for the last two fields, which are set to 0.
        for (const records::ActionSnapshot& action : snapshot.actions)
            source.steps.push_back({action.id, worker.id, action.position, action.step_type, action.label,
                                    action.config.dump(), action.enabled, 0, 0});
        source.reusable_interface = snapshot.interface;
    } else {
        records::ResponsibilityPlanVersion active = TRY(workers::ensure_active_plan_version(connection, worker));
        source.plan_version_number = active.version_number;
        source.plan_version_id = active.id;
        source.plan = active.plan;
        source.steps = TRY(workers::load_worker_steps(connection, worker.id));
        // Moved last, after its number, id and plan have been copied out. The presence of this
        // value is what later tells `release_evidence` that the source is the active plan.
        source.active_plan_version = std::move(active);
    }
    if (source.steps.empty())
        return fail("Add at least one working step before publishing this task.");
    // Applies to both kinds of source: the steps were loaded apart from the plan, or rebuilt from
    // a snapshot.
    TRY(workers::validate_plan_action_identities(source.plan, source.steps));
    return source;
}

// Runs the same export and package checks that the publish will run, so a task that cannot be
// shared is refused here, before the user fills in a listing. The returned digest is what the user
// hands back when publishing.
Result<json> review_library_release_source(store::Database& connection, const std::string& worker_id,
                                           library::InputRecords input_records,
                                           const std::optional<records::CallableVersionPin>& pin) {
    // The write lock is taken at the start, so no other connection can change the task between
    // reading its plan, its call steps and its bundle.
    auto transaction = TRY(store::Transaction::begin(connection, store::TransactionKind::Immediate));
    records::Worker worker = TRY(worker_with_id(connection, worker_id));
    library::ReleaseSource source = TRY(build_release_source(connection, worker, pin));

    json child_steps = json::array();
    std::map<std::string, json> loaded;
    for (const records::ResponsibilityPlanStep& step : source.plan.steps)
        if (step.display_type == k_call_step)
            child_steps.push_back(describe_call_step_for_review(connection, step, loaded));
    // With call steps present and input records left out, the answer stops at the list of calls
    // and their pins. It has no digest, so this form of the review gives nothing to publish with.
    if (input_records == library::InputRecords::left_out && !child_steps.empty()) {
        TRY(transaction.commit());
        return json{{"childSteps", std::move(child_steps)}, {"sourcePin", pin_value(pin)}, {"workerId", worker_id}};
    }

    library::ExportedRelease exported = TRY(build_release_bundle(connection, worker, input_records, pin, source));
    // A trial package: the listing texts do not exist yet, so fixed harmless ones take their place
    // and the checks judge the task's own content.
    records::PortableMarketplaceTask copy;
    copy.children = exported.children;
    copy.reusable_interface = exported.reusable_interface;
    // Children decide first, then the pin: a pinned version that calls another task gives 3, a
    // pinned one without children 2, and an active plan without children 1. The publish uses the
    // same rule, and the two must agree.
    copy.schema_version = !exported.children.empty() ? 3 : (pin ? 2 : 1);
    copy.name = "Library task";
    copy.purpose = "Review instructions";
    copy.category = "other";
    copy.steps = exported.steps;
    copy.evidence = nullptr;
    copy.plan = exported.plan;
    copy.setup_requirements = exported.setup_requirements;
    TRY(library::validate_task_package(copy));
    // Scans the whole package value, children included, and not just the main task's steps.
    if (!store::json_has_no_secret_fields(records::portable_marketplace_task_to_value(copy)))
        return fail("Remove private references from the task before sharing its instructions.");

    // Asked for only when the active plan is the source. It lets the review show that saved edits
    // exist in a draft which is not part of this release.
    bool saved_draft = false;
    if (!pin)
        if (auto draft = TRY(workers::find_open_plan_draft(connection, worker_id)))
            saved_draft = draft->saved;
    bool requires_records = false;
    for (const std::string& requirement : exported.setup_requirements)
        requires_records = requires_records || requirement == "provided_items";
    json bundled = json::array();
    for (const records::PortableMarketplaceTask& child : copy.children)
        bundled.push_back(task_bundle_entry_to_json(child, copy));
    json review = {
        {"bundledWorkers", std::move(bundled)},
        {"completedWithReleaseSettings", exported.completed_with_release_settings},
        {"digest", exported.digest},
        {"hasSavedDraft", saved_draft},
        {"includeInputRecords", input_records == library::InputRecords::included},
        {"inputDefaultCount", exported.input_default_count},
        {"inputRecordCount", exported.input_record_count},
        {"planVersion", exported.plan_version_number ? json(*exported.plan_version_number) : json(nullptr)},
        {"requiresInputRecords", requires_records},
        {"reusableInterface",
         exported.reusable_interface ? records::to_value(*exported.reusable_interface) : json(nullptr)},
        {"scope", workers::derive_task_permissions(copy)},
        {"sourcePin", pin_value(pin)},
        {"steps", bundle_steps_to_json(copy)},
        {"workerId", worker_id},
    };
    TRY(transaction.commit());
    return review;
}

// The order matters: a known request is answered first, then the task is checked, the version is
// chosen, the bundle is rebuilt and compared, the texts are checked, and the row is written last.
// An error on the way returns before the commit.
Result<records::LibraryEntry> publish_task_to_marketplace(store::Database& connection, const PublishRequest& request) {
    const records::PublishMarketplaceTaskInput& input = request.input;
    auto transaction = TRY(store::Transaction::begin(connection, store::TransactionKind::Immediate));
    std::string intent;
    if (request.request_id) {
        if (!library::is_save_request_id(*request.request_id))
            return fail("Invalid library save request ID.");
        intent = publish_intent(request);
        // Looked up before the worker is loaded, so repeating a finished request still succeeds
        // when the task has since been changed, started or removed. Nothing has been written at
        // this point, so returning without a commit loses nothing.
        if (auto receipt = TRY(library::find_save_receipt(connection, *request.request_id))) {
            // The same request id with, for example, another name gives another intent digest.
            // Answering it with the old release would hide that the new settings were not saved.
            if (receipt->intent_digest != intent)
                return fail("This save request belongs to different listing settings.");
            return saved_entry(connection, receipt->package_id, receipt->version);
        }
    }
    records::Worker worker = TRY(worker_with_id(connection, input.worker_id));
    // A task that is in use is refused before its steps and history are read.
    TRY(workers::ensure_worker_free_to_run(connection, worker.id, worker.browser_profile_id));
    EntryVersion target = TRY(next_entry_version(connection, input));
    std::string notes = TRY(checked_release_notes(input.release_notes, target.version));
    library::ReleaseSource source = TRY(build_release_source(connection, worker, request.source_pin));
    library::ExportedRelease exported =
        TRY(build_release_bundle(connection, worker, request.input_records, request.source_pin, source));
    // The bundle was just rebuilt from the present state. Any change since the review that alters
    // the digest ends the request here, so the user does not share steps they have not seen.
    if (request.reviewed_source != exported.digest)
        return fail("The applied task changed. Refresh the plan and review its steps before saving.");

    // The worker's own name and purpose fill in for values that are absent. A name given as an
    // empty text does not fall back; it fails the length check. Fallback texts pass through the
    // same checks as typed ones.
    std::string name = TRY(validate_listing_text(input.name.value_or(worker.name), "Marketplace name", 200));
    std::string summary = TRY(validate_listing_text(input.summary.value_or(worker.purpose), "Marketplace summary", 2000));
    // The first value that is not blank wins: the category from the request, then the one in the
    // plan, then "other". A request with "  " and a plan with "sales" gives "sales".
    std::string category_text = "other";
    if (input.category && !support::is_blank(*input.category))
        category_text = *input.category;
    else if (exported.plan.responsibility_category && !support::is_blank(*exported.plan.responsibility_category))
        category_text = *exported.plan.responsibility_category;
    std::string category = TRY(validate_listing_text(category_text, "Marketplace category", 80));
    json evidence = TRY(release_evidence(connection, worker, source, exported));
    std::optional<std::string> setup_notes;
    // Blank notes count as no notes and leave the field empty, since the check itself would refuse
    // a text of length 0.
    if (input.setup_notes && !support::is_blank(*input.setup_notes))
        setup_notes = TRY(validate_listing_text(*input.setup_notes, "Installation notes", 10000));

    // The checked name, summary and category go into both the package and the columns of the row,
    // so the list and the package show the same values.
    records::PortableMarketplaceTask package;
    package.children = exported.children;
    package.reusable_interface = exported.reusable_interface;
    package.schema_version = !exported.children.empty() ? 3 : (request.source_pin ? 2 : 1);
    package.name = name;
    package.purpose = summary;
    package.description = setup_notes;
    package.category = category;
    package.steps = exported.steps;
    package.release_notes = notes;
    package.evidence = std::move(evidence);
    package.plan = exported.plan;
    package.setup_requirements = exported.setup_requirements;
    TRY(library::validate_task_package(package));
    // The listing texts were scanned one by one above. This pass covers the finished package,
    // including the evidence, release notes and children added since.
    if (!store::json_has_no_secret_fields(records::portable_marketplace_task_to_value(package)))
        return fail("This task still contains a local account, file, or secret reference and cannot be published "
                    "safely.");

    int64_t now = store::now_ms();
    // The placeholders are numbered out of order: the version is bound last as ?8 but stored
    // second, and ?7 is used twice so that both times are equal. A new argument must keep these
    // numbers in step.
    TRY(store::execute(connection,
                       "INSERT INTO task_marketplace_packages(id,version,visibility,category,name,summary,author,status,"
                       "package_json,source_worker_id,created_at,updated_at) VALUES(?1,?8,'private',?2,?3,?4,'You',"
                       "'active',?5,?6,?7,?7)",
                       target.id, category, name, summary, records::serialize_portable_marketplace_task(package),
                       worker.id, now, target.version));
    // Written in the same transaction as the release. If the receipt could be missing while the
    // release was saved, a repeated request would save a second copy.
    if (request.request_id)
        TRY(library::insert_save_receipt(connection, *request.request_id, {intent, target.id, target.version}));
    TRY(transaction.commit());

    // Built from the values just written, without reading the row again. The package passed its
    // check above, so the status is "active" and the step count comes straight from the exported
    // plan.
    records::LibraryEntry entry;
    entry.setup_notes = setup_notes;
    entry.id = target.id;
    entry.version = target.version;
    entry.visibility = "private";
    entry.category = category;
    entry.name = name;
    entry.summary = summary;
    entry.author = "You";
    entry.status = "active";
    entry.step_count = exported.plan.steps.size();
    entry.setup_requirements = exported.setup_requirements;
    entry.source_worker_id = worker.id;
    entry.created_at = now;
    entry.updated_at = now;
    return entry;
}

}  // namespace tovik::marketplace
