#pragma once
// Whether a release saved in the local task library may still be used: a private release
// passes, a downloaded one must still match the signed receipt it was imported with.
// Reads on the caller's connection; changes nothing.

#include <cstdint>
#include <optional>
#include <string_view>

#include "records/marketplace/release_records.h"
#include "store/sqlite/database.h"
#include "support/result.h"

namespace tovik::marketplace {

// Nothing for a release that is neither downloaded nor hosted and has no signed receipt.
// Otherwise the receipt must exist ("This marketplace release is missing its signed
// receipt."), agree with the row's visibility and identity ("This saved signed release
// changed its distribution identity.") and verify with `trust` (none: the built-in keys)
// as the signed release of exactly this identity, version, saved text, accepted license
// and review ("This saved release no longer matches its signed content or accepted
// license."). Store failures answer the store's text.
Result<> verify_saved_signed_release(store::Database& connection, std::string_view package_id, int64_t version,
                                     std::string_view package_json,
                                     const std::optional<records::TrustConfiguration>& trust = std::nullopt);

}  // namespace tovik::marketplace
