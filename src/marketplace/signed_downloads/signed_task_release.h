#pragma once
// The checks a signed download passes before its task is imported: the task package
// against the scope its manifest declares, the bundle policy against the tasks it
// includes, and each task of a signed pack as a signed release of its own. Pure; any
// thread.

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "marketplace/signed_release.h"
#include "records/marketplace/portable_task.h"
#include "records/marketplace/release_records.h"
#include "support/result.h"

namespace tovik::marketplace {

// The compact text of a download: one object with `manifest`, `signature`, `payload` and
// `license` in this order. Never fails.
std::string write_signed_download_json(const records::SignedDownload& download);


// A signed task package read and checked: JSON ("The signed task package is unreadable."),
// no private reference or secret-like key ("This download contains private references or
// credentials and cannot be imported."), the package form ("This task requires an
// unsupported package format."), the portable plan identity ("This task still contains a
// creator’s local task identity."), the package validation and, when `declared` is given,
// its websites and capabilities equal, entry by entry, to the derived scope ("The
// release’s declared permissions do not match its executable actions.").
Result<records::PortableMarketplaceTask> check_portable_task(std::string_view package_json,
                                                             const std::optional<records::ReleaseScope>& declared);

enum class ScopeComparison {
    with_task,  // an import: the declared scope must be the one the task needs now
    skipped,    // a stored receipt: it was compared when it was imported, and the
                // derivation may change with the program while the signature may not
};

// `verify_signed_release_download`, then the license ("This release’s license contains a
// private reference. Ask the creator for a revised release."), `check_portable_task`, the
// bundle policy against the included tasks ("The signed member permissions differ from
// the included Workers.") and the policy version the task's actions call for ("This
// release's policy version does not match its executable actions."), in this order.
Result<VerifiedRelease> verify_signed_task_release(std::string_view text, const records::TrustConfiguration& trust,
                                                   ScopeComparison scope = ScopeComparison::with_task);

// One task of a verified signed pack: its own signed download text and its verification.
struct SignedPackTask {
    std::string signed_json;
    VerifiedRelease release;
    uint32_t position = 0;  // from 1
};

// The tasks of a verified pack download, each rebuilt from its signed position and
// verified as a task release, in pack order. Refusals: "The signed pack file is
// unreadable.", "The signed pack has a different number of included tasks.", a member's
// own verification sentence, "An included task differs from its signed position,
// version, creator or offer." and "The pack permissions differ from the signed tasks
// inside it."
Result<std::vector<SignedPackTask>> verify_signed_pack_members(const VerifiedDownload& pack,
                                                               const records::TrustConfiguration& trust);

}  // namespace tovik::marketplace
