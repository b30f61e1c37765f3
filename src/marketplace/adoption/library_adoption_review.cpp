/*
 * Builds the comparison behind an update: the release the original was installed from, the
 * original as it stands now, and the trial of the newer release. It first proves that the trial,
 * both installations, their releases and their bundled children still belong together, and stops
 * at the first mismatch. Only then does it turn the old release into a base plan and derive the
 * choices from the three sides. The digest is taken last, over both tasks and the choices, so a
 * later call that rebuilds the review can tell whether anything covered has changed. The result is
 * also written as JSON text for the dialog.
 */
#include "marketplace/adoption/library_adoption_review.h"

#include <nlohmann/json.hpp>

#include "json/writer.h"
#include "library/installed_bundle_calls.h"
#include "library/portable_plan.h"
#include "marketplace/adoption/review_digest.h"
#include "marketplace/installations/installation_for_update.h"
#include "marketplace/library_releases.h"
#include "marketplace/signed_plan_release.h"
#include "marketplace/signed_release.h"
#include "marketplace/trust_configuration.h"
#include "records/engine/json_forms.h"
#include "records/task_calls/task_calls.h"
#include "steps/callable_configuration.h"
#include "store/sqlite/query.h"
#include "store/sqlite/statement.h"
#include "workers/definition/live_run_guard.h"
#include "workers/plans/plan_validation.h"

