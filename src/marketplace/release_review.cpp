/*
 * Builds the JSON review of a release by setting it against an earlier release of the same
 * package. One of two helpers finds that earlier release, through a worker's installation or
 * through the library, and hands it on as a Previous. A release's content, signed source and
 * comparison are worked out separately and merged into one object at the end. Functions that need
 * only part of the comparison reuse the installation helper. An earlier release that cannot be
 * used is mostly carried as data rather than as a failure, so the release itself can still be
 * reviewed.
 */
#include "marketplace/release_review.h"

#include <vector>

#include <nlohmann/json.hpp>

#include "json/value_equality.h"
#include "marketplace/installation_records.h"
#include "marketplace/installations/installation_review.h"
#include "marketplace/library_releases.h"
#include "marketplace/bundle_entries.h"
#include "marketplace/release_changes.h"
#include "marketplace/saved_signed_release.h"
#include "marketplace/signed_release.h"
#include "marketplace/trust_configuration.h"
#include "marketplace/version_trials.h"
#include "records/engine/json_forms.h"
#include "store/sqlite/connection.h"
#include "store/sqlite/statement.h"
#include "store/sqlite/transaction.h"
#include "workers/packages/task_permissions.h"

namespace tovik::marketplace {
namespace {

// Holds one of three outcomes: no version, when there is nothing earlier; a version with its task,
// when a comparison is possible; or a version with an error, when the release is known but cannot
// be used. Task and error are never both set, and a set task implies a set version, which later
// code relies on when it dereferences the version.
struct Previous {
    std::optional<uint32_t> version;
    std::optional<records::PortableMarketplaceTask> task;
    std::optional<std::string> error;  // why the previous release is not available
};

// Anything but an array gives an empty list, and items that are not strings are skipped, so an odd
// value cannot make the comparison throw.
std::vector<std::string> texts_of(const nlohmann::json& list) {
    std::vector<std::string> texts;
    if (list.is_array())
        for (const nlohmann::json& item : list)
            if (item.is_string())
                texts.push_back(item.get<std::string>());
    return texts;
}

// The source of an unsigned release is null and yields an empty array here. Comparing an unsigned
// release with a signed one therefore reports each approved website or capability of the signed
// side as added or removed.
nlohmann::json scope_list(const nlohmann::json& source, const char* key) {
    if (!source.is_object() || !source.contains("scope") || !source["scope"].is_object())
        return nlohmann::json::array();
    return source["scope"].value(key, nlohmann::json::array());
}

// Each item of `current` that `previous` lacks goes to `added` with the label, then each
// item of `previous` that `current` lacks goes to `removed`; duplicates each count.
void compare_lists(const std::vector<std::string>& previous, const std::vector<std::string>& current,
                   const std::string& added_label, const std::string& removed_label, nlohmann::json& added,
                   nlohmann::json& removed) {
    // Only presence is compared, not order or number of copies. From {a, b} to {b, c, c} this adds
    // c twice and removes a, while from {a} to {a, a} it reports nothing.
    for (const std::string& item : current)
        if (std::ranges::find(previous, item) == previous.end())
            added.push_back(added_label + item);
    for (const std::string& item : previous)
        if (std::ranges::find(current, item) == current.end())
            removed.push_back(removed_label + item);
}

// Entries are matched as whole values and not by a name or id. Only additions are returned; an
// entry that exists solely in the previous list leaves no trace.
nlohmann::json entries_not_in(const nlohmann::json& current, const nlohmann::json& previous) {
    nlohmann::json added = nlohmann::json::array();
    for (const nlohmann::json& entry : current) {
        bool known = std::ranges::any_of(previous, [&](const nlohmann::json& p) { return tovik::json::values_equal(p, entry); });
        if (!known)
            added.push_back(entry);
    }
    return added;
}

// Fails only when the effective installation cannot be loaded. Each later problem is stored in the
// error field with the installed version kept, so callers can still name the version they could
// not compare with.
Result<Previous> previous_of_installation(store::Database& connection, std::string_view package_id,
                                          const std::string& worker_id) {
    EffectiveInstallation installed = TRY(load_effective_installation(connection, worker_id, package_id));
    Previous previous{installed.version, std::nullopt, std::nullopt};
    // Without a recorded digest nothing can prove that the saved text is what was installed, so
    // the text is not even read.
    if (!installed.reviewed_digest) {
        previous.error = "This installation predates recorded release fingerprints.";
        return previous;
    }
    // The lambda gives TRY a scope of its own: a failed query ends only the lambda and becomes an
    // "unavailable" error below, instead of leaving the whole function. The query sets no
    // condition on status, so an installed version that is no longer active is still found.
    auto read = [&]() -> Result<std::optional<std::string>> {
        store::Statement statement =
            TRY(connection.prepare("SELECT package_json FROM task_marketplace_packages WHERE id=?1 AND version=?2"));
        TRY(statement.bind_all(package_id, static_cast<int64_t>(installed.version)));
        if (!TRY(statement.step()))
            return std::optional<std::string>{};
        return std::optional<std::string>{TRY(statement.row().text(0))};
    };
    auto text = read();
    if (!text || !*text) {
        previous.error = "The installed release is unavailable.";
        return previous;
    }
    auto release = load_saved_release_task(connection, package_id, installed.version, **text);
    if (!release)
        previous.error = release.error();
    else if (release->fingerprint != *installed.reviewed_digest)
        previous.error = "The saved release differs from the installed fingerprint.";
    else
        previous.task = std::move(release->task);
    return previous;
}

// Picks the highest active version below the given one: with 1 and 3 active, version 5 is compared
// with 3, and version 1 with none. If 3 cannot be loaded, its error is reported and version 1 is
// not tried instead.
Result<Previous> previous_in_library(store::Database& connection, std::string_view package_id, uint32_t version) {
    store::Statement statement = TRY(connection.prepare(
        "SELECT MAX(version) FROM task_marketplace_packages WHERE id=?1 AND version<?2 AND status='active'"));
    TRY(statement.bind_all(package_id, static_cast<int64_t>(version)));
    // An aggregate without GROUP BY yields one row even when nothing matches, so the step's answer
    // needs no check; MAX is then NULL and the version reads as none.
    TRY(statement.step());
    std::optional<uint32_t> earlier = TRY(statement.row().optional_u32(0));
    Previous previous{earlier, std::nullopt, std::nullopt};
    if (!earlier)
        return previous;
    auto release = load_active_library_release(connection, package_id, *earlier);
    if (release)
        previous.task = std::move(release->task);
    else
        previous.error = release.error();
    return previous;
}

// Finds the worker on which this release is being tried for the source worker. The join asks that
// the trial worker's effective installation still has the same package, version and digest, so a
// trial worker that has since moved to another release is not offered. Without a match the answer
// is null.
Result<nlohmann::json> trial_worker(store::Database& connection, const std::optional<std::string>& worker_id,
                                    std::string_view package_id, uint32_t version, const std::string& digest) {
    store::Statement statement = TRY(connection.prepare(
        "SELECT t.trial_worker_id FROM task_library_version_trials t JOIN marketplace_effective_installations i "
        "ON i.worker_id=t.trial_worker_id AND i.package_id=t.package_id AND i.package_version=t.target_version "
        "AND i.reviewed_digest=t.reviewed_digest WHERE t.source_worker_id=?1 AND t.package_id=?2 "
        "AND t.target_version=?3 AND t.reviewed_digest=?4"));
    TRY(statement.bind_all(worker_id, package_id, static_cast<int64_t>(version), digest));
    if (!TRY(statement.step()))
        return nlohmann::json(nullptr);
    return nlohmann::json(TRY(statement.row().text(0)));
}

// Looks at the task's own steps only; the caller has to ask for each child separately.
bool has_repeat_action(const records::PortableMarketplaceTask& task) {
    return std::ranges::any_of(task.steps,
                               [](const records::PortableMarketplaceStep& s) { return s.step_type == "repeat_items"; });
}

}  // namespace

nlohmann::json release_content_review(const records::PortableMarketplaceTask& task) {
    nlohmann::json bundled = nlohmann::json::array();
    // The parent's name wins if it has a repeating step itself. Otherwise the first such child in
    // listed order is named, so with children A, B and C where B and C repeat, the result is B.
    // Children of children are not searched.
    nlohmann::json repeated = has_repeat_action(task) ? nlohmann::json(task.name) : nlohmann::json(nullptr);
    for (const records::PortableMarketplaceTask& child : task.children) {
        bundled.push_back(task_bundle_entry_to_json(child, task));
        if (repeated.is_null() && has_repeat_action(child))
            repeated = child.name;
    }
    return {
        {"name", task.name},
        {"purpose", task.purpose},
        {"category", task.category},
        {"releaseNotes", task.release_notes},
        {"setupNotes", task.description ? nlohmann::json(*task.description) : nlohmann::json(nullptr)},
        {"setupRequirements", task.setup_requirements},
        {"reusableInterface", task.reusable_interface ? records::to_value(*task.reusable_interface)
                                                      : nlohmann::json(nullptr)},
        {"evidence", task.evidence},
        {"steps", bundle_steps_to_json(task)},
        {"bundledWorkers", std::move(bundled)},
        {"repeatedActionTask", std::move(repeated)},
        {"scope", workers::derive_task_permissions(task)},
    };
}

Result<nlohmann::json> load_signed_release_source(store::Database& connection, std::string_view package_id,
                                                  uint32_t version) {
    // The receipt is read before the trust configuration, so a release without one gets its null
    // answer even when that configuration cannot be loaded.
    std::optional<SignedReceipt> receipt = TRY(read_signed_receipt_row(connection, package_id, version));
    if (!receipt)
        return nlohmann::json(nullptr);
    records::TrustConfiguration trust = TRY(load_marketplace_trust_configuration());
    // The receipt is verified anew on each call, and the fields below come from the verified
    // result and not from the stored JSON directly. A receipt that fails verification is an error,
    // never a null source, so it cannot pass for an unsigned release.
    VerifiedRelease release = TRY(verify_signed_release_json(receipt->signed_json, trust));
    const records::ReleaseManifest& manifest = release.verified.manifest;
    return nlohmann::json{{"kind", "signed_marketplace"},
                          {"scope", {{"websites", manifest.scope.websites}, {"capabilities", manifest.scope.capabilities}}},
                          {"license", release.verified.download.license},
                          {"releaseId", manifest.release_id},
                          {"keyId", manifest.key_id}};
}

Result<nlohmann::json> installed_task_review(store::Database& connection, std::string_view package_id,
                                             const std::string& worker_id,
                                             const records::PortableMarketplaceTask& current) {
    Previous previous = TRY(previous_of_installation(connection, package_id, worker_id));
    // The reason in the error field is not passed on; the caller learns only that no comparison is
    // available.
    if (!previous.task)
        return nlohmann::json{{"available", false}};
    return local_installation_review(connection, worker_id, *previous.task, current);
}

Result<nlohmann::json> installed_release_changes(store::Database& connection, std::string_view package_id,
                                                 const std::string& worker_id,
                                                 const records::PortableMarketplaceTask& current) {
    Previous previous = TRY(previous_of_installation(connection, package_id, worker_id));
    if (!previous.task)
        return nlohmann::json(nullptr);
    nlohmann::json changes = nlohmann::json::array();
    for (std::string& line : describe_release_changes(*previous.task, current))
        changes.push_back(std::move(line));
    nlohmann::json added = nlohmann::json::array();
    nlohmann::json removed = nlohmann::json::array();
    // Empty labels leave the bare requirement keys in both lists, unlike the full review, which
    // puts a sentence in front of each.
    compare_lists(previous.task->setup_requirements, current.setup_requirements, "", "", added, removed);
    return nlohmann::json{{"changes", std::move(changes)}, {"addedSetup", std::move(added)},
                          {"removedSetup", std::move(removed)}};
}

Result<nlohmann::json> review_release_against_fingerprints(store::Database& connection, std::string_view package_id,
                                                           uint32_t version,
                                                           const std::optional<std::string>& installed_worker_id) {
    library::SavedRelease release = TRY(load_active_library_release(connection, package_id, version));
    const records::PortableMarketplaceTask& current = release.task;
    nlohmann::json scope = workers::derive_task_permissions(current);
    nlohmann::json source = TRY(load_signed_release_source(connection, package_id, version));
    // A given worker decides the baseline alone. If its installed release cannot be used, there is
    // no fallback to an earlier library version, because that would describe changes from
    // something the worker does not run.
    Previous previous = installed_worker_id
                            ? TRY(previous_of_installation(connection, package_id, *installed_worker_id))
                            : TRY(previous_in_library(connection, package_id, version));

    nlohmann::json changes = nlohmann::json::array();
    nlohmann::json scope_changes = nlohmann::json::array();
    nlohmann::json added_abilities = nlohmann::json::array();
    nlohmann::json added_websites = nlohmann::json::array();
    nlohmann::json installation_review = nullptr;
    // Without a previous task all the lists stay empty. That does not mean nothing changed:
    // previousVersion and comparisonError tell a first release from a comparison that could not be
    // made.
    if (previous.task) {
        for (std::string& line : describe_release_changes(*previous.task, current))
            changes.push_back(std::move(line));
        // Here and in the comparisons below, additions go to scope_changes, while removals join
        // the general change lines. What the release newly asks for thus stays apart from what it
        // gives up.
        compare_lists(previous.task->setup_requirements, current.setup_requirements, "New setup requirement: ",
                      "Removed setup requirement: ", scope_changes, changes);
        // A previous receipt that no longer verifies fails the whole review, although a previous
        // release that cannot be loaded merely sets the error.
        nlohmann::json previous_source = TRY(load_signed_release_source(connection, package_id, *previous.version));
        compare_lists(texts_of(scope_list(previous_source, "websites")), texts_of(scope_list(source, "websites")),
                      "Approved website added: ", "Approved website removed: ", scope_changes, changes);
        compare_lists(texts_of(scope_list(previous_source, "capabilities")),
                      texts_of(scope_list(source, "capabilities")), "Permission added: ", "Permission removed: ",
                      scope_changes, changes);
        nlohmann::json previous_scope = workers::derive_task_permissions(*previous.task);
        // Origins derived from the task are compared only when the current release is unsigned.
        // For a signed one, the website lines above already come from its manifest.
        if (source.is_null())
            compare_lists(texts_of(previous_scope["origins"]), texts_of(scope["origins"]),
                          "Configured origin added: ", "Configured origin removed: ", scope_changes, changes);
        // Both lists come from permissions derived from the tasks, signed or not, so they can name
        // additions that the manifest comparison does not.
        added_abilities = entries_not_in(scope["abilities"], previous_scope["abilities"]);
        added_websites = entries_not_in(scope["websites"], previous_scope["websites"]);
        // Only an installed worker can hold the user's own edits, so a comparison with a library
        // version leaves this null.
        if (installed_worker_id)
            installation_review = local_installation_review(connection, *installed_worker_id, *previous.task, current);
    }

    nlohmann::json review = release_content_review(current);
    // The collected values are moved into this object, source among them, so any further
    // comparison must be placed before it.
    nlohmann::json facts = {
        {"packageId", package_id},
        {"version", version},
        {"digest", release.fingerprint},
        {"source", std::move(source)},
        {"installedWorkerId", installed_worker_id ? nlohmann::json(*installed_worker_id) : nlohmann::json(nullptr)},
        {"installationReview", std::move(installation_review)},
        {"trialWorkerId", TRY(trial_worker(connection, installed_worker_id, package_id, version, release.fingerprint))},
        {"previousVersion", previous.version ? nlohmann::json(*previous.version) : nlohmann::json(nullptr)},
        {"comparisonError", previous.error ? nlohmann::json(*previous.error) : nlohmann::json(nullptr)},
        {"changes", std::move(changes)},
        {"scopeChanges", std::move(scope_changes)},
        {"addedAbilities", std::move(added_abilities)},
        {"addedWebsites", std::move(added_websites)},
    };
    // The update would overwrite equal keys. The two objects share none now, and a new fact needs
    // a key that release_content_review does not use.
    review.update(facts);
    return review;
}

Result<nlohmann::json> get_marketplace_release(std::string_view package_id, uint32_t version,
                                               const std::optional<std::string>& installed_worker_id) {
    store::Database connection = TRY(store::open_database());
    // In SQLite a deferred transaction takes no lock until its first statement and no write lock
    // unless something writes, which suits a review that only reads.
    auto snapshot = TRY(store::Transaction::begin(connection, store::TransactionKind::Deferred));
    nlohmann::json review = TRY(review_release_against_fingerprints(connection, package_id, version, installed_worker_id));
    TRY(snapshot.commit());
    return review;
}

}  // namespace tovik::marketplace
