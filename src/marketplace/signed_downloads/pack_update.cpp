/*
 * Compares the pack a task was installed from with a newer download of that pack and builds the
 * JSON that shows the difference. The installed pack is first read and checked as a possible base
 * for the update, then its members are verified. Both sets of tasks are reduced to digests of
 * their instructions, and each new task claims at most one earlier task. What stays unclaimed is
 * listed as no longer present, so the new tasks must all be matched before that list is made.
 */
#include "marketplace/signed_downloads/pack_update.h"

#include <optional>
#include <string>

#include <nlohmann/json.hpp>

#include "json/writer.h"
#include "marketplace/hosted/installed_release.h"
#include "records/marketplace/portable_task.h"
#include "support/crypto.h"

namespace tovik::marketplace {
namespace {

// The digest of what a task does: its package without the listing texts (name, purpose,
// category, release notes, creator's evidence), so that a task whose listing was reworded
// still counts as the same instructions.
std::string instructions_digest(const records::PortableMarketplaceTask& task) {
    // Works on a JSON copy, so the release itself keeps its listing texts. A field missing from
    // the list below counts as instructions, and rewording it would show the task as revised.
    nlohmann::json value = records::portable_marketplace_task_to_value(task);
    for (const char* listing : {"name", "purpose", "category", "releaseNotes", "evidence"})
        value.erase(listing);
    return support::sha256_hex(json::to_text(value));
}

// Points into the caller's vector of tasks, which must outlive it and not be resized meanwhile.
// `matched` is used only on the earlier pack's entries.
struct PackTask {
    const SignedPackTask* task;
    std::string instructions;
    bool matched = false;
};

std::vector<PackTask> pack_tasks(const std::vector<SignedPackTask>& tasks) {
    std::vector<PackTask> listed;
    for (const SignedPackTask& task : tasks)
        listed.push_back({&task, instructions_digest(task.release.task)});
    return listed;
}

nlohmann::json scope_json(const records::ReleaseManifest& manifest) {
    return {{"websites", manifest.scope.websites}, {"capabilities", manifest.scope.capabilities}};
}

// The earlier task with the same instructions, at the same position when one is there,
// else the first one not matched yet; each earlier task matches one new task at most.
PackTask* earlier_match(std::vector<PackTask>& earlier, const PackTask& task) {
    // With equal instructions at earlier positions 1 and 2, a new task at 2 takes 2 and not the
    // first hit; a new task at 5 takes 1.
    PackTask* first = nullptr;
    for (PackTask& candidate : earlier) {
        if (candidate.matched || candidate.instructions != task.instructions)
            continue;
        if (candidate.task->position == task.task->position)
            return &candidate;
        if (!first)
            first = &candidate;
    }
    return first;
}

}  // namespace

Result<VerifiedDownload> installed_pack_for_update(store::Database& connection, std::string_view worker_id,
                                                   const VerifiedDownload& update,
                                                   const records::TrustConfiguration& trust) {
    VerifiedDownload installed = TRY(hosted::installed_signed_download(connection, worker_id, trust));
    // The verification holds a pack manifest to its pack policy, so the signed pack list
    // alone tells a pack from a task.
    if (!installed.manifest.pack)
        return fail("A pack is added as a separate set of drafts. Review its download without an installed task.");
    // Both must agree: the same package id under another creator is refused too.
    if (installed.manifest.package_id != update.manifest.package_id ||
        installed.manifest.creator_id != update.manifest.creator_id)
        return fail("This download is not an update of this task’s pack.");
    // An equal version is refused as well: with 3 installed, 3 fails and 4 passes.
    if (installed.manifest.version >= update.manifest.version)
        return fail("This download is not newer than your installed version.");
    return installed;
}

// `tasks` are to be the members of `update`, as they are listed under its version.
Result<nlohmann::json> pack_update_review(store::Database& connection, std::string_view worker_id,
                                          const VerifiedDownload& update, const std::vector<SignedPackTask>& tasks,
                                          const records::TrustConfiguration& trust) {
    VerifiedDownload installed = TRY(installed_pack_for_update(connection, worker_id, update, trust));
    std::vector<SignedPackTask> installed_tasks = TRY(verify_signed_pack_members(installed, trust));
    std::vector<PackTask> earlier = pack_tasks(installed_tasks);
    nlohmann::json listed = nlohmann::json::array();
    for (const PackTask& task : pack_tasks(tasks)) {
        const records::ReleaseManifest& manifest = task.task->release.verified.manifest;
        // These defaults stand when nothing matches, so a changed task and a wholly new one both
        // read as revised with null for the previous values.
        nlohmann::json entry = {{"position", task.task->position},
                                {"name", task.task->release.task.name},
                                {"version", manifest.version},
                                {"instructions", "revised"},
                                {"previousPosition", nullptr},
                                {"previousVersion", nullptr},
                                {"scope", scope_json(manifest)}};
        // If the earlier pack had A at 1 and B at 2, and the new one has B at 1 and C at 2, B is
        // moved with previousPosition 2, C is revised, and A ends up in `earlier`.
        if (PackTask* match = earlier_match(earlier, task)) {
            // Claims the task through the pointer into `earlier`, so that a second copy of the
            // same instructions cannot match it again.
            match->matched = true;
            uint32_t position = match->task->position;
            uint32_t version = match->task->release.verified.manifest.version;
            entry["instructions"] = position == task.task->position ? "same" : "moved";
            if (position != task.task->position)
                entry["previousPosition"] = position;
            // Independent of the position: a task may stay at its place and still name the earlier
            // version.
            if (version != manifest.version)
                entry["previousVersion"] = version;
        }
        listed.push_back(std::move(entry));
    }
    nlohmann::json absent = nlohmann::json::array();
    for (const PackTask& task : earlier) {
        if (task.matched)
            continue;
        const records::ReleaseManifest& manifest = task.task->release.verified.manifest;
        absent.push_back({{"position", task.task->position},
                          {"name", task.task->release.task.name},
                          {"version", manifest.version},
                          {"scope", scope_json(manifest)}});
    }
    return nlohmann::json{
        {"fromVersion", installed.manifest.version},
        {"packContents", {{"version", update.manifest.version}, {"tasks", std::move(listed)}, {"earlier", std::move(absent)}}}};
}

}  // namespace tovik::marketplace
