#pragma once
// The signed release a worker was installed from, read from its stored receipt and
// verified again, so that an update check compares the service's latest release with what
// this device actually holds rather than with anything the page sends. Reads on the
// caller's connection; changes nothing.

#include <string_view>

#include "marketplace/signed_release.h"
#include "records/marketplace/release_records.h"
#include "store/sqlite/database.h"
#include "support/result.h"

namespace tovik::marketplace::hosted {

// The verified signed download of the worker's release; for a worker installed as a task
// of a signed pack, the pack's verified download once it lists that task. Refuses "Choose
// an installed marketplace Worker to check for updates." (no signed installation), "This
// installation predates signed pack update checks. Choose View marketplace pack and add
// the original version once to restore its receipt." (a pack receipt without its signed
// text), "This Worker's receipt could not be matched to its original signed pack." (the
// pack does not list the task), or the verification's sentence.
Result<VerifiedDownload> installed_signed_download(store::Database& connection, std::string_view worker_id,
                                                   const records::TrustConfiguration& trust);

// The manifest of `installed_signed_download`, with its refusals.
Result<records::ReleaseManifest> installed_signed_release(store::Database& connection, std::string_view worker_id,
                                                          const records::TrustConfiguration& trust);

}  // namespace tovik::marketplace::hosted