namespace tovik::marketplace::adoption {
namespace {

constexpr std::string_view k_hosted_prefix = "hosted:";

// What was recorded when the trial was staged: the task it came from, the package, and the version
// and release fingerprint it was meant to represent. The review checks the trial's present state
// against these.
struct TrialRow {
    std::string source_worker_id;
    std::string package_id;
    int64_t target_version = 0;
    std::string reviewed_digest;
};

Result<TrialRow> read_trial_row(store::Database& connection, std::string_view trial_worker_id) {
    auto row = store::query_row(
        connection,
        "SELECT source_worker_id,package_id,target_version,reviewed_digest FROM task_library_version_trials WHERE "
        "trial_worker_id=?1",
        [](const store::Row& row) -> Result<TrialRow> {
            return TrialRow{TRY(row.text(0)), TRY(row.text(1)), TRY(row.integer(2)), TRY(row.text(3))};
        },
        trial_worker_id);
    // A failed query and a missing row give the same sentence, so the store's own text does not
    // reach the caller here.
    if (!row || !*row)
        return fail("Choose an installed version trial.");
    return std::move(**row);
}

bool is_hosted(std::string_view package_id) {
    return package_id.size() >= k_hosted_prefix.size() && package_id.starts_with(k_hosted_prefix);
}

// Applied to the original and to the trial alike, since the review compares the active plan of
// each and an open draft is not part of that comparison.
Result<> require_free_without_draft(store::Database& connection, std::string_view worker_id) {
    TRY(workers::ensure_worker_free_to_run(connection, worker_id, std::nullopt));
    if (TRY(store::query_bool(
            connection,
            "SELECT EXISTS(SELECT 1 FROM responsibility_plan_versions WHERE worker_id=?1 AND status='draft')",
            worker_id)))
        return fail("Apply or discard the open task draft before reviewing this update.");
    return {};
}

Result<std::string> original_release_text(store::Database& connection, std::string_view package_id,
                                          int64_t version) {
    auto text = store::query_row(
        connection, "SELECT package_json FROM task_marketplace_packages WHERE id=?1 AND version=?2",
        [](const store::Row& row) { return row.text(0); }, package_id, version);
    if (!text || !*text)
        return fail("The original release is unavailable.");
    return std::move(**text);
}

// Pairs each call in a release plan with the child installed for it. `pins` is keyed by the
// release's own member ids, so the calls in `release` must still name members, not installed
// children.
Result<> append_bindings(const records::PortableMarketplaceTask& release, const BundlePins& pins,
                         std::vector<InstallationBinding>& bindings) {
    for (const records::ResponsibilityPlanStep& step : release.plan.steps) {
        if (step.display_type != "call_task")
            continue;
        records::CallConfiguration configuration = TRY(steps::check_callable_configuration(step.configuration));
        auto pin = pins.find(configuration.target.task_id);
        if (pin == pins.end())
            return fail("The bundled version is missing its installation binding.");
        // The member id is kept as `content` because both installations share it. If member m is
        // child A for the original and child B for the trial, the two calls give (A, m) and (B,
        // m), which marks A and B as copies of the same thing. A member called twice simply gives
        // the same pair twice.
        bindings.push_back({pin->second, pin->first});
    }
    return {};
}

// The base plan's actions keep the release's own ids, so the base is compared action by
// action with the release's steps.
library::ActionIdentities release_identities(const records::PortableMarketplaceTask& release) {
    library::ActionIdentities identities;
    for (const records::PortableMarketplaceStep& step : release.steps)
        identities.insert_or_assign(step.portable_id, step.portable_id);
    return identities;
}

// Builds a JSON object as text, which the review later inserts unchanged. Free text must therefore
// go through `write_string`, or a quote in a license would break the whole answer.
std::string signed_release_summary(const HostedRelease& trial, const records::ReleaseManifest& original,
                                   const std::string& license) {
    std::string out = "{\"creatorId\":";
    json::write_string(out, trial.manifest.creator_id);
    out += ",\"scope\":" + json::to_text(release_scope_to_json(trial.manifest.scope));
    out += ",\"previousScope\":" + json::to_text(release_scope_to_json(original.scope));
    out += ",\"license\":";
    json::write_string(out, license);
    out += ",\"licenseDigest\":";
    json::write_string(out, trial.manifest.license_digest);
    // Compares license digests, not texts, so only the trial's license text has to be passed in.
    out += std::string(",\"licenseChanged\":") +
           (trial.manifest.license_digest != original.license_digest ? "true" : "false");
    out += '}';
    return out;
}

std::string string_text(std::string_view text) {
    std::string out;
    json::write_string(out, text);
    return out;
}

// Each choice is already JSON text; two choices c1 and c2 give [c1,c2] and none give [].
std::string choices_text(const std::vector<UpdateChoice>& choices) {
    std::string out = "[";
    for (size_t index = 0; index < choices.size(); ++index)
        out += (index == 0 ? "" : ",") + write_update_choice_json(choices[index]);
    return out + "]";
}

// Covers both active plan versions, both sets of actions, the schedules, the names and the
// choices. An edit to any of these between review and adoption gives another digest. Adding,
// removing or reordering an entry here changes the digest of every review, so one already shown
// would no longer match when rebuilt.
std::string write_adoption_review_fingerprint(const LibraryAdoptionReview& review) {
    const LibraryTaskState& original = review.original;
    const LibraryTaskState& trial = review.trial;
    std::vector<std::string> covered = {
        string_text(review.package_id),
        string_text(original.reviewed_digest),
        string_text(trial.reviewed_digest),
        records::write_responsibility_plan_version_json(original.active_plan_version),
        records::write_responsibility_plan_version_json(trial.active_plan_version),
        records::write_text(original.steps),
        records::write_text(trial.steps),
        string_text(original.schedule_type),
        string_text(original.schedule_config),
        string_text(trial.schedule_type),
        string_text(trial.schedule_config),
        string_text(original.name),
        string_text(trial.name),
        choices_text(review.choices),
    };
    return covered_fields_digest(covered);
}

}  // namespace

Result<LibraryAdoptionReview> build_library_adoption_review(store::Database& connection,
                                                            std::string_view trial_worker_id,
                                                            const std::optional<records::TrustConfiguration>& trust) {
    TrialRow row = TRY(read_trial_row(connection, trial_worker_id));
    // A trial recorded as its own source would make the original and the trial the same task,
    // leaving nothing to compare.
    if (row.source_worker_id == trial_worker_id)
        return fail("Choose a newer library trial.");
    LibraryAdoptionReview review;
    review.package_id = row.package_id;
    // Both tasks are loaded for the package id in the trial's row, so the two sides are always
    // compared within one package.
    review.original = TRY(load_library_task_state(connection, row.source_worker_id, row.package_id));
    review.trial = TRY(load_library_task_state(connection, trial_worker_id, row.package_id));
    const LibraryTaskState& original = review.original;
    const LibraryTaskState& trial = review.trial;
    // Example: with a target of 5, an original at 3 and a trial at 5 pass. An original already at
    // 5 fails, and so does a trial that has moved to 6 or whose recorded digest differs from the
    // one it was staged with.
    if (!(original.package_version < row.target_version && trial.package_version == row.target_version &&
          trial.reviewed_digest == row.reviewed_digest))
        return fail("This trial no longer represents a newer release for the original task.");
    TRY(require_free_without_draft(connection, original.worker_id));
    TRY(require_free_without_draft(connection, trial.worker_id));

    // The base must be the version the original has installed, not the latest one: it is what
    // separates the person's own edits from the creator's changes.
    std::string base_text = TRY(original_release_text(connection, row.package_id, original.package_version));
    library::SavedRelease base = TRY(load_saved_release_task(connection, row.package_id,
                                                             static_cast<uint32_t>(original.package_version), base_text));
    library::SavedRelease newer =
        TRY(load_active_library_release(connection, row.package_id, static_cast<uint32_t>(row.target_version)));
    // Each release as loaded now must have the fingerprint its installation recorded. Otherwise
    // the base or the newer side would be something other than what was installed, and the choices
    // would show differences nobody made.
    if (base.fingerprint != original.reviewed_digest || newer.fingerprint != row.reviewed_digest)
        return fail("The release fingerprints no longer match these installations.");
    bool hosted = is_hosted(row.package_id);
    // One bundled child on either side is enough to refuse, so past this point a hosted review
    // deals only with releases without children.
    if (hosted && (!base.task.children.empty() || !newer.task.children.empty()))
        return fail("Use the new version as a separate Worker. Each signed bundle keeps its own installed child "
                    "versions.");

    // The number of children in the release is passed along, so the installed pins are checked
    // against the size of the bundle they belong to.
    BundlePins original_pins = TRY(verify_installed_bundle_pins(connection, original.worker_id, row.package_id,
                                                                original.package_version, base.task.children.size()));
    review.trial_pins = TRY(verify_installed_bundle_pins(connection, trial.worker_id, row.package_id,
                                                         row.target_version, newer.task.children.size()));
    // Takes `base.task`, not the copy made below: the lookup needs the release's own member ids,
    // and the copy's calls are to be pinned to installed children.
    TRY(append_bindings(base.task, original_pins, review.bindings));
    TRY(append_bindings(newer.task, review.trial_pins, review.bindings));
    // The base is the release as the original installed it: its calls pinned to the
    // children installed with it, which is also how the original's own steps read.
    records::PortableMarketplaceTask base_task = base.task;
    TRY(library::check_bundled_children_installed(base_task, original_pins));

    if (hosted) {
        // Keys given by the caller take precedence; the configured ones are loaded only when none
        // were passed.
        records::TrustConfiguration keys = trust ? *trust : TRY(load_marketplace_trust_configuration());
        // Each side is read as the update check reads an installation, for the plan version
        // this review compares.
        InstallationForUpdate original_side = TRY(load_hosted_installation(
            connection, original.worker_id, original.active_plan_version.id, keys,
            "Only tasks installed from the shared marketplace can check for creator updates."));
        InstallationForUpdate trial_side = TRY(load_hosted_installation(
            connection, trial.worker_id, trial.active_plan_version.id, keys, "The trial is missing its signed release."));
        const records::ReleaseManifest& before = original_side.release.manifest;
        const records::ReleaseManifest& after = trial_side.release.manifest;
        // Creator and package must be the same on both sides, while each manifest's digest must
        // match its own installation. A correctly signed release by another creator is therefore
        // still refused.
        if (after.creator_id != before.creator_id || after.package_id != before.package_id ||
            before.digest != original.reviewed_digest || after.digest != row.reviewed_digest)
            return fail("The trial must belong to the original publisher and match the accepted release.");
        // Only `installation` is moved out of `trial_side`; `after` and the license used next
        // refer to its `release`, which stays intact. The manifest and the task are copied because
        // the review outlives these locals.
        review.hosted_release = HostedRelease{std::move(trial_side.installation), after, newer.task};
        review.signed_release =
            signed_release_summary(*review.hosted_release, before, trial_side.release.download.license);
    }

    records::ResponsibilityPlanDefinition base_plan = TRY(
        library::plan_from_portable_task(base_task, original.worker_id, original.name, release_identities(base_task)));
    // The base is what the original was built from, not a plan that will run: a child the
    // user deleted since is read from its kept version, and the side that names it says
    // so; the merged plan's own check still refuses to adopt a call to it.
    TRY(workers::validate_plan_with_kept_call_checks(connection, base_plan));
    // The base actions come from `base_task`, whose ids match the identities used for the base
    // plan, so plan steps and actions line up. `called_versions` is filled by this call and later
    // written out with the choices.
    ChoiceSides sides{base_plan, base_task.steps, original, trial, review.bindings};
    review.choices = TRY(build_update_choices(connection, sides, review.called_versions));
    review.from_version = original.package_version;
    review.to_version = static_cast<int32_t>(row.target_version);
    // Must follow the choices, which the digest covers; taken earlier it would be computed over an
    // empty list.
    review.digest = write_adoption_review_fingerprint(review);
    return review;
}

// Texts are quoted through `string_text`, while the signed release, the choices and the called
// versions are already JSON and are inserted as they are.
std::string write_library_adoption_review_json(const LibraryAdoptionReview& review) {
    std::string out = "{\"digest\":" + string_text(review.digest);
    out += ",\"sourceId\":" + string_text(review.original.worker_id);
    out += ",\"sourceName\":" + string_text(review.original.name);
    out += ",\"trialName\":" + string_text(review.trial.name);
    out += ",\"schedule\":" + string_text(review.original.schedule_type);
    out += ",\"trialSchedule\":" + string_text(review.trial.schedule_type);
    out += ",\"fromVersion\":" + std::to_string(review.from_version);
    out += ",\"toVersion\":" + std::to_string(review.to_version);
    // A package that is not hosted has no summary, so the member is written as null instead of
    // being left out.
    out += ",\"signedRelease\":" + review.signed_release.value_or("null");
    out += ",\"choices\":" + choices_text(review.choices);
    // Unlike "signedRelease", this member is left out when empty, so a reader has to allow for its
    // absence. Otherwise it is an object keyed by digest.
    if (!review.called_versions.empty()) {
        nlohmann::json called = nlohmann::json::object();
        for (const auto& [digest, snapshot] : review.called_versions)
            called[digest] = snapshot;
        out += ",\"calledVersions\":" + json::to_text(called);
    }
    out += '}';
    return out;
}

}  // namespace tovik::marketplace::adoption
