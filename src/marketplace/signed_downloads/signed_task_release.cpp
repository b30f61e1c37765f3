/*
 * Checks that what a signed download carries agrees with what its manifest declares, and returns
 * the parsed tasks. verify_signed_task_release handles one task: signature first, then license
 * text, package content, bundled children and policy version. verify_signed_pack_members rebuilds
 * a complete download for each member, sends it through that same function and then compares the
 * member with the pack's offer. Nothing here touches the store, and the first mismatch ends the
 * check with a sentence for the user.
 */
#include "marketplace/signed_downloads/signed_task_release.h"

#include <algorithm>
#include <set>

#include <nlohmann/json.hpp>

#include "json/parse.h"
#include "library/task_package_validation.h"
#include "records/engine/json_forms.h"
#include "store/text_checks/privacy_checks.h"
#include "store/text_checks/secret_scans.h"
#include "support/crypto.h"
#include "workers/packages/package_portability.h"
#include "workers/packages/task_permissions.h"

namespace tovik::marketplace {
namespace {

// Compares the lists in order, so the same websites in another order count as a different scope.
bool same_scope(const records::ReleaseScope& a, const records::ReleaseScope& b) {
    return a.websites == b.websites && a.capabilities == b.capabilities;
}

// Each member policy names the included task at its position ("child-" and the position
// from 1), with the policy version and, when scopes are compared, the scope that task's
// own actions call for.
bool bundle_matches_children(const records::BundlePolicy& bundle, const records::PortableMarketplaceTask& task,
                             ScopeComparison scope) {
    // Must come before the loop, which uses one index for both lists.
    if (bundle.members.size() != task.children.size())
        return false;
    for (size_t index = 0; index < task.children.size(); ++index) {
        const records::MemberPolicy& member = bundle.members[index];
        const records::PortableMarketplaceTask& child = task.children[index];
        // The first child, at index 0, must be named "child-1" and the second "child-2", so
        // swapping two members is noticed even when their policies are equal.
        if (member.id != "child-" + std::to_string(index + 1) ||
            member.policy_version != workers::package_format_tag(child))
            return false;
        if (scope == ScopeComparison::with_task && !same_scope(member.scope, workers::derive_release_scope(child)))
            return false;
    }
    return true;
}

// Takes a pointer to either scope list so that one function serves websites and capabilities. The
// set sorts and removes repeats: {"b", "a"} and {"b"} give {"a", "b"}.
std::vector<std::string> sorted_union(const std::vector<SignedPackTask>& tasks,
                                      std::vector<std::string> records::ReleaseScope::*list) {
    std::set<std::string> all;
    for (const SignedPackTask& task : tasks) {
        const std::vector<std::string>& entries = task.release.verified.manifest.scope.*list;
        all.insert(entries.begin(), entries.end());
    }
    return {all.begin(), all.end()};
}

bool keeps_pack_offer(const records::ReleaseManifest& member, const records::ReleaseManifest& pack,
                      const records::PortablePackMember& packed, uint32_t position) {
    // With the pack release "r1" and position 2, the member must be release "m-r1-2" of package
    // "p-r1-2". This ties a signed member to one pack release and one place in it.
    std::string suffix = pack.release_id + "-" + std::to_string(position);
    // True when neither has a price, or when both have one with equal amount, currency and mode. A
    // price on one side alone is a mismatch.
    bool same_price = member.price.has_value() == pack.price.has_value() &&
                      (!member.price || (member.price->amount == pack.price->amount &&
                                         member.price->currency == pack.price->currency &&
                                         member.price->mode == pack.price->mode));
    return member.release_id == "m-" + suffix && member.package_id == "p-" + suffix &&
           member.version == packed.version && member.digest == packed.sha256 && member.creator_id == pack.creator_id &&
           member.key_id == pack.key_id && same_price && member.distribution == pack.distribution &&
           member.minimum_app_version == pack.minimum_app_version && member.created_at == pack.created_at &&
           member.license_digest == pack.license_digest;
}

}  // namespace

// For pack members this text is what gets verified and later kept in the receipt. A change in how
// it is written changes their digests, and save_downloaded_release would then refuse versions
// imported earlier.
std::string write_signed_download_json(const records::SignedDownload& download) {
    return records::write_text(download);
}

Result<records::PortableMarketplaceTask> check_portable_task(std::string_view package_json,
                                                             const std::optional<records::ReleaseScope>& declared) {
    nlohmann::json value = tovik::json::parse_or_discarded(package_json);
    if (value.is_discarded())
        return fail("The signed task package is unreadable.");
    // Scans the raw JSON before it becomes a typed record, so the scan does not depend on which
    // fields that record knows.
    if (!store::json_has_no_secret_fields(value))
        return fail("This download contains private references or credentials and cannot be imported.");
    auto task = records::read_from_value<records::PortableMarketplaceTask>(value);
    if (!task)
        return fail("This task requires an unsupported package format.");
    // A published package carries this fixed id in its plan in place of the id of a worker on the
    // creator's device.
    if (task->plan.worker_id != "portable")
        return fail("This task still contains a creator’s local task identity.");
    TRY(library::validate_task_package(*task));
    // The scope is derived from the task's own actions and must equal the declared one, so
    // declaring too much is refused just like declaring too little. Without a declared scope this
    // comparison is skipped.
    if (declared && !same_scope(*declared, workers::derive_release_scope(*task)))
        return fail("The release’s declared permissions do not match its executable actions.");
    return std::move(*task);
}

Result<VerifiedRelease> verify_signed_task_release(std::string_view text, const records::TrustConfiguration& trust,
                                                   ScopeComparison scope) {
    VerifiedDownload verified = TRY(verify_signed_release_download(text, trust));
    if (store::matches_privacy_pattern(verified.download.license))
        return fail("This release’s license contains a private reference. Ask the creator for a revised release.");
    // Left empty when scopes are not to be compared, which turns off the test in
    // check_portable_task; bundle_matches_children gets the same choice through `scope`.
    std::optional<records::ReleaseScope> declared;
    if (scope == ScopeComparison::with_task)
        declared = verified.manifest.scope;
    records::PortableMarketplaceTask task = TRY(check_portable_task(verified.download.payload, declared));
    if (verified.manifest.bundle && !bundle_matches_children(*verified.manifest.bundle, task, scope))
        return fail("The signed member permissions differ from the included Workers.");
    if (verified.manifest.policy_version != workers::package_format_tag(task))
        return fail("This release's policy version does not match its executable actions.");
    return VerifiedRelease{std::move(verified), std::move(task)};
}

Result<std::vector<SignedPackTask>> verify_signed_pack_members(const VerifiedDownload& pack,
                                                               const records::TrustConfiguration& trust) {
    auto document = records::read_portable_pack(pack.download.payload);
    if (!document)
        return fail("The signed pack file is unreadable.");
    // Without a signed member list this is an empty vector, kept alive by the const reference. The
    // count check below then refuses a document that contains any tasks.
    const std::vector<records::SignedMember>& signed_members =
        pack.manifest.pack ? *pack.manifest.pack : std::vector<records::SignedMember>{};
    if (document->members.size() != signed_members.size())
        return fail("The signed pack has a different number of included tasks.");
    std::vector<SignedPackTask> tasks;
    for (size_t index = 0; index < signed_members.size(); ++index) {
        const records::PortablePackMember& packed = document->members[index];
        // The manifest and signature come from the pack's signed manifest, the package from its
        // payload and the license from the pack. Together they form a download that must verify by
        // itself.
        records::SignedDownload member{signed_members[index].manifest, signed_members[index].signature,
                                       packed.package_json, pack.download.license};
        std::string text = write_signed_download_json(member);
        VerifiedRelease release = TRY(verify_signed_task_release(text, trust));
        uint32_t position = static_cast<uint32_t>(index + 1);
        // A valid signature alone is not enough: a member signed for another pack, place or price
        // passes the verification above and is refused here.
        if (!keeps_pack_offer(release.verified.manifest, pack.manifest, packed, position))
            return fail("An included task differs from its signed position, version, creator or offer.");
        tasks.push_back(SignedPackTask{std::move(text), std::move(release), position});
    }
    // Needs all members verified first. As the union is sorted and free of repeats, the manifest's
    // lists must be too: ["b", "a"] is refused where the tasks give ["a", "b"].
    if (pack.manifest.scope.websites != sorted_union(tasks, &records::ReleaseScope::websites) ||
        pack.manifest.scope.capabilities != sorted_union(tasks, &records::ReleaseScope::capabilities))
        return fail("The pack permissions differ from the signed tasks inside it.");
    return tasks;
}

}  // namespace tovik::marketplace
